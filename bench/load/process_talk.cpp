#include "process_talk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

namespace tolvex::bench::load {

namespace {

constexpr std::string_view deviceWord = "device";
constexpr std::string_view attackWord = "attack-counts";
constexpr std::string_view bombWord = "bomb-bytes";
// More than the tool ever plays: a line naming a device past it is no report.
constexpr std::size_t maxReportedDevices = 1000;
// A device still playing; `lost` is never empty on the wire.
constexpr std::string_view playing = "-";

}  // namespace

LineReader::LineReader(int fd) : fd_(fd) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

bool LineReader::read(std::vector<std::string>& lines) {
  char buffer[4096];
  while (!ended_) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    ended_ = true;
  }
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(pending_.substr(start, end - start));
  }
  pending_.erase(0, start);
  return !ended_;
}

bool writeLine(int fd, std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::size_t done = 0;
  while (done < whole.size()) {
    const ssize_t wrote = ::write(fd, whole.data() + done, whole.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::vector<std::string> reportLines(const RunFigures& figures) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < figures.devices.size(); ++i) {
    const DeviceFigures& device = figures.devices[i];
    std::ostringstream line;
    line.precision(17);
    line << deviceWord << ' ' << i << ' ' << device.updatesPerSecond << ' ' << device.longestGapSeconds << ' '
         << (device.lost.empty() ? playing : std::string_view(device.lost));
    lines.push_back(line.str());
  }
  for (std::size_t k = 0; k < attackCount; ++k) {
    const AttackCounts& counts = figures.attacks[k];
    std::ostringstream line;
    line << attackWord << ' ' << attackNames[k] << ' ' << counts.attempts << ' ' << counts.failed << ' '
         << counts.closedByHost;
    lines.push_back(line.str());
  }
  lines.push_back(std::string(bombWord) + ' ' + std::to_string(figures.bombBytes));
  return lines;
}

bool readReportLine(const std::string& line, RunFigures& figures) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  if (word == deviceWord) {
    std::size_t index = 0;
    DeviceFigures device;
    if (!(in >> index >> device.updatesPerSecond >> device.longestGapSeconds >> device.lost)) return false;
    if (index >= maxReportedDevices) return false;
    if (device.lost == playing) device.lost.clear();
    if (figures.devices.size() <= index) figures.devices.resize(index + 1);
    figures.devices[index] = std::move(device);
    return true;
  }
  if (word == attackWord) {
    std::string name;
    AttackCounts counts;
    if (!(in >> name >> counts.attempts >> counts.failed >> counts.closedByHost)) return false;
    for (std::size_t k = 0; k < attackCount; ++k) {
      if (attackNames[k] != name) continue;
      figures.attacks[k] = counts;
      return true;
    }
    return false;
  }
  if (word == bombWord) return static_cast<bool>(in >> figures.bombBytes);
  return false;
}

}  // namespace tolvex::bench::load
