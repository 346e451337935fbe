// The main thread's event loop for a host without a window, on Linux's epoll.
// Qt's own loop polls every socket on every pass, which for a host with many
// devices costs more in the kernel than the host's game does; epoll keeps
// the sockets registered and a wait costs for the ready ones only.
//
// Install it before the application object is made:
//   QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
// It serves socket notifiers, timers (precise, coarse, very coarse, as Qt's
// own loop times them), posted events and wake-ups from other threads; a
// windowing system's events it does not know of, so a program that shows a
// window keeps Qt's loop.
#pragma once

#include <QAbstractEventDispatcher>
#include <memory>

namespace tolvex::net {

class EpollEventDispatcher final : public QAbstractEventDispatcher {
 public:
  // Throws std::runtime_error when the kernel refuses the epoll set or the
  // wake-up descriptor.
  explicit EpollEventDispatcher(QObject* parent = nullptr);
  ~EpollEventDispatcher() override;

  bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

  void registerSocketNotifier(QSocketNotifier* notifier) override;
  void unregisterSocketNotifier(QSocketNotifier* notifier) override;

  using QAbstractEventDispatcher::registerTimer;
  void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
  bool unregisterTimer(int timerId) override;
  bool unregisterTimers(QObject* object) override;
  QList<TimerInfo> registeredTimers(QObject* object) const override;
  int remainingTime(int timerId) override;

  // Both may be called from any thread.
  void wakeUp() override;
  void interrupt() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tolvex::net
