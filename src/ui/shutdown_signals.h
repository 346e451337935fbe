// SIGTERM and SIGINT turned into an ordinary event of the Qt event loop, so
// that stopping the host (saving the world, closing the connections) runs on
// the main thread like any quit, never inside a signal handler.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tolvex::ui {

class ShutdownSignals {
 public:
  // Installs the handlers; `onSignal` hears each signal's number from the
  // event loop. One instance per process: the handlers write to a pipe of
  // the process's single instance. Throws std::runtime_error when the pipe
  // or the handlers cannot be set up.
  explicit ShutdownSignals(std::function<void(int signal)> onSignal);
  // Puts the default handlers back.
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

 private:
  void drain();
  void release();

  std::function<void(int)> onSignal_;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tolvex::ui
