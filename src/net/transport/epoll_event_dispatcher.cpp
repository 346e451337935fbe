#include "net/transport/epoll_event_dispatcher.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvex::net {

// Named rather than anonymous: the dispatcher's state holds these types, and
// its source may be compiled in a batch with others.
namespace epoll_loop {

using Nanoseconds = std::int64_t;
constexpr Nanoseconds nanosecondsPerMs = 1'000'000;
constexpr Nanoseconds nanosecondsPerSecond = 1'000'000'000;

// Ready descriptors taken by one wait; any beyond wait for the next pass,
// and epoll hands them out in turn, so no socket is passed over for long.
constexpr int epollReadyBatch = 64;

// Qt's bounds for a coarse timer: below 20 ms its 5 % slack is under a
// millisecond, so it is timed precisely; from 20 s on the slack passes a
// second, so it is timed to whole seconds.
constexpr qint64 coarseTimedPreciselyUpToMs = 20;
constexpr qint64 coarseTimedInSecondsFromMs = 20'000;

Nanoseconds monotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<Nanoseconds>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

// A coarse timer's due time moved to the roundest moment within 5 % of its
// interval, so that timers of different intervals come due together and the
// process wakes less often.
Nanoseconds coarseDue(Nanoseconds due, qint64 intervalMs) {
  const Nanoseconds slack = intervalMs * nanosecondsPerMs / 20;
  static constexpr std::array<Nanoseconds, 10> boundariesMs{1000, 500, 250, 200, 100, 50, 25, 10, 5, 2};
  for (const Nanoseconds boundaryMs : boundariesMs) {
    const Nanoseconds step = boundaryMs * nanosecondsPerMs;
    const Nanoseconds nearest = (due + step / 2) / step * step;
    if (std::abs(nearest - due) <= slack) return nearest;
  }
  return due;
}

struct DispatcherTimer {
  int id = 0;
  qint64 intervalMs = 0;
  Qt::TimerType asked = Qt::CoarseTimer;
  // How it is timed, which for a coarse timer depends on its interval.
  Qt::TimerType timing = Qt::CoarseTimer;
  QObject* object = nullptr;
  // The next due time before any coarse rounding: the one after counts
  // from it, so that a repeating timer keeps its rate however it is rounded.
  Nanoseconds ideal = 0;
  Nanoseconds due = 0;
  // Set while its event is being delivered, pointing at the delivering
  // loop's variable, which unregistering clears: the timer's own slot may
  // run a nested loop or delete it.
  DispatcherTimer** delivering = nullptr;

  Nanoseconds step() const {
    if (timing == Qt::VeryCoarseTimer) return std::max<qint64>(1, (intervalMs + 500) / 1000) * nanosecondsPerSecond;
    return intervalMs * nanosecondsPerMs;
  }

  void arm(Nanoseconds now) {
    if (timing == Qt::VeryCoarseTimer) {
      // Counted from the nearest whole second, as Qt's loop does.
      Nanoseconds second = now / nanosecondsPerSecond * nanosecondsPerSecond;
      if (now - second > nanosecondsPerSecond / 2) second += nanosecondsPerSecond;
      ideal = second + step();
    } else {
      ideal = now + step();
    }
    place(now);
  }

  void rearm(Nanoseconds now) {
    ideal += step();
    // A timer that fell behind (a long slot, a stopped process) skips what
    // it missed rather than firing in a burst.
    if (ideal < now) {
      const Nanoseconds from = timing == Qt::VeryCoarseTimer ? now / nanosecondsPerSecond * nanosecondsPerSecond : now;
      ideal = from + step();
    }
    place(now);
  }

  void place(Nanoseconds now) {
    due = ideal;
    if (timing == Qt::CoarseTimer) {
      const Nanoseconds rounded = coarseDue(ideal, intervalMs);
      if (rounded >= now) due = rounded;
    }
  }
};

// The notifiers of one descriptor and what the epoll set holds for it.
struct WatchedDescriptor {
  // By QSocketNotifier::Type: Read, Write, Exception.
  std::array<QSocketNotifier*, 3> notifiers{};
  std::uint32_t registered = 0;
  bool changed = false;
  // epoll refuses regular files; poll calls them always ready, and so
  // they are here, on every pass.
  bool unpollable = false;

