// The epoll event loop's own test program: a program has one application and
// one loop, so these tests cannot share the transports' program, which runs
// on Qt's own loop.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "net/transport/epoll_event_dispatcher.h"

int main(int argc, char** argv) {
  QCoreApplication::setEventDispatcher(new tolvex::net::EpollEventDispatcher);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
