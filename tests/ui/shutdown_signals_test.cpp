#include "ui/shutdown_signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <vector>

#include "net/transport/event_loop.h"

namespace tolvex::ui {
namespace {

using net::testing::runFor;
using net::testing::runUntil;

bool hasDefaultHandler(int signal) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_DFL;
}

TEST(ShutdownSignals, EachSignalReachesTheEventLoopInOrder) {
  struct Case {
    const char* name;
    std::vector<int> raised;
  };
  const Case cases[] = {
      {"SIGTERM", {SIGTERM}},
      {"SIGINT", {SIGINT}},
      {"several before the loop runs", {SIGINT, SIGTERM, SIGINT}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> heard;
    const ShutdownSignals signals([&heard](int signal) { heard.push_back(signal); });
    for (const int signal : c.raised) ASSERT_EQ(std::raise(signal), 0);
    // The handler itself only writes to the pipe: nothing is heard until the
    // event loop turns.
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(runUntil([&] { return heard.size() >= c.raised.size(); }, 2000));
    runFor(20);
    EXPECT_EQ(heard, c.raised);
  }
}

TEST(ShutdownSignals, TheDefaultsComeBackAndOnlyOneInstanceHandlesThem) {
  {
    const ShutdownSignals first([](int) {});
    EXPECT_FALSE(hasDefaultHandler(SIGTERM));
    EXPECT_FALSE(hasDefaultHandler(SIGINT));
    EXPECT_THROW(ShutdownSignals([](int) {}), std::runtime_error);
    // The refused second one must not have taken the first one's handlers.
    EXPECT_FALSE(hasDefaultHandler(SIGTERM));
  }
  EXPECT_TRUE(hasDefaultHandler(SIGTERM));
  EXPECT_TRUE(hasDefaultHandler(SIGINT));

  // And a new one can be made once the old one is gone.
  std::vector<int> heard;
  const ShutdownSignals again([&heard](int signal) { heard.push_back(signal); });
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_TRUE(runUntil([&] { return !heard.empty(); }, 2000));
}

}  // namespace
}  // namespace tolvex::ui
