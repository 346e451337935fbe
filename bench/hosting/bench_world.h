// The world a hosting measurement hosts, in a data folder of the run's own,
// on the shipped content, and the event-loop waits it is driven by.
#pragma once

#include <stdlib.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "bench_folders.h"
#include "content/art.h"
#include "hosting/world_library.h"

namespace tolvex::bench {

// Set as XDG_DATA_HOME while it lives, so that the benchmark never touches
// the user's worlds.
class DataFolder {
 public:
  DataFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tolvex_bench_hosting_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "The benchmark's data folder couldn't be made");
    }
    root_ = pattern;
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~DataFolder() {
    if (old_) {
      ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_;
};

// Made the way the library makes a new world, the same on every call.
inline std::filesystem::path makeWorld() {
  hosting::WorldLibrary::contentFolder = tolvex::bench::shippedContent();
  ArtThemeDefinition::useContentFolder(tolvex::bench::shippedContent());
  return hosting::WorldLibrary().create("Isle", WorldPace::standard, GameMode::standard, DeathRule::keep, 11);
}

inline void runFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until `done` or the time is up; whether `done` came.
inline bool runUntil(const std::function<bool()>& done, double withinSeconds) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(20);
  QTimer::singleShot(static_cast<int>(withinSeconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

}  // namespace tolvex::bench
