/*
 * Runs the relay and its players inside one thread's Qt event loop, where a short timer polls what
 * other threads have asked for and drives each player in turn. The requests to start and stop and
 * the link's state cross threads as atomics, while the failure text and the forgotten peers go
 * under the mutex. The tallies have no lock, so they are to be read only after stop() has waited
 * for the thread.
 */
#include "load_relay.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <utility>

#include "bench_clock.h"
#include "process_talk.h"
#include "relay_players.h"
#include "relay_server.h"
#include "scenario.h"

namespace tolvex::bench::load {

namespace {

constexpr int watchMs = 20;

}  // namespace

RelayRig::RelayRig(int listener, RelayCast cast, double untilSeconds)
    : thread_(QThread::create([=, this] { run(listener, cast, untilSeconds); })) {
  thread_->start();
}

RelayRig::~RelayRig() { stop(); }

// Only raises the flag; the next timer tick ends the players and the loop, so the wait normally
// lasts about one tick of 20 ms. A second call, as from the destructor, finds the thread finished.
void RelayRig::stop() {
  stopping_ = true;
  if (thread_) thread_->wait();
}

void RelayRig::forgotten(std::vector<std::string> peers) {
  const std::lock_guard lock(mutex_);
  // Bounded: the host names each peer once, and a crowd is a thousand.
  if (forgotten_.size() < 100000) forgotten_.insert(forgotten_.end(), peers.begin(), peers.end());
}

std::string RelayRig::failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

void RelayRig::run(int listener, RelayCast cast, double untilSeconds) {
  // Declared before the players, so it is destroyed after them; the silent crowd is handed the
  // relay itself.
  Relay relay;
  if (!relay.take(listener)) {
    const std::lock_guard lock(mutex_);
    failure_ = "The relay could not take over its listening socket.";
    return;
  }
  // The tallies' places are made before any player refers to them.
  Tally& rejoinTally = tallies_[std::string(nameOf(Scenario::relayRejoin))];
  // std::map never moves its elements, so the reference above stays valid through these
  // insertions.
  Tally& probeTally = tallies_[std::string(probeRelayTally)];
  Tally& oversizedTally = tallies_[std::string(nameOf(Scenario::relayOversized))];
  Tally& silentTally = tallies_[std::string(nameOf(Scenario::relaySilent))];
  const auto rejoiner =
      cast.rejoining ? std::make_unique<Rejoiner>(relay.url(), rejoinTally, "load-relay-hero", "Relayed", 0) : nullptr;
  const auto probe = cast.probe ? std::make_unique<Rejoiner>(relay.url(), probeTally, "load-relay-probe", "Relay probe",
                                                             probeEverySeconds)
                                : nullptr;
  const auto oversized = cast.oversized ? std::make_unique<OversizedSender>(relay.joinURL(), oversizedTally) : nullptr;
  const auto silent = cast.silent ? std::make_unique<SilentCrowd>(relay, silentTally, silentRelayPlayers) : nullptr;

  // -1 until the first tick after start() takes the baseline: with 1 link then and 3 later,
  // relinks_ is 2.
  std::int64_t linksAtStart = -1;
  QEventLoop loop;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
    const double now = steadySeconds();
    hostLinked_ = relay.hostLinked();
    if (stopping_ || now >= untilSeconds) {
      if (rejoiner) rejoiner->end(now);
      if (probe) probe->end(now);
      if (oversized) oversized->end(now);
      if (silent) silent->end();
      loop.quit();
      return;
    }
    const bool started = started_;
    if (started && linksAtStart < 0) linksAtStart = relay.hostLinks();
    if (linksAtStart >= 0) relinks_ = relay.hostLinks() - linksAtStart;
    // Before the load nobody joins without the host's link; once it runs, a
    // player finds the host gone as a player would.
    if (!started && !relay.hostLinked()) return;
    if (rejoiner) rejoiner->drive(started, now);
    if (probe) probe->drive(started, now);
    if (oversized) oversized->drive(started, now);
    if (silent) {
      std::vector<std::string> peers;
      {
        // Swapped out under the lock and handled outside it, so forgotten() never waits for the
        // crowd's work.
        const std::lock_guard lock(mutex_);
        peers.swap(forgotten_);
      }
      if (!peers.empty()) silent->forgotten(peers, now);
      silent->drive(started, now);
    }
    // The silent crowd isn't waited for, since it never joins and has no hero to make.
    if (!ready_ && (!rejoiner || rejoiner->seeded()) && (!probe || probe->seeded()) &&
        (!oversized || oversized->seeded())) {
      ready_ = true;
    }
  });
  watch.start(watchMs);
  loop.exec();
}

}  // namespace tolvex::bench::load
