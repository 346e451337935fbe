/*
 * Plays players joining a host over raw connections: as a paced storm, as timed probes, and as
 * seeding joins made before a load. OneJoin carries a single attempt from connecting to its
 * outcome, and the agents build on its start() and step(). In each round an agent's prepare()
 * applies the time limits, opens what is due and lists the live connections in fds and, in the
 * same order, in polled_; handle() then hands the poll results back by index. A hero that has to
 * be known beforehand is seeded first, and its agent opens no other joins until that one is
 * welcomed.
 */
#include "join_agents.h"

#include <algorithm>

#include "bench_clock.h"
#include "scenario.h"

namespace tolvex::bench::load {

namespace {

// However fast the host answers, a storm opens at most this many
// connections a second: far past any household, and bounded.
constexpr double stormAttemptsPerSecond = 100;
// Refused-open has no answer to wait for before holding on; it fills up at
// this pace instead of in one burst that the host would pace anyway.
constexpr double refusedOpenAttemptsPerSecond = 50;
// The known probe and the first fresh one start apart from each other.
constexpr double freshOffsetSeconds = 2;

// The known probe's own address, and the fresh probes' range: neither shares
// a sender with anything else the tool plays.
constexpr std::uint32_t knownProbeAddress = loopback(0, 250);
constexpr std::uint32_t freshProbeFirst = loopback(10, 1);
constexpr std::uint32_t freshProbeLast = loopback(10, 254);
// Where rejoin-rotating's hero first joins from.
constexpr std::uint32_t oneHeroSeedAddress = loopback(0, 249);

// Drives a seeding join: starts it when due, and after an answer closes it,
// asking again after a refusal. True once welcomed.
bool seedStep(OneJoin& join, bool& started, double& againAt, std::uint32_t source, std::uint16_t port,
              const std::shared_ptr<const Bytes>& bytes, short revents, double now) {
  if (!started) {
    if (now < againAt) return false;
    join.start(source, port, bytes, now);
    started = true;
  }
  // Also runs straight after start(), so a connection that failed at once is closed and scheduled
  // again in this same call.
  const OneJoin::Outcome outcome = join.step(revents, now);
  if (outcome == OneJoin::Outcome::pending) return false;
  join.close();
  started = false;
  if (outcome == OneJoin::Outcome::welcomed) return true;
  // A failure, a close by the host or a missing answer waits just as a refusal does: an attempt
  // that ends at 10.0 is not repeated before 11.0.
  againAt = now + seedRetrySeconds;
  return false;
}

}  // namespace

// Leaves tally.attempts to the caller, and must run once per join, since nothing here remembers
// what was counted.
void recordJoin(Tally& tally, const OneJoin& join) {
  switch (join.outcome()) {
    case OneJoin::Outcome::pending:
      return;
    case OneJoin::Outcome::welcomed:
      ++tally.welcomed;
      tally.sample(join.seconds());
      return;
    case OneJoin::Outcome::refused:
      tally.refuse(join.sentence());
      return;
    case OneJoin::Outcome::failed:
      ++tally.failed;
      return;
    case OneJoin::Outcome::closedByHost:
      ++tally.closedByHost;
      // A subset of closedByHost, not an outcome of its own: such a join raises both counters.
      if (!join.greeted()) ++tally.ungreeted;
      return;
    case OneJoin::Outcome::unanswered:
      ++tally.unanswered;
      return;
  }
}

// Indexes count from zero and ids from one, so index 0 gives "load-returning-1".
std::string reconnectingPlayerID(int index) { return "load-returning-" + std::to_string(index + 1); }
std::string reconnectingHeroName(int index) { return "Returning " + std::to_string(index + 1); }

// Resets what an earlier join left, so one object can serve many joins in turn, as the probes' do.
void OneJoin::start(std::uint32_t source, std::uint16_t port, std::shared_ptr<const Bytes> join, double now) {
  outcome_ = Outcome::pending;
  greeted_ = false;
  seconds_ = 0;
  sentence_.clear();
  startedAt_ = now;
  link_.open(source, port, now);
  if (link_.state() == WireLink::State::failed) {
    outcome_ = Outcome::failed;
    return;
  }
  link_.queue(std::move(join));
}

OneJoin::Outcome OneJoin::step(short revents, double now) {
  // heard_ is a member only to be reused between calls; uncleared, an old message would be read
  // again.
  heard_.clear();
  // Comes before the outcome check so that a connection kept open after its answer is still
  // served, and hostEnded() can turn true later.
  if (revents != 0) link_.handle(revents, heard_);
  if (outcome_ != Outcome::pending) return outcome_;
  // Messages are weighed before the link's state: an answer that arrives together with the host's
  // close counts as an answer, not as closedByHost.
  for (const Heard& said : heard_) {
    if (said.kind == Heard::Case::hosting) {
      greeted_ = true;
      continue;
    }
    if (said.kind == Heard::Case::welcome) {
      outcome_ = Outcome::welcomed;
    } else if (said.kind == Heard::Case::refused || said.kind == Heard::Case::sentHome) {
      outcome_ = Outcome::refused;
      sentence_ = said.text;
    } else {
      continue;
    }
    seconds_ = now - startedAt_;
    return outcome_;
  }
  const WireLink::State state = link_.state();
  if (state == WireLink::State::failed) {
    outcome_ = Outcome::failed;
  } else if (state == WireLink::State::closedByHost) {
    outcome_ = Outcome::closedByHost;
  } else if (state == WireLink::State::connecting && now - startedAt_ > connectWithinSeconds) {
    outcome_ = Outcome::failed;
    link_.close();
  } else if (now - startedAt_ > answerWithinSeconds) {
    outcome_ = Outcome::unanswered;
    link_.close();
  }
  if (outcome_ != Outcome::pending) seconds_ = now - startedAt_;
  return outcome_;
}

JoinStorm::JoinStorm(Who who, std::uint32_t first, std::uint32_t last, std::uint16_t port)
    : who_(who), addresses_(first, last), port_(port) {
  if (who_ == Who::oneHero) oneHeroJoin_ = framedJoin("load-rejoin-hero", "Rejoiner");
}

// The client files the tally under this name, so two storms of one kind in a loop would overwrite
// each other's figures.
std::string_view JoinStorm::kind() const {
  switch (who_) {
    case Who::newHeroes:
      return nameOf(Scenario::joinRotating);
    case Who::oneHero:
      return nameOf(Scenario::rejoinRotating);
    case Who::wrongVersion:
      break;
  }
  return nameOf(Scenario::refusedOpen);
}

void JoinStorm::begin(double now) {
  begun_ = true;
  nextAttemptAt_ = now;
}

std::shared_ptr<const Bytes> JoinStorm::nextJoin() {
  ++count_;
  switch (who_) {
    case Who::newHeroes:
      return framedJoin("load-rotating-" + std::to_string(count_), "Rotating " + std::to_string(count_));
    case Who::oneHero:
      return oneHeroJoin_;
    case Who::wrongVersion:
      break;
  }
  // A version this host never speaks: one from long before it.
  return framedJoin("load-refused-" + std::to_string(count_), "Refused " + std::to_string(count_), 1);
}

// Safe to repeat on an entry: answered lets the outcome be recorded once, hostEnded the close.
void JoinStorm::account(Entry& entry) {
  if (!entry.answered && entry.join.outcome() != OneJoin::Outcome::pending) {
    entry.answered = true;
    recordJoin(tally_, entry.join);
    // recordJoin() has already counted this close; without the flag the check below would count it
    // again.
    entry.hostEnded = entry.join.outcome() == OneJoin::Outcome::closedByHost;
    const bool hold = who_ == Who::wrongVersion && entry.join.outcome() == OneJoin::Outcome::refused;
    if (!hold) entry.join.close();
  }
  // Reached by a refused connection that was held and that the host ends later. That one attempt
  // then shows both as refused and as closedByHost, so the outcomes can add up to more than
  // attempts.
  if (entry.answered && !entry.hostEnded && entry.join.hostEnded()) {
    entry.hostEnded = true;
    ++tally_.closedByHost;
  }
}

void JoinStorm::prepare(double now, std::vector<pollfd>& fds) {
  polled_.clear();
  if (who_ == Who::oneHero && !seeded_) {
    seeded_ = seedStep(seed_, seeding_, seedAgainAt_, oneHeroSeedAddress, port_, oneHeroJoin_, 0, now);
    if (seeding_ && seed_.live()) {
      fds.push_back(seed_.pollEntry());
      polled_.push_back(&seed_);
    }
    return;
  }
  if (!begun_) return;

  for (auto& entry : joins_) {
    entry->join.step(0, now);
    account(*entry);
  }
  // Entries are erased here, while polled_ is empty, and not in handle(), so its pointers stay
  // valid through the poll. Each entry has its own allocation, so growing joins_ does not move it
  // either.
  std::erase_if(joins_, [](const auto& entry) { return !entry->join.live(); });
  // joinsInFlight limits the unanswered joins alone; held connections are limited separately, by
  // refusedOpenConnections.
  std::size_t waiting = 0;
  for (const auto& entry : joins_) waiting += entry->answered ? 0 : 1;
  const bool holding = who_ == Who::wrongVersion;
  const double pace = holding ? refusedOpenAttemptsPerSecond : stormAttemptsPerSecond;
  while (waiting < static_cast<std::size_t>(joinsInFlight) && now >= nextAttemptAt_ &&
         (!holding || joins_.size() < static_cast<std::size_t>(refusedOpenConnections))) {
    // Missed slots are made up, but for no more than the last 0.1 s. At 100 a second, a slot due
    // at 5.0 and reached at 8.0 resumes from 7.9, which gives about eleven joins at once instead
    // of three hundred.
    nextAttemptAt_ = std::max(nextAttemptAt_, now - 0.1) + 1 / pace;
    auto entry = std::make_unique<Entry>();
    ++tally_.attempts;
    entry->join.start(addresses_.next(), port_, nextJoin(), now);
    // Records a start that failed at once; it is then dropped, having used its slot, address and
    // attempt.
    account(*entry);
    if (!entry->join.live()) continue;
    joins_.push_back(std::move(entry));
    ++waiting;
  }
  tally_.maxHeld = std::max<std::int64_t>(tally_.maxHeld, static_cast<std::int64_t>(joins_.size()));
  for (const auto& entry : joins_) {
    fds.push_back(entry->join.pollEntry());
    polled_.push_back(&entry->join);
  }
}

void JoinStorm::handle(std::span<const pollfd> fds, double now) {
  const std::size_t count = std::min(fds.size(), polled_.size());
  if (!seeded_ && who_ == Who::oneHero) {
    // While seeding, the only entry is the seed's, and there is none between two tries.
    if (count > 0) {
      seeded_ = seedStep(seed_, seeding_, seedAgainAt_, oneHeroSeedAddress, port_, oneHeroJoin_, fds[0].revents, now);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    polled_[i]->step(fds[i].revents, now);
  }
  for (auto& entry : joins_) account(*entry);
}

// Joins still waiting stay in attempts without an outcome.
void JoinStorm::closeAll() {
  for (auto& entry : joins_) entry->join.close();
  joins_.clear();
  seed_.close();
  polled_.clear();
}

JoinProbe::JoinProbe(std::uint16_t port)
    : port_(port),
      knownJoin_(framedJoin("load-probe-known", "Probe")),
      freshAddresses_(freshProbeFirst, freshProbeLast) {}

void JoinProbe::begin(double now) {
  begun_ = true;
  // The zero point for the times in freshJoins_.
  begunAt_ = now;
  nextKnownAt_ = now;
  nextFreshAt_ = now + freshOffsetSeconds;
}

// Does nothing unless a probe is active, so the seeding join on this same connection is not
// counted.
void JoinProbe::finishKnown(double now) {
  if (!knownActive_ || knownProbe_.step(0, now) == OneJoin::Outcome::pending) return;
  ++known_.attempts;
  recordJoin(known_, knownProbe_);
  knownProbe_.close();
  knownActive_ = false;
}

void JoinProbe::finishFresh(double now) {
  if (!freshActive_ || freshProbe_.step(0, now) == OneJoin::Outcome::pending) return;
  ++fresh_.attempts;
  recordJoin(fresh_, freshProbe_);
  ProbeJoin join;
  join.at = freshStartedAt_ - begunAt_;
  // Set whatever the outcome, while the tally takes a sample from a welcome only.
  join.seconds = freshProbe_.seconds();
  join.welcomed = freshProbe_.outcome() == OneJoin::Outcome::welcomed;
  switch (freshProbe_.outcome()) {
    case OneJoin::Outcome::refused:
      join.sentence = freshProbe_.sentence();
      break;
    case OneJoin::Outcome::failed:
      join.sentence = "(no connection)";
      break;
    case OneJoin::Outcome::closedByHost:
      join.sentence = "(closed by the host without an answer)";
      break;
    case OneJoin::Outcome::unanswered:
      join.sentence = "(no answer)";
      break;
    default:
      break;
  }
  freshJoins_.push_back(std::move(join));
  freshProbe_.close();
  freshActive_ = false;
}

void JoinProbe::prepare(double now, std::vector<pollfd>& fds) {
  polled_.clear();
  if (!seeded_) {
    seeded_ = seedStep(knownProbe_, seeding_, seedAgainAt_, knownProbeAddress, port_, knownJoin_, 0, now);
    if (seeding_ && knownProbe_.live()) {
      fds.push_back(knownProbe_.pollEntry());
      polled_.push_back(&knownProbe_);
    }
    return;
  }
  if (!begun_) return;
  finishKnown(now);
  finishFresh(now);
  // One known probe at a time. If one started at 0 is answered at 12, the next starts then, not at
  // 5, and the one after is due at 17; missed turns are not made up.
  if (!knownActive_ && now >= nextKnownAt_) {
    nextKnownAt_ = now + knownEverySeconds;
    knownStartedAt_ = now;
    knownProbe_.start(knownProbeAddress, port_, knownJoin_, now);
    knownActive_ = true;
    finishKnown(now);
  }
  if (!freshActive_ && now >= nextFreshAt_) {
    nextFreshAt_ = now + newEverySeconds;
    ++freshCount_;
    freshProbe_.start(
        freshAddresses_.next(), port_,
        framedJoin("load-probe-new-" + std::to_string(freshCount_), "Newcomer " + std::to_string(freshCount_)), now);
    freshActive_ = true;
    freshStartedAt_ = now;
    finishFresh(now);
  }
  for (OneJoin* join : {&knownProbe_, &freshProbe_}) {
    if (!join->live()) continue;
    fds.push_back(join->pollEntry());
    polled_.push_back(join);
  }
}

void JoinProbe::handle(std::span<const pollfd> fds, double now) {
  const std::size_t count = std::min(fds.size(), polled_.size());
  if (!seeded_) {
    if (count > 0) {
      seeded_ =
          seedStep(knownProbe_, seeding_, seedAgainAt_, knownProbeAddress, port_, knownJoin_, fds[0].revents, now);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (fds[i].revents != 0) polled_[i]->step(fds[i].revents, now);
  }
  finishKnown(now);
  finishFresh(now);
}

void JoinProbe::closeAll() {
  // A probe cut short by the end of the run counts only when it had already
  // waited past what a player may wait.
  const double now = steadySeconds();
  // A probe cut off after 8 s is counted, as that is past 5; one cut off after 3 s leaves no
  // trace, not even in attempts.
  if (knownActive_ && now - knownStartedAt_ > lateJoinSeconds) {
    ++known_.attempts;
    ++known_.unanswered;
    known_.sample(now - knownStartedAt_);
  }
  if (freshActive_ && now - freshStartedAt_ > lateJoinSeconds) {
    ++fresh_.attempts;
    ++fresh_.unanswered;
    freshJoins_.push_back({freshStartedAt_ - begunAt_, now - freshStartedAt_, false, "(no answer by the end)"});
  }
  // Keeps a second call from counting the same probes again.
  knownActive_ = freshActive_ = false;
  knownProbe_.close();
  freshProbe_.close();
  polled_.clear();
}

Seeder::Seeder(const std::vector<std::pair<std::string, std::string>>& heroes, std::uint32_t firstAddress,
               std::uint16_t port)
    : port_(port) {
  std::uint32_t address = firstAddress;
  for (const auto& [playerID, name] : heroes) {
    auto seed = std::make_unique<Seed>();
    seed->join = framedJoin(playerID, name);
    seed->address = address++;
    seeds_.push_back(std::move(seed));
  }
}

// With no heroes this is true at once.
bool Seeder::ready() const {
  return std::all_of(seeds_.begin(), seeds_.end(), [](const auto& seed) { return seed->done; });
}

// Heroes are seeded side by side, each with its own retry time, so one that is refused does not
// delay the others.
void Seeder::prepare(double now, std::vector<pollfd>& fds) {
  polled_.clear();
  for (const auto& seed : seeds_) {
    if (seed->done) continue;
    seed->done = seedStep(seed->joining, seed->started, seed->againAt, seed->address, port_, seed->join, 0, now);
    if (!seed->started || !seed->joining.live()) continue;
    fds.push_back(seed->joining.pollEntry());
    polled_.push_back(seed.get());
  }
}

void Seeder::handle(std::span<const pollfd> fds, double now) {
  const std::size_t count = std::min(fds.size(), polled_.size());
  for (std::size_t i = 0; i < count; ++i) {
    Seed& seed = *polled_[i];
    // Connections without an event are left to the next prepare(), which applies their time
    // limits.
    if (seed.done || fds[i].revents == 0) continue;
    seed.done = seedStep(seed.joining, seed.started, seed.againAt, seed.address, port_, seed.join, fds[i].revents, now);
  }
}

void Seeder::closeAll() {
  for (const auto& seed : seeds_) seed->joining.close();
  polled_.clear();
}

}  // namespace tolvex::bench::load