  std::uint32_t wanted() const {
    return (notifiers[QSocketNotifier::Read] != nullptr ? EPOLLIN : 0u) |
           (notifiers[QSocketNotifier::Write] != nullptr ? EPOLLOUT : 0u) |
           (notifiers[QSocketNotifier::Exception] != nullptr ? EPOLLPRI : 0u);
  }

  bool empty() const {
    return std::all_of(notifiers.begin(), notifiers.end(), [](const auto* notifier) { return notifier == nullptr; });
  }
};

// What wakes each type of notifier; a hang-up or an error wakes them all,
// as with Qt's own loop, so that the owner reads the end or the error.
constexpr std::array<std::uint32_t, 3> wakingEvents{EPOLLIN | EPOLLHUP | EPOLLERR, EPOLLOUT | EPOLLHUP | EPOLLERR,
                                                    EPOLLPRI | EPOLLHUP | EPOLLERR};

const char* notifierTypeName(int type) {
  static constexpr std::array<const char*, 3> names{"Read", "Write", "Exception"};
  return names.at(static_cast<std::size_t>(type));
}

}  // namespace epoll_loop

struct EpollEventDispatcher::State {
  int epollFd = -1;
  int wakeFd = -1;
  // 1 from a wake-up until a pass or a wait has taken it: further wake-ups
  // in between need no write.
  std::atomic<int> wakeUps{0};
  std::atomic<bool> interrupted{false};
  // Set when a wait took a wake-up: what it announced (a posted event, most
  // often) is delivered by the next pass, which then does not block. Set at
  // first for whatever was posted before the loop ran.
  bool wokenInWait = true;

  std::unordered_map<int, epoll_loop::WatchedDescriptor> watched;
  std::vector<int> changed;
  std::vector<int> unpollable;
  std::deque<QSocketNotifier*> pending;
  std::array<epoll_event, epoll_loop::epollReadyBatch> ready{};

  std::unordered_map<int, std::unique_ptr<epoll_loop::DispatcherTimer>> timers;
  // By due time; equal ones in the order they were queued.
  std::vector<epoll_loop::DispatcherTimer*> queue;

