// One player's device as the load tool plays it: a real device session over
// TCP from a loopback address (or through the tool's relay) that joins,
// decodes every update into its own copy of the world, steps its hero to and fro at its own pace and answers
// the story's dialogues. It keeps how often it heard the host, and can drop
// its connection and come back as the same player.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ecs/grid.h"
#include "net/session/transport.h"
#include "run_figures.h"

class QObject;
class QTimer;

namespace tolvex::net {
class ClientSession;
}

namespace tolvex::bench::load {

struct DeviceIdentity {
  std::string playerID;
  std::string heroName;
  // Where the device connects from and to: loopback addresses, or in the
  // IPv6 mode addresses of the tool's namespace (a link-local one with its
  // scope, "fe80::2:1%tvx0").
  std::string from;
  std::string to = "127.0.0.1";
};

// The honest devices' identities: player `index` (from 0) from `from`.
DeviceIdentity honestIdentity(int index, std::string from, std::string to);

class PlayingDevice {
 public:
  // Connects and joins as `identity`; steps every `stepSeconds` once joined.
  // Its timers live in `context`. With `relay` ("ws://127.0.0.1:PORT", the
  // tool's relay) it links through the relay with the relay's join code, and
  // the identity's addresses and `port` are not used.
  PlayingDevice(DeviceIdentity identity, std::uint16_t port, double stepSeconds, QObject& context,
                std::string relay = {});
  ~PlayingDevice();
  PlayingDevice(const PlayingDevice&) = delete;
  PlayingDevice& operator=(const PlayingDevice&) = delete;

  bool joined() const { return joined_; }
  // Empty while playing; else why it stopped.
  const std::string& lost() const { return lost_; }

  // Drops the connection, as when the network goes, and joins again over a
  // new one at once as the same player. Never call it from inside one of
  // the callbacks below.
  void reconnect();
  // When a welcome arrived (steady seconds), before the device decodes it.
  std::function<void(double at)> onWelcomed;
  // Why the device stopped ("refused", "sent-home", "disconnected") and the
  // host's sentence, if it gave one.
  std::function<void(const std::string& why, const std::string& sentence)> onLost;

  // Counts updates from `now` on.
  void startMeasuring(double now);
  // The figures from startMeasuring() to `now`.
  DeviceFigures figures(double now) const;

 private:
  void connectSession();
  void dropSession();
  void heard(const net::NetTransport::Message& message);
  void step();
  void lose(std::string why, const std::string& sentence = {});

  DeviceIdentity identity_;
  std::uint16_t port_;
  std::string relay_;
  std::shared_ptr<net::ClientSession> session_;
  QTimer* stepper_ = nullptr;
  std::optional<TileCoord> home_;
  bool joined_ = false;
  std::string lost_;

  bool measuring_ = false;
  double measuringSince_ = 0;
  std::int64_t updates_ = 0;
  double lastUpdateAt_ = 0;
  double longestGap_ = 0;
};

}  // namespace tolvex::bench::load
