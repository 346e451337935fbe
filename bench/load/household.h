// The scenarios played by real devices (playing_device.h) on the client's
// event loop: a household of new players arriving together behind one
// address, and devices behind one address whose network keeps dropping.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "playing_device.h"
#include "run_figures.h"

class QObject;

namespace tolvex::bench::load {

// A household device refused asks again after this long, as a person
// tapping "try again" would.
inline constexpr double householdRetrySeconds = 5;
// A reconnecting device refused asks again after this long, as a device
// that reconnects by itself would.
inline constexpr double reconnectRetrySeconds = 1;
// Each reconnecting device drops its connection after a random time in this
// range once it is in.
inline constexpr double shortestDropSeconds = 3;
inline constexpr double longestDropSeconds = 8;
// A device whose join the host neither welcomes nor refuses within this long
// gives up that connection and joins again over a new one, as a device that
// stops waiting would.
inline constexpr double joinGiveUpSeconds = 15;

// Where one device of a scenario connects from and to.
struct Route {
  std::string from;
  std::string to;
};

class Household {
 public:
  // One device on each route, new players all; nothing connects before
  // begin().
  Household(std::vector<Route> routes, std::uint16_t port, std::uint32_t seed, QObject& context);
  ~Household();

  void begin(double now);
  void startMeasuring(double now);
  std::vector<HouseholdFigures> figures(double now) const;
  // welcomed and seconds count first welcomes only; refusals every one;
  // unanswered the joins given up.
  const Tally& tally() const { return tally_; }

 private:
  struct Member {
    std::unique_ptr<PlayingDevice> device;
    // The timers of the join under way; replaced, they are all cancelled.
    std::unique_ptr<QObject> timers;
    double welcomedAfter = -1;
    std::int64_t refusals = 0;
  };
  // Joins again now, giving the join up if it is not answered in time.
  void join(Member& member, bool again);

  std::vector<Route> routes_;
  std::uint16_t port_;
  std::mt19937 random_;
  QObject& context_;
  std::vector<std::unique_ptr<Member>> members_;
  double begunAt_ = 0;
  Tally tally_;
};

class Reconnecting {
 public:
  // One device on each route, playing the heroes reconnectingPlayerID(i),
  // which are in the world already.
  Reconnecting(std::vector<Route> routes, std::uint16_t port, std::uint32_t seed, QObject& context);
  ~Reconnecting();

  void begin(double now);
  // attempts: drops; seconds: from each drop to the welcome after it (for
  // devices still waiting at `now`, how long they have waited);
  // unanswered: joins given up, and devices still waiting at `now`.
  Tally tally(double now) const;

 private:
  struct Member {
    std::unique_ptr<PlayingDevice> device;
    // The timers of what is under way; replaced, they are all cancelled.
    std::unique_ptr<QObject> timers;
    // When the connection last dropped; negative while the device plays.
    double droppedAt = -1;
  };
  void scheduleDrop(Member& member);
  void join(Member& member, double afterSeconds);

  std::vector<Route> routes_;
  std::uint16_t port_;
  std::mt19937 random_;
  QObject& context_;
  std::vector<std::unique_ptr<Member>> members_;
  Tally tally_;
};

}  // namespace tolvex::bench::load
