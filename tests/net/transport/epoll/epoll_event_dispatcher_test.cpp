// The epoll event loop under Qt's own sockets, timers, posted events and
// nested loops, as the host uses them: this program runs on it (main.cpp).
// Socket tests use real connections on 127.0.0.1.
#include "net/transport/epoll_event_dispatcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "net/transport/event_loop.h"

namespace tolvex::net {
namespace {

using testing::runFor;
using testing::runUntil;

QAbstractEventDispatcher& dispatcher() { return *QCoreApplication::eventDispatcher(); }

// Both ends of a TCP connection on 127.0.0.1, non-blocking, closed at the end.
struct TcpPair {
  int near = -1;
  int far = -1;

  TcpPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener >= 0) ::close(listener);
      return;
    }
    near = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (near >= 0 && ::connect(near, reinterpret_cast<sockaddr*>(&address), length) == 0)
      far = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ::close(listener);
    if (near >= 0) ::fcntl(near, F_SETFL, ::fcntl(near, F_GETFL) | O_NONBLOCK);
  }
  TcpPair(const TcpPair&) = delete;
  TcpPair& operator=(const TcpPair&) = delete;
  ~TcpPair() {
    if (near >= 0) ::close(near);
    if (far >= 0) ::close(far);
  }

  bool open() const { return near >= 0 && far >= 0; }

  static bool send(int fd, const char* text) { return ::send(fd, text, std::strlen(text), MSG_NOSIGNAL) > 0; }

  // Reads whatever has arrived; how many bytes.
  static std::size_t drain(int fd) {
    std::array<char, 65536> buffer{};
    std::size_t total = 0;
    for (ssize_t got = 0; (got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
      total += static_cast<std::size_t>(got);
    return total;
  }
};

TEST(EpollEventDispatcher, IsThisProgramsLoop) {
  EXPECT_NE(dynamic_cast<EpollEventDispatcher*>(QCoreApplication::eventDispatcher()), nullptr);
}

// --- Sockets ---------------------------------------------------------------

// Qt's own socket classes on top: round trips one message at a time, then a
// burst far larger than the kernel's buffers, which the server echoes while
// it still arrives, so both sides wait for room to write.
TEST(EpollEventDispatcherSockets, TcpEchoCarriesManyMessagesBothWays) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
    QTcpSocket* served = server.nextPendingConnection();
    QObject::connect(served, &QTcpSocket::readyRead, served, [served] { served->write(served->readAll()); });
  });

  QTcpSocket client;
  QByteArray received;
  QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
  client.connectToHost(QHostAddress::LocalHost, server.serverPort());
  ASSERT_TRUE(runUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }, 30000));

  constexpr int roundTrips = 500;
  QByteArray sent;
  for (int i = 0; i < roundTrips; ++i) {
    const QByteArray message = QByteArray::number(i) + QByteArray(i % 300, static_cast<char>('a' + i % 26)) + '\n';
    sent += message;
    client.write(message);
    ASSERT_TRUE(runUntil([&] { return received.size() >= sent.size(); }, 30000)) << "round trip " << i;
  }
  EXPECT_EQ(received, sent);

  QByteArray burst(16 * 1024 * 1024, '\0');
  for (qsizetype i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>(i * 7 % 251);
  received.clear();
  client.write(burst);
  ASSERT_TRUE(runUntil([&] { return received.size() >= burst.size(); }, 60000))
      << received.size() << " of " << burst.size() << " bytes came back";
  EXPECT_EQ(received, burst);
}

