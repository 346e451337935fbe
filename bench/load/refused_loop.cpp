#include "refused_loop.h"

#include <algorithm>
#include <string>

#include "bench_clock.h"
#include "scenario.h"

namespace tolvex::bench::load {

namespace {

// The loopers' addresses, one after the other from the first, and the range
// the household takes a new address from each round: none shared with
// anything else the tool plays.
constexpr std::uint32_t looperFirstAddress = loopback(18, 1);
constexpr std::uint32_t homecomerFirst = loopback(19, 1);
constexpr std::uint32_t homecomerLast = loopback(20, 254);
// The loopers never pause between connections; this only bounds them, far
// past what a handshake over the loopback allows.
constexpr double looperAttemptsPerSecond = 50000;
// After its answer a looper waits this long at most for the host to close,
// as the host does right after a refusal: the side that closes first keeps
// the connection's TIME_WAIT, and at the loopers' pace this side would run
// out of ports.
constexpr double looperCloseWaitSeconds = 1;
// A version this host never speaks: one from long before it, as
// refused-open's.
constexpr std::int64_t oldProtocolVersion = 1;

}  // namespace

RefusedLoop::RefusedLoop(std::uint16_t port) : port_(port), homeAddresses_(homecomerFirst, homecomerLast) {
  for (std::size_t i = 0; i < loopers_.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    loopers_[i].address = looperFirstAddress + static_cast<std::uint32_t>(i);
    loopers_[i].bytes = framedJoin("load-looper-" + number, "Looper " + number, oldProtocolVersion);
  }
}

void RefusedLoop::begin(double now) {
  begun_ = true;
  begunAt_ = now;
  nextRoundAt_ = now;
  for (Looper& looper : loopers_) looper.nextAt = now;
}

void RefusedLoop::drive(Looper& looper, double now) {
  if (looper.active) {
    if (looper.join.step(0, now) == OneJoin::Outcome::pending) return;
    if (!looper.answered) {
      looper.answered = true;
      recordJoin(looperTally_, looper.join);
    }
    const double answeredAt = looper.startedAt + looper.join.seconds();
    if (looper.join.live() && now - answeredAt < looperCloseWaitSeconds) return;
    looper.join.close();
    looper.active = false;
  }
  if (now < looper.nextAt) return;
  looper.nextAt = std::max(looper.nextAt, now - 0.1) + 1 / looperAttemptsPerSecond;
  ++looperTally_.attempts;
  looper.join.start(looper.address, port_, looper.bytes, now);
  looper.active = true;
  looper.answered = false;
  looper.startedAt = now;
}

void RefusedLoop::startRound(double now) {
  ++roundCount_;
  const std::string number = std::to_string(roundCount_);
  round_ = LoopRound{};
  round_.at = now - begunAt_;
  roundTries_ = Tally{};
  roundOn_ = true;
  firstTryAt_ = -1;
  homeAddress_ = homeAddresses_.next();
  nextRoundAt_ = now + loopRoundSeconds;
  nextTryAt_ = now + loopTryEverySeconds;
  trying_.start(homeAddress_, port_,
                framedJoin("load-homecomer-old-" + number, "Homecomer " + number, oldProtocolVersion), now);
  tryActive_ = true;
  tryOld_ = true;
  tryStartedAt_ = now;
}

void RefusedLoop::settleTry(double now, bool giveUp) {
  if (!tryActive_) return;
  const OneJoin::Outcome outcome = trying_.step(0, now);
  if (outcome == OneJoin::Outcome::pending && !giveUp) return;
  if (tryOld_) {
    round_.oldRefused = outcome == OneJoin::Outcome::refused;
  } else {
    for (Tally* tally : {&household_, &roundTries_}) {
      ++tally->attempts;
      if (outcome == OneJoin::Outcome::pending) {
        ++tally->unanswered;
      } else {
        recordJoin(*tally, trying_);
      }
    }
    if (outcome == OneJoin::Outcome::welcomed) round_.welcomedAfter = tryStartedAt_ + trying_.seconds() - firstTryAt_;
  }
  trying_.close();
  tryActive_ = false;
}

void RefusedLoop::endRound() {
  if (!roundOn_) return;
  roundOn_ = false;
  // A round cut short by the end of the run before any try of it ended
  // tells nothing.
  if (roundTries_.attempts == 0) return;
  round_.tries = roundTries_.attempts;
  round_.ungreeted = roundTries_.ungreeted;
  round_.refused = roundTries_.refused;
  round_.unanswered = roundTries_.unanswered;
  round_.failed = roundTries_.failed;
  rounds_.push_back(round_);
}

void RefusedLoop::driveHousehold(double now) {
  settleTry(now, false);
  if (now >= nextRoundAt_) {
    settleTry(now, true);
    endRound();
    startRound(now);
    return;
  }
  // A try still waiting when the next is due is given up, as a person
  // tapping "try again" gives it up.
  if (now < nextTryAt_ || round_.welcomedAfter >= 0) return;
  settleTry(now, true);
  ++tryCount_;
  const std::string number = std::to_string(tryCount_);
  if (firstTryAt_ < 0) firstTryAt_ = now;
  nextTryAt_ = now + loopTryEverySeconds;
  trying_.start(homeAddress_, port_, framedJoin("load-homecomer-" + number, "Homecomer " + number), now);
  tryActive_ = true;
  tryOld_ = false;
  tryStartedAt_ = now;
}

void RefusedLoop::prepare(double now, std::vector<pollfd>& fds) {
  polled_.clear();
  if (!begun_) return;
  for (Looper& looper : loopers_) drive(looper, now);
  driveHousehold(now);
  for (Looper& looper : loopers_) {
    if (!looper.join.live()) continue;
    fds.push_back(looper.join.pollEntry());
    polled_.push_back(&looper.join);
  }
  if (tryActive_ && trying_.live()) {
    fds.push_back(trying_.pollEntry());
    polled_.push_back(&trying_);
  }
}

void RefusedLoop::handle(std::span<const pollfd> fds, double now) {
  const std::size_t count = std::min(fds.size(), polled_.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (fds[i].revents != 0) polled_[i]->step(fds[i].revents, now);
  }
  if (!begun_) return;
  // A looper whose connection has ended connects again now, not at the
  // next turn of the loop.
  for (Looper& looper : loopers_) drive(looper, now);
  driveHousehold(now);
}

void RefusedLoop::closeAll() {
  const double now = steadySeconds();
  // A try cut short by the end of the run counts only once it has waited
  // past what a player may wait, as the probes' do.
  if (tryActive_ && trying_.step(0, now) == OneJoin::Outcome::pending &&
      (tryOld_ || now - tryStartedAt_ <= lateJoinSeconds)) {
    trying_.close();
    tryActive_ = false;
  }
  settleTry(now, true);
  endRound();
  for (Looper& looper : loopers_) {
    looper.join.close();
    looper.active = false;
  }
  polled_.clear();
}

}  // namespace tolvex::bench::load
