/*
 * Keeps a fixed number of connections open to the host, replaces each one that ends and tallies
 * the ends. On each turn prepare() comes before handle(): it drops finished holders, opens new
 * ones and notes in polled_ the holder behind each poll entry it appends, and handle() matches its
 * span to that list by index. handle() erases no holder, so those pointers stay good until the
 * next turn.
 */
#include "slow_holders.h"

#include <algorithm>
#include <string>

namespace tolvex::bench::load {

namespace {

// A host that ends every connection at once sees at most this many new ones
// a second: a steady cost, not a flood.
constexpr double holderAttemptsPerSecond = 20;

}  // namespace

SlowHolders::SlowHolders(int count, std::uint32_t first, std::uint32_t last, std::uint16_t port)
    : count_(count), addresses_(first, last), port_(port) {}

void SlowHolders::begin(double now) {
  begun_ = true;
  nextAttemptAt_ = now;
}

// Counts a holder's end once, however often it is called; a link closed from this side counts as
// neither kind of end.
void SlowHolders::settle(Holder& holder, double now) {
  if (holder.counted || holder.link.live()) return;
  holder.counted = true;
  if (holder.link.state() == WireLink::State::failed) {
    ++tally_.failed;
  } else if (holder.link.state() == WireLink::State::closedByHost) {
    ++tally_.closedByHost;
    tally_.sample(now - holder.link.openedAt());
  }
}

void SlowHolders::prepare(double now, std::vector<pollfd>& fds) {
  polled_.clear();
  if (!begun_) return;
  for (auto& holder : holders_) {
    if (holder->link.state() == WireLink::State::connecting && now - holder->link.openedAt() > connectWithinSeconds) {
      // Counted here because close() leaves the state closed, which settle() would not count as a
      // failure.
      ++tally_.failed;
      holder->counted = true;
      holder->link.close();
      continue;
    }
    if (holder->trickles && holder->link.state() == WireLink::State::open && now >= holder->nextByteAt &&
        holder->link.sendingDone() && holder->nextByte < holder->join->size()) {
      holder->nextByteAt = now + slowByteSeconds;
      const std::uint8_t byte = (*holder->join)[holder->nextByte++];
      holder->link.queue(std::make_shared<const Bytes>(1, byte));
    }
    settle(*holder, now);
  }
  std::erase_if(holders_, [](const auto& holder) { return !holder->link.live(); });

  while (holders_.size() < static_cast<std::size_t>(count_) && now >= nextAttemptAt_) {
    // A late turn makes up at most 0.1 s of missed attempts: with now at 10 and the next attempt
    // due at 3, the due times become 9.95, 10 and 10.05, so about three open at once rather than
    // 140.
    nextAttemptAt_ = std::max(nextAttemptAt_, now - 0.1) + 1 / holderAttemptsPerSecond;
    auto holder = std::make_unique<Holder>();
    ++tally_.attempts;
    ++opened_;
    // Every other one trickles a join, a new hero's, a byte at a time.
    holder->trickles = opened_ % 2 == 0;
    if (holder->trickles) {
      holder->join = framedJoin("load-slow-" + std::to_string(opened_), "Slow " + std::to_string(opened_));
      holder->nextByteAt = now;
    }
    holder->link.open(addresses_.next(), port_, now);
    settle(*holder, now);
    if (holder->link.live()) holders_.push_back(std::move(holder));
  }
  tally_.maxHeld = std::max<std::int64_t>(tally_.maxHeld, static_cast<std::int64_t>(holders_.size()));
  for (const auto& holder : holders_) {
    fds.push_back(holder->link.pollEntry());
    polled_.push_back(holder.get());
  }
}

void SlowHolders::handle(std::span<const pollfd> fds, double now) {
  const std::size_t count = std::min(fds.size(), polled_.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    heard_.clear();
    polled_[i]->link.handle(fds[i].revents, heard_);
    settle(*polled_[i], now);
  }
}

void SlowHolders::closeAll() {
  for (auto& holder : holders_) holder->link.close();
  holders_.clear();
  polled_.clear();
}

}  // namespace tolvex::bench::load