// A read and a write notifier on one socket whose send buffer is full: the
// write notifier waits until the far end reads, and enabling and disabling
// it again changes what the socket is watched for.
TEST(EpollEventDispatcherSockets, WriteNotifierWaitsForRoomBesideAReadNotifier) {
  TcpPair pair;
  ASSERT_TRUE(pair.open());
  const int small = 4096;
  ::setsockopt(pair.near, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(pair.far, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::vector<char> chunk(65536, 'x');
  // The kernel moves data to the far end's buffer after a send returns, so
  // the buffers are full only once sends have failed for a while.
  ASSERT_TRUE(runUntil(
      [&] {
        while (::send(pair.near, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
        }
        runFor(20);
        return ::send(pair.near, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0;
      },
      30000));

  int writable = 0;
  int readable = 0;
  QSocketNotifier writeNotifier(pair.near, QSocketNotifier::Write);
  QSocketNotifier readNotifier(pair.near, QSocketNotifier::Read);
  QObject::connect(&writeNotifier, &QSocketNotifier::activated, [&] {
    ++writable;
    writeNotifier.setEnabled(false);
  });
  QObject::connect(&readNotifier, &QSocketNotifier::activated, [&] {
    ++readable;
    TcpPair::drain(pair.near);
  });

  runFor(200);
  EXPECT_EQ(writable, 0);
  ASSERT_TRUE(TcpPair::send(pair.far, "from the far end"));
  ASSERT_TRUE(runUntil([&] { return readable > 0; }, 30000));
  EXPECT_EQ(writable, 0);

  ASSERT_TRUE(runUntil(
      [&] {
        TcpPair::drain(pair.far);
        return writable > 0;
      },
      30000));
  EXPECT_EQ(writable, 1);
  writeNotifier.setEnabled(true);
  ASSERT_TRUE(runUntil([&] { return writable == 2; }, 30000));
  runFor(50);
  EXPECT_EQ(writable, 2);
}

// Two sockets ready in the same pass, each slot silencing the other
// notifier: the silenced one is not delivered afterwards, whether it was
// disabled or deleted.
TEST(EpollEventDispatcherSockets, NotifierSilencedInsideAnothersActivationIsNotDelivered) {
  struct Case {
    const char* name;
    bool deleteIt;
  };
  for (const Case& c : {Case{"disabled", false}, Case{"deleted", true}}) {
    SCOPED_TRACE(c.name);
    TcpPair first;
    TcpPair second;
    ASSERT_TRUE(first.open() && second.open());
    std::array<std::unique_ptr<QSocketNotifier>, 2> notifiers{
        std::make_unique<QSocketNotifier>(first.near, QSocketNotifier::Read),
        std::make_unique<QSocketNotifier>(second.near, QSocketNotifier::Read)};
    std::array<int, 2> fired{};
    for (std::size_t i = 0; i < 2; ++i) {
      QObject::connect(notifiers[i].get(), &QSocketNotifier::activated, [&, i](QSocketDescriptor socket) {
        ++fired[i];
        TcpPair::drain(static_cast<int>(socket));
        auto& other = notifiers[1 - i];
        if (!other) return;
        if (c.deleteIt) {
          other.reset();
        } else {
          other->setEnabled(false);
        }
      });
    }
    ASSERT_TRUE(TcpPair::send(first.far, "one") && TcpPair::send(second.far, "two"));
    // Both have arrived before the loop looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(runUntil([&] { return fired[0] + fired[1] > 0; }, 30000));
    runFor(100);
    EXPECT_EQ(fired[0] + fired[1], 1);
  }
}

// A socket number closed and handed out again is watched as the new socket.
TEST(EpollEventDispatcherSockets, ReusedSocketNumberIsWatchedAfresh) {
  int number = -1;
  {
    TcpPair old;
    ASSERT_TRUE(old.open());
    QSocketNotifier notifier(old.near, QSocketNotifier::Read);
    ASSERT_TRUE(TcpPair::send(old.far, "old"));
    bool fired = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
      fired = true;
      TcpPair::drain(old.near);
    });
    ASSERT_TRUE(runUntil([&] { return fired; }, 30000));
    number = old.near;
  }
  TcpPair fresh;
  ASSERT_TRUE(fresh.open());
  QSocketNotifier notifier(fresh.near, QSocketNotifier::Read);
  bool fired = false;
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    fired = true;
    TcpPair::drain(fresh.near);
  });
  ASSERT_TRUE(TcpPair::send(fresh.far, "new"));
  EXPECT_TRUE(runUntil([&] { return fired; }, 30000)) << "socket " << fresh.near << ", before " << number;
}

// --- Timers ----------------------------------------------------------------

