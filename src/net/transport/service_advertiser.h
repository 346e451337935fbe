// Announces a listening service on the local network through the system's
// DNS-SD daemon (Avahi), so that devices nearby find the host by name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolvex::net {

class ServiceAdvertiser {
 public:
  using Log = std::function<void(const std::string& line)>;

  // Starts announcing `name` as a service of `type` ("_tolvex._tcp") on
  // `port`, driven from the Qt event loop of the calling thread. Never
  // fails: without a daemon it logs one line and announces as soon as one
  // appears; a name taken by another host is replaced by the daemon's
  // alternative, which is logged. Lines are logged from the event loop,
  // never from inside the constructor.
  ServiceAdvertiser(std::string name, std::string type, std::uint16_t port, Log log = nullptr);
  ~ServiceAdvertiser();
  ServiceAdvertiser(const ServiceAdvertiser&) = delete;
  ServiceAdvertiser& operator=(const ServiceAdvertiser&) = delete;

  // The name the service is announced under now.
  std::string currentName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvex::net