  ~State() {
    if (epollFd >= 0) ::close(epollFd);
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Enabling and disabling a notifier reaches the kernel only at the next
  // wait, so that a socket's write notifier switched on and off again
  // between two waits costs nothing. A descriptor left without notifiers
  // leaves the set at once, though: it may be closed next, and its number
  // come back as another socket's.
  void markChanged(int fd, epoll_loop::WatchedDescriptor& descriptor) {
    if (descriptor.changed) return;
    descriptor.changed = true;
    changed.push_back(fd);
  }

  void forget(int fd, epoll_loop::WatchedDescriptor& descriptor) {
    // Even when this table holds nothing for it: the kernel may still, after
    // a notifier replaced on a reused socket number.
    if (descriptor.unpollable) {
      unpollable.erase(std::find(unpollable.begin(), unpollable.end(), fd));
    } else {
      ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
    }
    watched.erase(fd);
  }

  void applyChanges() {
    for (const int fd : changed) {
      const auto found = watched.find(fd);
      if (found == watched.end()) continue;
      epoll_loop::WatchedDescriptor& descriptor = found->second;
      descriptor.changed = false;
      const std::uint32_t wanted = descriptor.wanted();
      if (descriptor.unpollable || wanted == descriptor.registered) continue;
      epoll_event event{};
      event.events = wanted;
      event.data.fd = fd;
      int result = ::epoll_ctl(epollFd, descriptor.registered == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
      // The kernel drops a descriptor closed under its notifier by itself,
      // and the number may be in the set again as another socket.
      if (result != 0 && errno == ENOENT) result = ::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
      if (result != 0 && errno == EEXIST) result = ::epoll_ctl(epollFd, EPOLL_CTL_MOD, fd, &event);
      if (result == 0) {
        descriptor.registered = wanted;
      } else if (errno == EPERM) {
        descriptor.unpollable = true;
        unpollable.push_back(fd);
      } else {
        qWarning("EpollEventDispatcher: socket %d cannot be watched (%s).", fd, std::strerror(errno));
        descriptor.registered = 0;
      }
    }
    changed.clear();
  }

  void markPending(int fd, std::uint32_t events) {
    const auto found = watched.find(fd);
    if (found == watched.end()) return;
    for (std::size_t type = 0; type < epoll_loop::wakingEvents.size(); ++type) {
      QSocketNotifier* notifier = found->second.notifiers[type];
      if (notifier == nullptr || (events & epoll_loop::wakingEvents[type]) == 0) continue;
      if (std::find(pending.begin(), pending.end(), notifier) == pending.end()) pending.push_back(notifier);
    }
  }

  // Cleared before the descriptor is read, so that a wake-up in between
  // writes it again rather than finding the flag still set: it is then
  // taken by this read (and noted) or by the next pass.
  int consumeWakeUp() {
    wakeUps.store(0, std::memory_order_release);
    eventfd_t value = 0;
    ::eventfd_read(wakeFd, &value);
    wokenInWait = true;
    return 1;
  }

  // Whether a wake-up came since the last one taken, here or by a wait;
  // takes it. A wake-up after this writes the descriptor afresh, which ends
  // the pass's wait.
  bool takeWakeUp() {
    bool woken = std::exchange(wokenInWait, false);
    if (wakeUps.exchange(0, std::memory_order_acq_rel) != 0) {
      eventfd_t value = 0;
      ::eventfd_read(wakeFd, &value);
      woken = true;
    }
    return woken;
  }

  // Waits up to `timeoutMs` (-1: until something happens) for the sockets
  // and a wake-up; 1 when woken, and the ready notifiers queued.
  int wait(bool withNotifiers, int timeoutMs) {
    if (!withNotifiers) {
      pollfd wake{wakeFd, POLLIN, 0};
      const int count = ::poll(&wake, 1, timeoutMs);
      return count > 0 && (wake.revents & POLLIN) != 0 ? consumeWakeUp() : 0;
    }
    applyChanges();
    if (!unpollable.empty()) timeoutMs = 0;
    const int count = ::epoll_wait(epollFd, ready.data(), epoll_loop::epollReadyBatch, timeoutMs);
    if (count < 0 && errno != EINTR) qWarning("EpollEventDispatcher: epoll_wait failed (%s).", std::strerror(errno));
    int woken = 0;
    for (int i = 0; i < count; ++i) {
      if (ready[static_cast<std::size_t>(i)].data.fd == wakeFd) {
        woken = consumeWakeUp();
      } else {
        markPending(ready[static_cast<std::size_t>(i)].data.fd, ready[static_cast<std::size_t>(i)].events);
      }
    }
    for (const int fd : unpollable) markPending(fd, EPOLLIN | EPOLLOUT);
    return woken;
  }

  // Taken one at a time from the member queue rather than from a copy: a
  // slot may delete a notifier still waiting here, or run a nested loop
  // that delivers some of the rest.
  int activateNotifiers() {
    int activated = 0;
    while (!pending.empty()) {
      QSocketNotifier* notifier = pending.front();
      pending.pop_front();
      QEvent event(QEvent::SockAct);
      QCoreApplication::sendEvent(notifier, &event);
      ++activated;
    }
    return activated;
  }

  void enqueue(epoll_loop::DispatcherTimer* timer) {
    const auto after = std::upper_bound(
        queue.begin(), queue.end(), timer->due,
        [](epoll_loop::Nanoseconds due, const epoll_loop::DispatcherTimer* queued) { return due < queued->due; });
    queue.insert(after, timer);
  }

  void dequeue(epoll_loop::DispatcherTimer* timer) { queue.erase(std::find(queue.begin(), queue.end(), timer)); }

  void remove(epoll_loop::DispatcherTimer* timer) {
    if (timer->delivering != nullptr) *timer->delivering = nullptr;
    dequeue(timer);
    timers.erase(timer->id);
  }

  // Milliseconds until the next timer not being delivered is due, rounded
  // up; -1 for none.
  int timerWaitMs(epoll_loop::Nanoseconds now) const {
    const auto next = std::find_if(queue.begin(), queue.end(), [](const epoll_loop::DispatcherTimer* timer) {
      return timer->delivering == nullptr;
    });
    if (next == queue.end()) return -1;
    if ((*next)->due <= now) return 0;
    const epoll_loop::Nanoseconds ms =
        ((*next)->due - now + epoll_loop::nanosecondsPerMs - 1) / epoll_loop::nanosecondsPerMs;
    return static_cast<int>(std::min<epoll_loop::Nanoseconds>(ms, INT_MAX));
  }

  // Delivers the timers due now, each once: one rearmed to a time already
  // past (a zero interval) waits for the next pass, so that sockets are
  // looked at in between. Zero-interval timers do not count as work done,
  // or QCoreApplication::processEvents with a time limit would never end.
  int activateTimers() {
    if (queue.empty()) return 0;
    const epoll_loop::Nanoseconds now = epoll_loop::monotonicNow();
    // The queue is in due order: the due ones are found without walking
    // every timer, of which a busy listener may hold hundreds.
    auto dueCount = static_cast<std::size_t>(
        std::upper_bound(queue.begin(), queue.end(), now,
                         [](epoll_loop::Nanoseconds at, const epoll_loop::DispatcherTimer* timer) {
                           return at < timer->due;
                         }) -
        queue.begin());
    int activated = 0;
    const epoll_loop::DispatcherTimer* first = nullptr;
    while (dueCount-- > 0 && !queue.empty()) {
      epoll_loop::DispatcherTimer* timer = queue.front();
      if (timer->due > now) break;
      if (first == nullptr) {
        first = timer;
      } else if (first == timer) {
        break;
      }
      queue.erase(queue.begin());
      timer->rearm(now);
      enqueue(timer);
      if (timer->intervalMs > 0) ++activated;
      // A timer whose slot is still running (in a nested loop) is not
      // delivered again inside itself.
      if (timer->delivering != nullptr) continue;
      epoll_loop::DispatcherTimer* current = timer;
      timer->delivering = &current;
      QTimerEvent event(timer->id);
      QCoreApplication::sendEvent(timer->object, &event);
      if (current != nullptr) current->delivering = nullptr;
    }
    return activated;
  }
};

EpollEventDispatcher::EpollEventDispatcher(QObject* parent)
    : QAbstractEventDispatcher(parent), state_(std::make_unique<State>()) {
  state_->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  if (state_->epollFd < 0)
    throw std::runtime_error("The event loop could not make its epoll set: " + std::string(std::strerror(errno)) + ".");
  state_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->wakeFd < 0)
    throw std::runtime_error(
        "The event loop could not make its wake-up descriptor: " + std::string(std::strerror(errno)) + ".");
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = state_->wakeFd;
  if (::epoll_ctl(state_->epollFd, EPOLL_CTL_ADD, state_->wakeFd, &event) != 0)
    throw std::runtime_error(
        "The event loop could not watch its wake-up descriptor: " + std::string(std::strerror(errno)) + ".");
}

EpollEventDispatcher::~EpollEventDispatcher() = default;

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
  State& state = *state_;
  state.interrupted.store(false, std::memory_order_relaxed);
  Q_EMIT awake();
  // Every posted event comes with a wake-up. A pass that starts after one
  // delivers what it announced and does not block, as with Qt's own loop:
  // a caller that loops until a queued call has run must not then wait for
  // a timer or a socket. Taken before the events are sent: one posted from
  // here on, also by a handler of these, wakes the wait.
  const bool woken = state.takeWakeUp();
  QCoreApplication::sendPostedEvents();

