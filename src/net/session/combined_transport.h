// Several transports behind one: the world host's local-network listener and
// relay link seen by its session as a single transport. A peer's id is the
// index of its part, a colon and the part's own id for it ("1:abc").
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/session/transport.h"

namespace tolvex::net {

class CombinedTransport final : public NetTransport {
 public:
  // Takes over the three callbacks of every part, replacing any set before;
  // nothing else may set them afterwards. A part that is null is refused.
  explicit CombinedTransport(std::vector<std::shared_ptr<NetTransport>> parts);
  // The callbacks on the parts find the combination by its address.
  CombinedTransport(CombinedTransport&&) = delete;
  CombinedTransport& operator=(CombinedTransport&&) = delete;
  ~CombinedTransport() override = default;

  const std::vector<std::shared_ptr<NetTransport>>& parts() const { return parts_; }

  // Part by part, each part's peers in its own order; no sorting across parts.
  std::vector<std::string> connectedPeers() const override;

  // An id that names no part is dropped without a word, like any other
  // message a transport cannot send.
  void send(const Message& message, const std::string& peer, bool reliable) override;
  // Passed on to the part the id names; the source carries the part's prefix,
  // so that senders of different parts never share one.
  void disconnect(const std::string& peer) override;
  void disconnectAfterSending(const std::string& peer) override;
  void vouchFor(const std::string& peer) override;
  std::string source(const std::string& peer) const override;

 private:
  // The part index in front of the first colon of `peer`, read as a decimal
  // integer with an optional sign, with the inner id after that colon; none
  // when the id names no part of `partCount`. Peer ids come from outside, so
  // any text is read without overflow.
  struct Route {
    std::size_t part = 0;
    std::string_view innerID;
  };
  static std::optional<Route> route(std::string_view peer, std::size_t partCount);

  void installCallbacks(std::size_t index);

  std::vector<std::shared_ptr<NetTransport>> parts_;
  // The parts' callbacks hold this weakly, so that once the combination is
  // gone their events go nowhere instead of into freed memory.
  std::shared_ptr<CombinedTransport*> alive_;
};

}  // namespace tolvex::net
