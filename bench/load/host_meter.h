// What hosting costs, measured inside the host process: how late each tick
// came, the process's CPU seconds per wall second and its largest resident
// memory over a window; and apart from that window, the most descriptors it
// held open at once while loaded.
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

  // Counts /proc/self/fd a few times a second from now until the meter goes.
  void watchDescriptors();
  std::int64_t maxDescriptors() const { return maxDescriptors_; }
  // This process's soft limit of open descriptors.
  static std::int64_t descriptorCap();

 private:
  void sampleMemory();
  void sampleDescriptors();

  std::vector<double> tickTimes_;
  bool recording_ = false;
  double cpuBefore_ = 0;
  double wallBefore_ = 0;
  std::int64_t maxRssKiB_ = 0;
  bool peakReset_ = false;
  std::unique_ptr<QTimer> sampler_;
  std::unique_ptr<QTimer> descriptorSampler_;
  std::int64_t maxDescriptors_ = 0;
};

}  // namespace tolvex::bench::load
