// A device's TCP connection to the host, framed as the host frames (a 4-byte
// big-endian length before each message), bound to a source address of the
// device's own before connecting. The project's socket transport
// connects from whatever address the system picks, which on loopback is
// always 127.0.0.1: the host would take every device for one household.
// Its one peer is "host", as on the project's device side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/session/transport.h"

class QObject;
class QTcpSocket;

namespace tolvex::bench::load {

class DeviceLink final : public net::NetTransport, public std::enable_shared_from_this<DeviceLink> {
 public:
  // Connects from `from` to `to` at `port` (IPv4 or IPv6 addresses, a
  // link-local one with its scope), once the caller is back in the event
  // loop; a link that fails or ends reports the host as left.
  static std::shared_ptr<DeviceLink> connect(const std::string& from, const std::string& to, std::uint16_t port);
  ~DeviceLink() override;

  std::vector<std::string> connectedPeers() const override;
  void send(const Message& message, const std::string& peer, bool reliable) override;
  void disconnect(const std::string& peer) override;
  std::string source(const std::string& peer) const override;

  struct Private {};
  explicit DeviceLink(Private);

 private:
  void readAll();
  void end();

  std::unique_ptr<QObject> context_;
  QTcpSocket* socket_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  bool connected_ = false;
  bool ended_ = false;
};

}  // namespace tolvex::bench::load
