// The agents that join over plain sockets (wire_link.h): the rotating kinds
// and refused-open (JoinStorm), the probes beside every run (JoinProbe) and
// the seeding of heroes that must be in the world before the load starts
// (Seeder). Each keeps a Tally, read once its loop has stopped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent_loop.h"
#include "run_figures.h"
#include "wire_link.h"

namespace tolvex::bench::load {

// A join not answered by then is given up and counted as unanswered.
inline constexpr double answerWithinSeconds = 30;
// After a refusal, a device (a person tapping "try again") asks again.
inline constexpr double seedRetrySeconds = 1;
// A probe still waiting when the run ends counts as unanswered once it has
// waited this long: what a returning player may wait.
inline constexpr double lateJoinSeconds = 5;

// One join on one connection, from connecting to the host's answer.
class OneJoin {
 public:
  enum class Outcome { pending, welcomed, refused, failed, closedByHost, unanswered };

  void start(std::uint32_t source, std::uint16_t port, std::shared_ptr<const Bytes> join, double now);
  // The outcome so far; once it is not pending, seconds() and sentence()
  // tell the rest. The connection stays open unless the host ended it.
  Outcome step(short revents, double now);
  Outcome outcome() const { return outcome_; }
  // The host ended the connection, before or after its answer.
  bool hostEnded() const { return link_.state() == WireLink::State::closedByHost; }
  // The host greeted the connection: it was taken in rather than closed as
  // it was accepted.
  bool greeted() const { return greeted_; }
  double seconds() const { return seconds_; }
  const std::string& sentence() const { return sentence_; }
  bool live() const { return link_.live(); }
  pollfd pollEntry() const { return link_.pollEntry(); }
  void close() { link_.close(); }

 private:
  WireLink link_;
  double startedAt_ = 0;
  Outcome outcome_ = Outcome::pending;
  bool greeted_ = false;
  double seconds_ = 0;
  std::string sentence_;
  std::vector<Heard> heard_;
};

// Counts a join that has ended in `tally`: its outcome, and the seconds to
// a welcome.
void recordJoin(Tally& tally, const OneJoin& join);

// Joins, many connections at once, each from the next address of a range,
// as fast as the host answers within a cap; the kind says who joins and
// whether a connection stays open after its answer.
class JoinStorm final : public PollAgent {
 public:
  enum class Who {
    // A new player id on every join: join-rotating.
    newHeroes,
    // One player id whose hero joins once before the load: rejoin-rotating.
    oneHero,
    // Another protocol version, refused, kept open: refused-open.
    wrongVersion,
  };

  JoinStorm(Who who, std::uint32_t first, std::uint32_t last, std::uint16_t port);

  bool ready() const override { return who_ != Who::oneHero || seeded_; }
  void begin(double now) override;
  void prepare(double now, std::vector<pollfd>& fds) override;
  void handle(std::span<const pollfd> fds, double now) override;
  void closeAll() override;

  const Tally& tally() const { return tally_; }
  // The scenario's name: join-rotating, rejoin-rotating or refused-open.
  std::string_view kind() const;

 private:
  struct Entry {
    OneJoin join;
    bool answered = false;
    bool hostEnded = false;
  };
  std::shared_ptr<const Bytes> nextJoin();
  void account(Entry& entry);

  Who who_;
  AddressRing addresses_;
  std::uint16_t port_;
  std::vector<std::unique_ptr<Entry>> joins_;
  std::vector<OneJoin*> polled_;
  std::shared_ptr<const Bytes> oneHeroJoin_;
  OneJoin seed_;
  bool seeding_ = false;
  bool seeded_ = false;
  double seedAgainAt_ = 0;
  bool begun_ = false;
  double nextAttemptAt_ = 0;
  std::int64_t count_ = 0;
  Tally tally_;
};

// Every few seconds a player whose hero is in the world joins from an
// address of its own and leaves again; every half minute a brand-new hero
// does the same, each from an address of its own.
class JoinProbe final : public PollAgent {
 public:
  static constexpr double knownEverySeconds = 5;
  static constexpr double newEverySeconds = 30;

  explicit JoinProbe(std::uint16_t port);

  bool ready() const override { return seeded_; }
  void begin(double now) override;
  void prepare(double now, std::vector<pollfd>& fds) override;
  void handle(std::span<const pollfd> fds, double now) override;
  void closeAll() override;

  // attempts count the probes that ended (and any cut short late).
  const Tally& known() const { return known_; }
  const Tally& fresh() const { return fresh_; }
  const std::vector<ProbeJoin>& freshJoins() const { return freshJoins_; }

 private:
  void finishKnown(double now);
  void finishFresh(double now);

  std::uint16_t port_;
  std::shared_ptr<const Bytes> knownJoin_;
  OneJoin knownProbe_;
  OneJoin freshProbe_;
  bool knownActive_ = false;
  bool freshActive_ = false;
  double knownStartedAt_ = 0;
  double freshStartedAt_ = 0;
  std::vector<OneJoin*> polled_;
  bool seeding_ = false;
  bool seeded_ = false;
  bool begun_ = false;
  double begunAt_ = 0;
  double nextKnownAt_ = 0;
  double nextFreshAt_ = 0;
  double seedAgainAt_ = 0;
  AddressRing freshAddresses_;
  std::int64_t freshCount_ = 0;
  Tally known_;
  Tally fresh_;
  std::vector<ProbeJoin> freshJoins_;
};

// Brings heroes into the world before the load, each by one join from an
// address of its own, asking again after a refusal.
class Seeder final : public PollAgent {
 public:
  // Player id and hero name of each hero; the first joins from
  // `firstAddress`, the next from the address after it, and so on.
  Seeder(const std::vector<std::pair<std::string, std::string>>& heroes, std::uint32_t firstAddress,
         std::uint16_t port);

  bool ready() const override;
  void prepare(double now, std::vector<pollfd>& fds) override;
  void handle(std::span<const pollfd> fds, double now) override;
  void closeAll() override;

 private:
  struct Seed {
    std::shared_ptr<const Bytes> join;
    std::uint32_t address = 0;
    OneJoin joining;
    bool started = false;
    bool done = false;
    double againAt = 0;
  };
  std::vector<std::unique_ptr<Seed>> seeds_;
  std::vector<Seed*> polled_;
  std::uint16_t port_;
};

// The player ids the tool gives its known heroes, shared with the devices
// that play them.
std::string reconnectingPlayerID(int index);
std::string reconnectingHeroName(int index);

}  // namespace tolvex::bench::load
