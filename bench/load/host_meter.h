// What hosting costs, measured inside the host process: how late each tick
// came, the process's CPU seconds per wall second and its largest resident
// memory over a window.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "run_figures.h"

class QTimer;

namespace tolvex::hosting {
class WorldHost;
}

namespace tolvex::bench::load {

class HostMeter {
 public:
  HostMeter();
  ~HostMeter();
  HostMeter(const HostMeter&) = delete;
  HostMeter& operator=(const HostMeter&) = delete;

  // Wraps the host's clock, which it reads once per tick, first thing; the
  // meter must outlive the host.
  void watch(hosting::WorldHost& host);
  void start();
  HostFigures stop();

 private:
  void sampleMemory();

  std::vector<double> tickTimes_;
  bool recording_ = false;
  double cpuBefore_ = 0;
  double wallBefore_ = 0;
  std::int64_t maxRssKiB_ = 0;
  bool peakReset_ = false;
  std::unique_ptr<QTimer> sampler_;
};

}  // namespace tolvex::bench::load
