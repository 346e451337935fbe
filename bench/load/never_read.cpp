#include "never_read.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "scenario.h"

namespace tolvex::bench::load {

namespace {

// The receive buffer asked for; the system makes it a little larger, and a
// welcome alone is many times that.
constexpr int smallReceiveBuffer = 4096;
// After a connection that could not be made, or one found ended, a player
// connects again this soon.
constexpr double afterDropSeconds = 0.1;
constexpr double failedRetrySeconds = 1;

}  // namespace

std::string neverReadHeroName(int index) { return "Unread " + std::to_string(index + 1); }

NeverReaders::NeverReaders(int count, std::uint32_t first, std::uint16_t port) : port_(port) {
  for (int i = 0; i < count; ++i) {
    Reader reader;
    reader.address = first + static_cast<std::uint32_t>(i);
    reader.join = framedJoin("load-unread-" + std::to_string(i + 1), neverReadHeroName(i));
    readers_.push_back(std::move(reader));
  }
}

NeverReaders::~NeverReaders() { closeAll(); }

void NeverReaders::begin(double now) {
  begun_ = true;
  // Spread over one round, so that their joins come as steadily as they
  // come back.
  const double step = readers_.empty() ? 0 : neverReadJoinSeconds / static_cast<double>(readers_.size());
  for (std::size_t i = 0; i < readers_.size(); ++i) readers_[i].againAt = now + step * static_cast<double>(i);
}

void NeverReaders::open(Reader& reader, double now) {
  ++tally_.attempts;
  const Dial dial = dialFrom(reader.address, port_, smallReceiveBuffer);
  if (dial.fd < 0) {
    ++tally_.failed;
    reader.againAt = now + failedRetrySeconds;
    return;
  }
  reader.fd = dial.fd;
  reader.connected = dial.connected;
  reader.openedAt = now;
  reader.nextJoinAt = now;
  reader.sending = false;
}

void NeverReaders::over(Reader& reader, double now, bool byHost) {
  if (byHost) {
    ++tally_.closedByHost;
    tally_.sample(now - reader.openedAt);
  }
  if (reader.fd >= 0) ::close(reader.fd);
  reader.fd = -1;
  reader.connected = false;
  reader.sending = false;
  reader.againAt = now + (byHost ? afterDropSeconds : failedRetrySeconds);
}

bool NeverReaders::flush(Reader& reader, double now) {
  const Bytes& join = *reader.join;
  while (reader.sent < join.size()) {
    const ssize_t wrote =
        ::send(reader.fd, join.data() + reader.sent, join.size() - reader.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote > 0) {
      reader.sent += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    over(reader, now, true);
    return false;
  }
  reader.sending = false;
  ++tally_.sent;
  return true;
}

void NeverReaders::prepare(double now, std::vector<pollfd>& fds) {
  polled_.clear();
  if (!begun_) return;
  std::int64_t held = 0;
  for (Reader& reader : readers_) {
    if (reader.fd < 0) {
      if (now < reader.againAt) continue;
      open(reader, now);
      if (reader.fd < 0) continue;
    }
    if (!reader.connected && now - reader.openedAt > connectWithinSeconds) {
      ++tally_.failed;
      over(reader, now, false);
      continue;
    }
    if (reader.connected) {
      if (!reader.sending && now >= reader.nextJoinAt) {
        reader.sending = true;
        reader.sent = 0;
        reader.nextJoinAt = now + neverReadJoinSeconds;
      }
      if (reader.sending && !flush(reader, now)) continue;
    }
    ++held;
    // Never POLLIN: nothing is ever read. An error or the host's end shows
    // all the same.
    short events = POLLRDHUP;
    if (!reader.connected || reader.sending) events |= POLLOUT;
    fds.push_back(pollfd{reader.fd, events, 0});
    polled_.push_back(&reader);
  }
  tally_.maxHeld = std::max(tally_.maxHeld, held);
}

void NeverReaders::handle(std::span<const pollfd> fds, double now) {
  const std::size_t count = std::min(fds.size(), polled_.size());
  for (std::size_t i = 0; i < count; ++i) {
    Reader& reader = *polled_[i];
    const short revents = fds[i].revents;
    if (revents == 0 || reader.fd < 0) continue;
    if (!reader.connected) {
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(reader.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      if (error != 0) {
        ++tally_.failed;
        over(reader, now, false);
        continue;
      }
      if (!(revents & POLLOUT)) continue;
      reader.connected = true;
      continue;
    }
    if (revents & (POLLERR | POLLHUP | POLLRDHUP)) {
      over(reader, now, true);
      continue;
    }
    if (reader.sending && (revents & POLLOUT)) flush(reader, now);
  }
}

void NeverReaders::closeAll() {
  for (Reader& reader : readers_) {
    if (reader.fd >= 0) ::close(reader.fd);
    reader.fd = -1;
    reader.connected = false;
  }
  polled_.clear();
}

}  // namespace tolvex::bench::load