  const bool withTimers = !flags.testFlag(QEventLoop::X11ExcludeTimers);
  const bool withNotifiers = !flags.testFlag(QEventLoop::ExcludeSocketNotifiers);
  const bool canWait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !woken &&
                       !state.interrupted.load(std::memory_order_relaxed);
  if (canWait) Q_EMIT aboutToBlock();
  if (state.interrupted.load(std::memory_order_relaxed)) return false;

  int timeoutMs = 0;
  if (canWait) timeoutMs = withTimers ? state.timerWaitMs(epoll_loop::monotonicNow()) : -1;
  int events = (woken ? 1 : 0) + state.wait(withNotifiers, timeoutMs);
  if (withNotifiers) events += state.activateNotifiers();
  if (withTimers) events += state.activateTimers();
  return events > 0;
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
  const auto fd = static_cast<int>(notifier->socket());
  const int type = notifier->type();
  epoll_loop::WatchedDescriptor& descriptor = state_->watched[fd];
  QSocketNotifier*& slot = descriptor.notifiers.at(static_cast<std::size_t>(type));
  if (slot != nullptr && slot != notifier) {
    qWarning("EpollEventDispatcher: multiple socket notifiers for socket %d and type %s.", fd,
             epoll_loop::notifierTypeName(type));
    // The earlier notifier's socket may have been closed under it, which
    // took it out of the set: the new one is added afresh.
    descriptor.registered = 0;
  }
  slot = notifier;
  state_->markChanged(fd, descriptor);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
  State& state = *state_;
  const auto queued = std::find(state.pending.begin(), state.pending.end(), notifier);
  if (queued != state.pending.end()) state.pending.erase(queued);
  const auto fd = static_cast<int>(notifier->socket());
  const auto found = state.watched.find(fd);
  if (found == state.watched.end()) return;
  QSocketNotifier*& slot = found->second.notifiers.at(static_cast<std::size_t>(notifier->type()));
  if (slot != notifier) return;
  slot = nullptr;
  if (found->second.empty()) {
    state.forget(fd, found->second);
  } else {
    state.markChanged(fd, found->second);
  }
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) {
  auto timer = std::make_unique<epoll_loop::DispatcherTimer>();
  timer->id = timerId;
  timer->intervalMs = std::max<qint64>(0, interval);
  timer->asked = timerType;
  timer->timing = timerType;
  if (timerType == Qt::CoarseTimer && timer->intervalMs <= epoll_loop::coarseTimedPreciselyUpToMs)
    timer->timing = Qt::PreciseTimer;
  if (timerType == Qt::CoarseTimer && timer->intervalMs >= epoll_loop::coarseTimedInSecondsFromMs)
    timer->timing = Qt::VeryCoarseTimer;
  timer->object = object;
  timer->arm(epoll_loop::monotonicNow());
  epoll_loop::DispatcherTimer* placed = timer.get();
  const auto old = state_->timers.find(timerId);
  if (old != state_->timers.end()) state_->remove(old->second.get());
  state_->timers.emplace(timerId, std::move(timer));
  state_->enqueue(placed);
}