TEST(EpollEventDispatcherTimers, EveryTypeFiresRepeatingAndSingleShot) {
  struct Case {
    const char* name;
    Qt::TimerType type;
    int intervalMs;
    int repeats;
  };
  const Case cases[] = {
      {"precise", Qt::PreciseTimer, 5, 20},
      {"coarse, timed precisely", Qt::CoarseTimer, 10, 20},
      {"coarse", Qt::CoarseTimer, 33, 10},
      {"very coarse", Qt::VeryCoarseTimer, 1000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTimer repeating;
    repeating.setTimerType(c.type);
    int repeated = 0;
    QObject::connect(&repeating, &QTimer::timeout, [&] { ++repeated; });
    QTimer single;
    single.setTimerType(c.type);
    single.setSingleShot(true);
    int once = 0;
    QObject::connect(&single, &QTimer::timeout, [&] { ++once; });
    repeating.start(c.intervalMs);
    single.start(c.intervalMs);
    EXPECT_TRUE(runUntil([&] { return repeated >= c.repeats; }, 30000)) << repeated << " fires";
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(single.isActive());
  }
}

TEST(EpollEventDispatcherTimers, SingleShotsFireInTheOrderTheyAreDue) {
  std::vector<int> order;
  for (const int ms : {60, 20, 100, 40}) QTimer::singleShot(ms, [&order, ms] { order.push_back(ms); });
  ASSERT_TRUE(runUntil([&] { return order.size() == 4; }, 30000));
  EXPECT_EQ(order, (std::vector<int>{20, 40, 60, 100}));
}

// Both timers come due before the loop looks, so both are in one pass; the
// second must not fire after the first's slot stopped or deleted it.
TEST(EpollEventDispatcherTimers, TimerStoppedFromAnotherTimersSlotDoesNotFire) {
  struct Case {
    const char* name;
    bool deleteIt;
  };
  for (const Case& c : {Case{"stopped", false}, Case{"deleted", true}}) {
    SCOPED_TRACE(c.name);
    QTimer first;
    auto second = std::make_unique<QTimer>();
    int firstFired = 0;
    int secondFired = 0;
    for (QTimer* timer : {&first, second.get()}) {
      timer->setTimerType(Qt::PreciseTimer);
      timer->setSingleShot(true);
    }
    QObject::connect(&first, &QTimer::timeout, [&] {
      ++firstFired;
      if (c.deleteIt) {
        second.reset();
      } else {
        second->stop();
      }
    });
    QObject::connect(second.get(), &QTimer::timeout, [&] { ++secondFired; });
    first.start(5);
    second->start(5);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(runUntil([&] { return firstFired > 0; }, 30000));
    runFor(50);
    EXPECT_EQ(firstFired, 1);
    EXPECT_EQ(secondFired, 0);
  }
}

TEST(EpollEventDispatcherTimers, ReportsAndForgetsRegisteredTimers) {
  QObject owner;
  const int precise = owner.startTimer(5000, Qt::PreciseTimer);
  const int coarse = owner.startTimer(60000, Qt::CoarseTimer);
  const auto infos = dispatcher().registeredTimers(&owner);
  ASSERT_EQ(infos.size(), 2);
  for (const auto& info : infos) {
    if (info.timerId == precise) {
      EXPECT_EQ(info.interval, 5000);
      EXPECT_EQ(info.timerType, Qt::PreciseTimer);
    } else {
      EXPECT_EQ(info.timerId, coarse);
      EXPECT_EQ(info.interval, 60000);
    }
  }
  const int left = dispatcher().remainingTime(precise);
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 5000);

  owner.killTimer(precise);
  EXPECT_EQ(dispatcher().remainingTime(precise), -1);
  EXPECT_EQ(dispatcher().registeredTimers(&owner).size(), 1);
  EXPECT_TRUE(dispatcher().unregisterTimers(&owner));
  EXPECT_TRUE(dispatcher().registeredTimers(&owner).isEmpty());
  EXPECT_FALSE(dispatcher().unregisterTimers(&owner));
}

// --- Posted events, wake-ups, loops -----------------------------------------

