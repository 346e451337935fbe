#include "household.h"

#include <QObject>
#include <QTimer>
#include <algorithm>

#include "bench_clock.h"
#include "join_agents.h"

namespace tolvex::bench::load {

namespace {

// The household's players stroll and step as the honest devices do.
constexpr int fastestStepMs = 250;
constexpr int slowestStepMs = 1000;

int milliseconds(double seconds) { return static_cast<int>(seconds * 1000); }

// Cancels every timer of `timers` by letting their context go, later rather
// than now: one of them may be what is running.
void renew(std::unique_ptr<QObject>& timers) {
  if (timers) timers.release()->deleteLater();
  timers = std::make_unique<QObject>();
}

}  // namespace

Household::Household(std::vector<Route> routes, std::uint16_t port, std::uint32_t seed, QObject& context)
    : routes_(std::move(routes)), port_(port), random_(seed + 200), context_(context) {}

Household::~Household() = default;

void Household::join(Member& member, bool again) {
  ++tally_.attempts;
  if (again) member.device->reconnect();
  renew(member.timers);
  Member* const self = &member;
  QTimer::singleShot(milliseconds(joinGiveUpSeconds), member.timers.get(), [this, self] {
    ++tally_.unanswered;
    join(*self, true);
  });
}

void Household::begin(double now) {
  begunAt_ = now;
  std::uniform_int_distribution<int> stepMs(fastestStepMs, slowestStepMs);
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    auto member = std::make_unique<Member>();
    Member* const self = member.get();
    DeviceIdentity identity{"load-household-" + std::to_string(i + 1), "Household " + std::to_string(i + 1),
                            routes_[i].from, routes_[i].to};
    member->device = std::make_unique<PlayingDevice>(std::move(identity), port_, stepMs(random_) / 1000.0, context_);
    join(*member, false);
    member->device->onWelcomed = [this, self](double at) {
      renew(self->timers);
      if (self->welcomedAfter >= 0) return;
      self->welcomedAfter = at - begunAt_;
      ++tally_.welcomed;
      tally_.sample(self->welcomedAfter);
    };
    member->device->onLost = [this, self](const std::string& why, const std::string& sentence) {
      // A device refused, or cut off before it was in, asks again later.
      if (why == "refused") {
        ++self->refusals;
        tally_.refuse(sentence);
      } else if (self->welcomedAfter >= 0) {
        return;
      } else {
        ++tally_.closedByHost;
      }
      renew(self->timers);
      QTimer::singleShot(milliseconds(householdRetrySeconds), self->timers.get(), [this, self] { join(*self, true); });
    };
    members_.push_back(std::move(member));
  }
}

void Household::startMeasuring(double now) {
  for (const auto& member : members_) member->device->startMeasuring(now);
}

std::vector<HouseholdFigures> Household::figures(double now) const {
  std::vector<HouseholdFigures> result;
  for (const auto& member : members_) {
    result.push_back({member->device->figures(now), member->welcomedAfter, member->refusals});
  }
  return result;
}

Reconnecting::Reconnecting(std::vector<Route> routes, std::uint16_t port, std::uint32_t seed, QObject& context)
    : routes_(std::move(routes)), port_(port), random_(seed + 201), context_(context) {}

Reconnecting::~Reconnecting() = default;

void Reconnecting::join(Member& member, double afterSeconds) {
  renew(member.timers);
  Member* const self = &member;
  QTimer::singleShot(milliseconds(afterSeconds), member.timers.get(), [this, self] {
    self->device->reconnect();
    QTimer::singleShot(milliseconds(joinGiveUpSeconds), self->timers.get(), [this, self] {
      ++tally_.unanswered;
      join(*self, 0);
    });
  });
}

void Reconnecting::begin(double now) {
  std::uniform_int_distribution<int> stepMs(fastestStepMs, slowestStepMs);
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    auto member = std::make_unique<Member>();
    Member* const self = member.get();
    DeviceIdentity identity{reconnectingPlayerID(static_cast<int>(i)), reconnectingHeroName(static_cast<int>(i)),
                            routes_[i].from, routes_[i].to};
    // The first join counts as coming back from a drop at the start.
    member->droppedAt = now;
    ++tally_.attempts;
    member->device = std::make_unique<PlayingDevice>(std::move(identity), port_, stepMs(random_) / 1000.0, context_);
    renew(member->timers);
    QTimer::singleShot(milliseconds(joinGiveUpSeconds), member->timers.get(), [this, self] {
      ++tally_.unanswered;
      join(*self, 0);
    });
    member->device->onWelcomed = [this, self](double at) {
      if (self->droppedAt < 0) return;
      ++tally_.welcomed;
      tally_.sample(at - self->droppedAt);
      self->droppedAt = -1;
      scheduleDrop(*self);
    };
    member->device->onLost = [this, self](const std::string& why, const std::string& sentence) {
      double wait = reconnectRetrySeconds;
      if (why == "refused") {
        tally_.refuse(sentence);
      } else {
        // The host ended it: that is a drop too, and the device is back at once.
        ++tally_.closedByHost;
        if (self->droppedAt < 0) {
          self->droppedAt = steadySeconds();
          ++tally_.attempts;
        }
        wait = 0;
      }
      join(*self, wait);
    };
    members_.push_back(std::move(member));
  }
}

void Reconnecting::scheduleDrop(Member& member) {
  std::uniform_real_distribution<double> after(shortestDropSeconds, longestDropSeconds);
  // A new context drops any timer still due from before.
  renew(member.timers);
  Member* const self = &member;
  QTimer::singleShot(milliseconds(after(random_)), member.timers.get(), [this, self] {
    self->droppedAt = steadySeconds();
    ++tally_.attempts;
    join(*self, 0);
  });
}

Tally Reconnecting::tally(double now) const {
  Tally result = tally_;
  for (const auto& member : members_) {
    if (member->droppedAt < 0) continue;
    ++result.unanswered;
    // A device still waiting has waited at least this long.
    result.sample(now - member->droppedAt);
  }
  return result;
}

}  // namespace tolvex::bench::load