bool EpollEventDispatcher::unregisterTimer(int timerId) {
  const auto found = state_->timers.find(timerId);
  if (found == state_->timers.end()) return false;
  state_->remove(found->second.get());
  return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object) {
  std::vector<epoll_loop::DispatcherTimer*> owned;
  for (epoll_loop::DispatcherTimer* timer : state_->queue)
    if (timer->object == object) owned.push_back(timer);
  for (epoll_loop::DispatcherTimer* timer : owned) state_->remove(timer);
  return !owned.empty();
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject* object) const {
  QList<TimerInfo> infos;
  for (const epoll_loop::DispatcherTimer* timer : state_->queue)
    if (timer->object == object)
      infos.append(TimerInfo(timer->id, static_cast<int>(std::min<qint64>(timer->intervalMs, INT_MAX)), timer->asked));
  return infos;
}

int EpollEventDispatcher::remainingTime(int timerId) {
  const auto found = state_->timers.find(timerId);
  if (found == state_->timers.end()) return -1;
  const epoll_loop::Nanoseconds left = found->second->due - epoll_loop::monotonicNow();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<epoll_loop::Nanoseconds>(
      (left + epoll_loop::nanosecondsPerMs - 1) / epoll_loop::nanosecondsPerMs, INT_MAX));
}

void EpollEventDispatcher::wakeUp() {
  int idle = 0;
  if (state_->wakeUps.compare_exchange_strong(idle, 1, std::memory_order_acquire)) ::eventfd_write(state_->wakeFd, 1);
}

void EpollEventDispatcher::interrupt() {
  state_->interrupted.store(true, std::memory_order_relaxed);
  wakeUp();
}

}  // namespace tolvex::net