TEST(EpollEventDispatcherLoops, PostedEventsAndDeleteLaterAreDelivered) {
  struct Receiver : QObject {
    int got = 0;
    bool event(QEvent* event) override {
      if (event->type() != QEvent::User) return QObject::event(event);
      ++got;
      return true;
    }
  } receiver;
  for (int i = 0; i < 3; ++i) QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));

  QEventLoop loop;
  bool destroyed = false;
  bool timedOut = false;
  auto* doomed = new QObject;
  QObject::connect(doomed, &QObject::destroyed, [&] {
    destroyed = true;
    loop.quit();
  });
  doomed->deleteLater();
  QTimer::singleShot(30000, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  loop.exec();
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(receiver.got, 3);
}

// Work that always asks for another pass at once (a chain of zero-delay
// single shots, a zero-interval timer) still lets a socket through.
TEST(EpollEventDispatcherLoops, ZeroDelayWorkDoesNotStarveSockets) {
  struct Case {
    const char* name;
    bool chain;
  };
  for (const Case& c : {Case{"singleShot(0) chain", true}, Case{"zero-interval timer", false}}) {
    SCOPED_TRACE(c.name);
    TcpPair pair;
    ASSERT_TRUE(pair.open());
    QObject context;
    int spins = 0;
    std::function<void()> spin = [&] {
      ++spins;
      QTimer::singleShot(0, &context, spin);
    };
    QTimer zero;
    QObject::connect(&zero, &QTimer::timeout, [&] { ++spins; });
    if (c.chain) {
      QTimer::singleShot(0, &context, spin);
    } else {
      zero.start(0);
    }
    ASSERT_TRUE(runUntil([&] { return spins > 100; }, 30000));

    bool readable = false;
    QSocketNotifier notifier(pair.near, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
      readable = true;
      TcpPair::drain(pair.near);
    });
    ASSERT_TRUE(TcpPair::send(pair.far, "through"));
    EXPECT_TRUE(runUntil([&] { return readable; }, 30000));
  }
}

// Threads posting to the main thread wake its wait, every time: a lost
// wake-up leaves the loop asleep until the fallback timer.
TEST(EpollEventDispatcherLoops, OtherThreadsWakeTheWait) {
  QObject target;
  QEventLoop loop;
  constexpr int threads = 4;
  constexpr int postsEach = 500;
  int arrived = 0;
  bool timedOut = false;
  QTimer::singleShot(60000, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < postsEach; ++i) {
        QMetaObject::invokeMethod(
            &target,
            [&] {
              if (++arrived == threads * postsEach) loop.quit();
            },
            Qt::QueuedConnection);
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  loop.exec();
  for (auto& poster : posters) poster.join();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(arrived, threads * postsEach);

  // A bare wake-up or interrupt, with nothing posted, ends a waiting pass.
  for (const bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "interrupt" : "wakeUp");
    std::atomic<bool> returned = false;
    bool fallback = false;
    QTimer::singleShot(60000, &target, [&] { fallback = true; });
    std::thread waker([&] {
      while (!returned.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (interrupt) {
          dispatcher().interrupt();
        } else {
          dispatcher().wakeUp();
        }
      }
    });
    dispatcher().processEvents(QEventLoop::WaitForMoreEvents);
    returned = true;
    waker.join();
    EXPECT_FALSE(fallback);
  }
}

