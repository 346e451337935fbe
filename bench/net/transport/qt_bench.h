// Running Qt's event loop inside a benchmark program, whose main is Google
// Benchmark's.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

namespace tolvex::bench {

// Sockets need the application object; the first benchmark to run makes it.
inline void ensureApplication() {
  static int argc = 1;
  static char name[] = "bench_transport";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

inline void runUntil(const auto& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace tolvex::bench
