/*
 * Exercises the check that decides whether a folder holds usable game content. contentProblem()
 * yields one sentence naming the folder when it finds no cards, and no value when the content is
 * fine. The refused folders are built in a scratch tree that the fixture clears around each test,
 * while the accepted one is the shipped content.
 */
#include "ui/content_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "content/content_manager.h"
#include "test_folders.h"

namespace tolvex::ui {
namespace {

namespace fs = std::filesystem;

class ContentCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart; tests within one
    // process share the path, so it is emptied first.
    root_ = fs::temp_directory_path() / ("tolvex_content_check_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(ContentCheck, AFolderWithoutCardsIsRefusedByName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}},
      {"empty", [](const fs::path& folder) { fs::create_directories(folder); }},
      {"a file, not a folder", [](const fs::path& folder) { std::ofstream(folder) << "{}"; }},
      {"card files that do not decode",
       [](const fs::path& folder) {
         // An ofstream creates no directories: without this the writes would fail silently and the
         // case would only repeat "missing".
         fs::create_directories(folder);
         for (const auto name : ContentManager::cardFiles()) {
           std::ofstream(contentFilePath(folder, name)) << "not json";
         }
       }},
      {"card files with no cards",
       [](const fs::path& folder) {
         fs::create_directories(folder);
         for (const auto name : ContentManager::cardFiles()) std::ofstream(contentFilePath(folder, name)) << "[]";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name / "resources";
    // Only the parent is made, so that "missing" really has no folder and the plain file can take
    // the folder's path.
    fs::create_directories(folder.parent_path());
    c.make(folder);
    EXPECT_EQ(contentProblem(folder), "Tolvex Host can't start: no game content in " + folder.string() + ".");
  }
}

TEST_F(ContentCheck, TheShippedContentIsAccepted) {
  EXPECT_EQ(contentProblem(tolvex::test_folders::shippedContent()), std::nullopt);
}

TEST_F(ContentCheck, TheInstalledFolderIsBesideTheRunningExecutable) {
  // Never the source tree's resources/ nor one found further up.
  const auto folder = installedContentFolder();
  // Stops the test here, since the next line dereferences the optional.
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, fs::read_symlink("/proc/self/exe").parent_path() / "resources");
}

}  // namespace
}  // namespace tolvex::ui
