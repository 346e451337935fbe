#include "ui/shutdown_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>

namespace tolvex::ui {
namespace {

constexpr std::array handledSignals{SIGTERM, SIGINT};

// Read by the handler, which may run on any thread at any moment: a plain
// int that is lock-free to load.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls: one write of the signal's number. A full
// pipe drops the byte, which loses nothing: a stop is already pending.
extern "C" void onShutdownSignal(int signal) {
  const int saved = errno;
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

ShutdownSignals::ShutdownSignals(std::function<void(int signal)> onSignal) : onSignal_(std::move(onSignal)) {
  if (signalPipe.load() >= 0) throw std::runtime_error("The shutdown signals are already being handled.");
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("The pipe for the shutdown signals couldn't be made.");
  }
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  signalPipe.store(writeEnd_);

  notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });

  struct sigaction action {};
  action.sa_handler = onShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : handledSignals) {
    if (::sigaction(signal, &action, nullptr) != 0) {
      release();
      throw std::runtime_error("The handler of signal " + std::to_string(signal) + " couldn't be installed.");
    }
  }
}

ShutdownSignals::~ShutdownSignals() { release(); }

void ShutdownSignals::release() {
  // The defaults go back before the pipe closes, so that no handler writes
  // to a descriptor number that may already name another file.
  for (const int signal : handledSignals) std::signal(signal, SIG_DFL);
  signalPipe.store(-1);
  notifier_.reset();
  if (readEnd_ >= 0) ::close(readEnd_);
  if (writeEnd_ >= 0) ::close(writeEnd_);
  readEnd_ = writeEnd_ = -1;
}

void ShutdownSignals::drain() {
  std::array<unsigned char, 64> bytes{};
  for (;;) {
    const auto count = ::read(readEnd_, bytes.data(), bytes.size());
    if (count <= 0) return;
    for (ssize_t i = 0; i < count; ++i) {
      if (onSignal_) onSignal_(bytes[static_cast<std::size_t>(i)]);
    }
  }
}

}  // namespace tolvex::ui
