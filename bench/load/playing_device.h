// One player's device as the load tool plays it: a real device session over
// TCP from 127.0.0.1 that joins, decodes every update into its own copy of
// the world, steps its hero to and fro at its own pace and answers the
// story's dialogues. It keeps how often it heard the host.
#pragma once

#include <cstdint>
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

class PlayingDevice {
 public:
  // Connects from `address` (a loopback address) to the host on 127.0.0.1
  // and joins as player `index` (from 0); steps every `stepSeconds` once
  // joined. Its timers live in `context`.
  PlayingDevice(int index, const std::string& address, std::uint16_t port, double stepSeconds, QObject& context);
  ~PlayingDevice();
  PlayingDevice(const PlayingDevice&) = delete;
  PlayingDevice& operator=(const PlayingDevice&) = delete;

  bool joined() const { return joined_; }
  // Empty while playing; else why it stopped.
  const std::string& lost() const { return lost_; }

  // Counts updates from `now` on.
  void startMeasuring(double now);
  // The figures from startMeasuring() to `now`.
  DeviceFigures figures(double now) const;

 private:
  void heard(const net::NetTransport::Message& message);
  void step();
  void lose(std::string why);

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
