// slow-rotating: connections that cost the host a slot each while they say
// nothing, or a byte of a join every few seconds, each from a new address so
// that no limit per sender ever applies. A connection is held for as long as
// the host keeps it, and a new one from the next address takes its place.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "agent_loop.h"
#include "run_figures.h"
#include "wire_link.h"

namespace tolvex::bench::load {

// The trickling half sends one byte of a join this often.
inline constexpr double slowByteSeconds = 3;

class SlowHolders final : public PollAgent {
 public:
  // Holds `count` connections from addresses `first` to `last` in turn.
  SlowHolders(int count, std::uint32_t first, std::uint32_t last, std::uint16_t port);

  void begin(double now) override;
  void prepare(double now, std::vector<pollfd>& fds) override;
  void handle(std::span<const pollfd> fds, double now) override;
  void closeAll() override;

  // seconds: how long the host kept each connection it ended.
  const Tally& tally() const { return tally_; }

 private:
  struct Holder {
    WireLink link;
    std::shared_ptr<const Bytes> join;
    std::size_t nextByte = 0;
    double nextByteAt = 0;
    bool trickles = false;
    bool counted = false;
  };
  void settle(Holder& holder, double now);

  int count_;
  AddressRing addresses_;
  std::uint16_t port_;
  std::vector<std::unique_ptr<Holder>> holders_;
  std::vector<Holder*> polled_;
  std::vector<Heard> heard_;
  bool begun_ = false;
  double nextAttemptAt_ = 0;
  std::int64_t opened_ = 0;
  Tally tally_;
};

}  // namespace tolvex::bench::load
