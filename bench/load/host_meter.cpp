#include "host_meter.h"

#include <dirent.h>
#include <sys/resource.h>

#include <QTimer>
#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "bench_clock.h"
#include "hosting/world_host.h"

namespace tolvex::bench::load {

namespace {

// A short burst of memory (a message inflated and dropped within a tick)
// is seen by the kernel's peak, which sampling would miss; sampling is the
// fallback where the peak cannot be reset.
constexpr int memorySampleMs = 100;
// A connection held open is held for seconds; a quarter of one misses none
// that matters, and reading the folder costs the host next to nothing.
constexpr int descriptorSampleMs = 250;

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
std::optional<std::int64_t> statusKiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with(field)) continue;
    std::istringstream in(line.substr(field.size()));
    std::int64_t kib = 0;
    if (in >> kib) return kib;
  }
  return std::nullopt;
}

// Resets the kernel's peak resident size to the present one.
bool resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace

HostMeter::HostMeter() : sampler_(std::make_unique<QTimer>()) {
  sampler_->setInterval(memorySampleMs);
  QObject::connect(sampler_.get(), &QTimer::timeout, [this] { sampleMemory(); });
}

HostMeter::~HostMeter() = default;

void HostMeter::watch(hosting::WorldHost& host) {
  host.uptime = [this, clock = host.uptime] {
    const double now = clock ? clock() : steadySeconds();
    if (recording_) tickTimes_.push_back(steadySeconds());
    return now;
  };
}

void HostMeter::start() {
  tickTimes_.clear();
  maxRssKiB_ = 0;
  peakReset_ = resetPeak();
  sampleMemory();
  // Reading the status is work the host's figures would include.
  if (!peakReset_) sampler_->start();
  recording_ = true;
  cpuBefore_ = cpuSeconds();
  wallBefore_ = steadySeconds();
}

HostFigures HostMeter::stop() {
  const double wall = steadySeconds() - wallBefore_;
  const double cpu = cpuSeconds() - cpuBefore_;
  recording_ = false;
  sampler_->stop();
  sampleMemory();
  if (peakReset_) maxRssKiB_ = std::max(maxRssKiB_, statusKiB("VmHWM:").value_or(0));

  HostFigures figures;
  figures.tickLateness = spreadOf(latenessMs(tickTimes_, hosting::WorldHost::tickInterval));
  figures.ticksPerSecond = wall > 0 ? static_cast<double>(tickTimes_.size()) / wall : 0;
  figures.cpuShare = wall > 0 ? cpu / wall : 0;
  figures.maxRssMiB = static_cast<double>(maxRssKiB_) / 1024;
  return figures;
}

void HostMeter::watchDescriptors() {
  if (!descriptorSampler_) {
    descriptorSampler_ = std::make_unique<QTimer>();
    descriptorSampler_->setInterval(descriptorSampleMs);
    QObject::connect(descriptorSampler_.get(), &QTimer::timeout, [this] { sampleDescriptors(); });
  }
  sampleDescriptors();
  descriptorSampler_->start();
}

void HostMeter::sampleDescriptors() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return;
  std::int64_t count = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  // The folder's own descriptor is not the host's.
  maxDescriptors_ = std::max(maxDescriptors_, count - 1);
}

std::int64_t HostMeter::descriptorCap() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<std::int64_t>(limit.rlim_cur);
}

void HostMeter::sampleMemory() { maxRssKiB_ = std::max(maxRssKiB_, statusKiB("VmRSS:").value_or(0)); }

}  // namespace tolvex::bench::load
