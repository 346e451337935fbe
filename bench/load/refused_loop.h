// refused-loop: two devices of an old version that are refused and connect
// again the moment each connection ends, for as long as the run lasts, and
// beside them a household that meets them on a host. Each round the
// household comes from a new address, joins once with its old version and is
// refused, then, updated, tries every few seconds as a new hero until it is
// welcomed or the round ends. Plain sockets on an agent loop, as the other
// joiners (join_agents.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "agent_loop.h"
#include "join_agents.h"
#include "run_figures.h"
#include "wire_link.h"

namespace tolvex::bench::load {

class RefusedLoop final : public PollAgent {
 public:
  static constexpr int looperCount = 2;

  explicit RefusedLoop(std::uint16_t port);

  void begin(double now) override;
  void prepare(double now, std::vector<pollfd>& fds) override;
  void handle(std::span<const pollfd> fds, double now) override;
  void closeAll() override;

  // The loopers' connections, both together; ungreeted are those closed as
  // the host accepted them.
  const Tally& loopers() const { return looperTally_; }
  // The household's tries as a new hero, every round together; its joins of
  // the old version are the rounds' own.
  const Tally& household() const { return household_; }
  const std::vector<LoopRound>& rounds() const { return rounds_; }

 private:
  struct Looper {
    std::uint32_t address = 0;
    // Its join, of another version; the same on every connection.
    std::shared_ptr<const Bytes> bytes;
    OneJoin join;
    bool active = false;
    bool answered = false;
    double startedAt = 0;
    double nextAt = 0;
  };
  // Ends what the looper's connection has come to and, when due, connects
  // again at once.
  void drive(Looper& looper, double now);
  // Moves the household on: ends its join when answered or overdue, and
  // starts the next round or try when due.
  void driveHousehold(double now);
  // Counts the household's join under way once it has an answer, or as
  // unanswered when `giveUp`; then closes it.
  void settleTry(double now, bool giveUp);
  void startRound(double now);
  void endRound();

  std::uint16_t port_;
  std::array<Looper, looperCount> loopers_{};
  Tally looperTally_;
  bool begun_ = false;
  double begunAt_ = 0;

  AddressRing homeAddresses_;
  std::uint32_t homeAddress_ = 0;
  OneJoin trying_;
  bool tryActive_ = false;
  // The join under way is the round's first, of the old version.
  bool tryOld_ = false;
  double tryStartedAt_ = 0;
  double nextTryAt_ = 0;
  double nextRoundAt_ = 0;
  bool roundOn_ = false;
  // The round's first try as a new hero; negative before it.
  double firstTryAt_ = -1;
  LoopRound round_;
  Tally roundTries_;
  // Rounds and tries so far, for the player ids.
  std::int64_t roundCount_ = 0;
  std::int64_t tryCount_ = 0;
  Tally household_;
  std::vector<LoopRound> rounds_;
  std::vector<OneJoin*> polled_;
};

}  // namespace tolvex::bench::load
