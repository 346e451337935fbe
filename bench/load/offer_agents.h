// The peers that offer worlds to the host's receive listener: the offer
// kinds' floods, each a few connections at once from ever new addresses,
// and the honest device that offers a small world every half minute. The
// host reopens its listener after each world it stores, on a port that may
// be new; the client keeps the port it was last told in a ListenerPort, which
// every connection reads as it is made.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "agent_loop.h"
#include "offer_payloads.h"
#include "run_figures.h"
#include "scenario.h"
#include "wire_link.h"

namespace tolvex::bench::load {

// The receive listener's port; 0 while there is none.
using ListenerPort = std::atomic<std::uint16_t>;

// How long an offer waits for the host's answer once all of it is out.
inline constexpr double offerAnswerWithinSeconds = 60;

// One offer kind: `count` connections at once, each sending `payload` (a
// whole frame), or for offer-trickle its first trickleQuickBytes and then a
// byte every 3 s, and waiting for the host's answer. A connection the host
// has answered or ended gives way to a new one from the next address of
// `first` to `last`.
//
// Tally: attempts are the connections, sent the offers sent whole (the
// quick part for offer-trickle), welcomed the worlds taken, refused the
// refusals with their sentences, closedByHost the connections the host ended
// without an answer, unanswered those given up; seconds, how long each
// connection lasted until the host answered or ended it.
class OfferFlood final : public PollAgent {
 public:
  OfferFlood(Scenario kind, OfferPayload payload, std::shared_ptr<const ListenerPort> port, std::uint32_t first,
             std::uint32_t last);

  void begin(double now) override;
  void prepare(double now, std::vector<pollfd>& fds) override;
  void handle(std::span<const pollfd> fds, double now) override;
  void closeAll() override;

  Scenario kind() const { return kind_; }
  const Tally& tally() const { return tally_; }
  // The most of one frame a connection sends at once.
  std::int64_t frameBytes() const { return static_cast<std::int64_t>(quick_ ? quick_->size() : 0); }
  // The text the frame carries, inflated.
  std::int64_t inflatedBytes() const { return static_cast<std::int64_t>(inflatedBytes_); }

 private:
  struct Offer {
    WireLink link;
    bool active = false;
    double sentAt = -1;
    double nextTrickleAt = 0;
    std::size_t trickled = 0;
    double againAt = 0;
  };
  void settle(Offer& offer, double now);
  void end(Offer& offer, double now);

  Scenario kind_;
  std::shared_ptr<const Bytes> payload_;
  // What goes at once: the whole payload, or offer-trickle's quick part.
  std::shared_ptr<const Bytes> quick_;
  std::size_t inflatedBytes_;
  std::shared_ptr<const ListenerPort> port_;
  AddressRing addresses_;
  std::vector<std::unique_ptr<Offer>> offers_;
  std::vector<Offer*> polled_;
  std::vector<Heard> heard_;
  bool begun_ = false;
  Tally tally_;
};

// The honest device: every offerEverySeconds, from an address of its own, a
// small world, timed to the host's answer.
class OfferProbe final : public PollAgent {
 public:
  static constexpr double everySeconds = 30;
  // The first offer goes this long into the load.
  static constexpr double firstAfterSeconds = 5;

  OfferProbe(std::shared_ptr<const Bytes> offer, std::shared_ptr<const ListenerPort> port);

  void begin(double now) override;
  void prepare(double now, std::vector<pollfd>& fds) override;
  void handle(std::span<const pollfd> fds, double now) override;
  void closeAll() override;

  // welcomed: the worlds taken; seconds: from connecting to worldTaken.
  const Tally& tally() const { return tally_; }
  const std::vector<ProbeJoin>& offers() const { return offers_; }

 private:
  void settle(double now);
  void record(bool taken, const std::string& sentence, double now);

  std::shared_ptr<const Bytes> offer_;
  std::shared_ptr<const ListenerPort> port_;
  WireLink link_;
  bool active_ = false;
  bool begun_ = false;
  double begunAt_ = 0;
  double startedAt_ = 0;
  double nextAt_ = 0;
  std::vector<Heard> heard_;
  Tally tally_;
  std::vector<ProbeJoin> offers_;
};

}  // namespace tolvex::bench::load