// A caller that runs passes until a queued call has run gets each pass back
// once it has delivered posted events, however its wake-up came: it is not
// kept waiting for the only other source, a timer 30 s away.
TEST(EpollEventDispatcherLoops, APassThatDeliversPostedEventsDoesNotWait) {
  enum class Poster { otherThreadWhileWaiting, handlerOfAPostedEvent };
  for (const Poster poster : {Poster::otherThreadWhileWaiting, Poster::handlerOfAPostedEvent}) {
    SCOPED_TRACE(poster == Poster::otherThreadWhileWaiting ? "another thread, while the loop waits"
                                                           : "the handler of a posted event");
    QObject target;
    bool ran = false;
    bool fallback = false;
    QTimer::singleShot(30000, &target, [&] { fallback = true; });
    const auto setRan = [&] { ran = true; };

    // The thread posts once the loop is about to wait, so that the wait,
    // not the pass after it, takes the wake-up.
    std::atomic<bool> waiting = false;
    const auto toBlock =
        QObject::connect(&dispatcher(), &QAbstractEventDispatcher::aboutToBlock, [&] { waiting = true; });
    std::thread thread;
    if (poster == Poster::otherThreadWhileWaiting) {
      thread = std::thread([&] {
        while (!waiting.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QMetaObject::invokeMethod(&target, setRan, Qt::QueuedConnection);
      });
    } else {
      QMetaObject::invokeMethod(
          &target, [&] { QMetaObject::invokeMethod(&target, setRan, Qt::QueuedConnection); }, Qt::QueuedConnection);
    }
    while (!ran && !fallback) dispatcher().processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(toBlock);
    if (thread.joinable()) thread.join();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(fallback);
  }
}

// A timer's slot runs a nested loop, which delivers sockets and other
// timers but not the running timer again; afterwards the outer loop goes on.
TEST(EpollEventDispatcherLoops, NestedLoopInsideASlot) {
  TcpPair pair;
  ASSERT_TRUE(pair.open());
  QSocketNotifier notifier(pair.near, QSocketNotifier::Read);
  bool readable = false;
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    readable = true;
    TcpPair::drain(pair.near);
  });
  QTimer other;
  int otherFired = 0;
  QObject::connect(&other, &QTimer::timeout, [&] { ++otherFired; });

  QTimer outer;
  int outerFired = 0;
  int outerFiredInside = -1;
  bool nestedTimedOut = false;
  QObject::connect(&outer, &QTimer::timeout, [&] {
    if (++outerFired > 1) return;
    QEventLoop nested;
    QTimer quitter;
    QObject::connect(&quitter, &QTimer::timeout, [&] {
      if (readable && otherFired >= 3) nested.quit();
    });
    quitter.start(5);
    QTimer::singleShot(30000, &nested, [&] {
      nestedTimedOut = true;
      nested.quit();
    });
    other.start(5);
    TcpPair::send(pair.far, "inside");
    nested.exec();
    outerFiredInside = outerFired;
  });
  outer.start(5);
  ASSERT_TRUE(runUntil([&] { return outerFired >= 3; }, 60000));
  EXPECT_FALSE(nestedTimedOut);
  EXPECT_EQ(outerFiredInside, 1);
}

// A pass that excludes sockets or timers leaves them for a later pass.
TEST(EpollEventDispatcherLoops, ExcludedSourcesWaitForALaterPass) {
  TcpPair pair;
  ASSERT_TRUE(pair.open());
  QSocketNotifier notifier(pair.near, QSocketNotifier::Read);
  int readable = 0;
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    ++readable;
    TcpPair::drain(pair.near);
  });
  QTimer timer;
  timer.setSingleShot(true);
  int fired = 0;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
  timer.start(1);
  ASSERT_TRUE(TcpPair::send(pair.far, "later"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  for (int i = 0; i < 5; ++i)
    dispatcher().processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
  EXPECT_EQ(readable, 0);
  EXPECT_EQ(fired, 0);
  dispatcher().processEvents(QEventLoop::ExcludeSocketNotifiers);
  EXPECT_EQ(readable, 0);
  EXPECT_EQ(fired, 1);
  EXPECT_TRUE(runUntil([&] { return readable == 1; }, 30000));
}

TEST(EpollEventDispatcherLoops, SignalsAroundTheWait) {
  int blocked = 0;
  int woke = 0;
  const auto toBlock = QObject::connect(&dispatcher(), &QAbstractEventDispatcher::aboutToBlock, [&] { ++blocked; });
  const auto toWake = QObject::connect(&dispatcher(), &QAbstractEventDispatcher::awake, [&] { ++woke; });
  QEventLoop loop;
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
  QObject::disconnect(toBlock);
  QObject::disconnect(toWake);
  EXPECT_GT(blocked, 0);
  EXPECT_GT(woke, 0);
}

}  // namespace
}  // namespace tolvex::net
