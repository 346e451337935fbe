// What the tool keeps an eye on in the host process while a run goes on:
// the receive listener, which the host closes a moment after each world it
// stores and the tool opens again; the never-reading players' joins and
// drops, from the host's activity log; and the relay peers the host has
// forgotten, which relay-silent's players learn of so that they can be
// renewed.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "run_figures.h"

namespace tolvex::hosting {
class WorldHost;
class WorldLibrary;
}  // namespace tolvex::hosting

namespace tolvex::bench::load {

// Keeps the host's receive listener open, storing into `library`: opened at
// once, and again each time the host ends the wait after a stored world. The
// host and the library must outlive the desk, which ends the wait.
class OfferDesk {
 public:
  OfferDesk(hosting::WorldHost& host, hosting::WorldLibrary& library);
  ~OfferDesk();
  OfferDesk(const OfferDesk&) = delete;
  OfferDesk& operator=(const OfferDesk&) = delete;

  // The listener's port; 0 while it is closed.
  std::uint16_t port() const { return port_; }
  // Told the port whenever the listener opens on one other than the last.
  std::function<void(std::uint16_t port)> onPort;
  std::int64_t stored() const { return stored_; }

 private:
  void open();

  hosting::WorldHost& host_;
  hosting::WorldLibrary& library_;
  std::uint16_t port_ = 0;
  std::int64_t stored_ = 0;
  QObject context_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Reads the host's activity lines for never-read's heroes ("Unread K
// joined (...)", "Unread K left"): each joined after a left (or first) is a
// connection the host took in, each left one it let go.
class NeverReadWatch {
 public:
  void take(const std::string& line, double now);
  // attempts: connections the host took in; welcomed: its welcomes (each
  // join again is one); closedByHost: those it let go, seconds from the
  // first welcome to that; unanswered: those it still held at `now` past
  // `heldPastSeconds`; maxHeld: held at once.
  Tally tally(double now, double heldPastSeconds) const;

 private:
  struct Player {
    bool in = false;
    double since = 0;
  };
  std::map<std::string, Player> players_;
  std::int64_t held_ = 0;
  Tally tally_;
};

// Every quarter second, the relay peer ids the host's relay link knew at
// the last look and no longer knows.
class RelayPeerWatch {
 public:
  RelayPeerWatch(hosting::WorldHost& host, std::function<void(const std::vector<std::string>&)> onForgotten);

 private:
  void look();

  hosting::WorldHost& host_;
  std::function<void(const std::vector<std::string>&)> onForgotten_;
  std::set<std::string> known_;
  QTimer timer_;
};

}  // namespace tolvex::bench::load
