// The process-wide art theme: read once, from the content folder, at its
// first use; any fault gives the empty theme and one console line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "content/art.h"
#include "test_folders.h"

namespace tolvex {
namespace {

// Looks pictures up through a theme that the whole process shares, so each test has to start from
// a theme not yet read. The fixture resets it and points it at a temporary folder of the test's
// own; the test then puts a theme.json there, or none, before its first lookup, because that
// lookup reads the file and keeps the result. Console capture around the lookups shows whether
// that one read complained.
constexpr const char* missingLine = "[Content] theme.json missing or invalid\n";

class ArtThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tolvex_theme_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    // A theme that was already read goes on answering whatever folder is set afterwards, so
    // without this reset a test could see the theme of the one before it.
    ArtThemeDefinition::resetForTesting();
    ArtThemeDefinition::useContentFolder(folder_);
  }
  void TearDown() override {
    ArtThemeDefinition::resetForTesting();
    std::filesystem::remove_all(folder_);
  }
  // The unnamed stream closes at the end of the statement, so the text is on disk before the next
  // lookup; an existing file is overwritten.
  void writeTheme(const std::string& text) { std::ofstream(folder_ / "theme.json") << text; }

  std::filesystem::path folder_;
};

TEST_F(ArtThemeTest, LooksKeysUpInTheThemeReadOnce) {
  writeTheme(R"({"ui": {"place.cave": {"icon": "cave", "tint": "#806040"}},
    "terrain": {"forest": {"icons": ["tree"], "tint": "#00AA00"}}, "credits": ["Someone"], "extra": 1})");
  testing::internal::CaptureStdout();
  EXPECT_EQ(ArtRef::ui("place.cave"), ArtRef("cave", "#806040"));
  // A key the theme lacks gives the placeholder and no console line, which the empty capture at
  // the end confirms.
  EXPECT_EQ(ArtRef::ui("ui.arrow"), ArtRef::unknown());

  // Later changes to the file, or to the folder, do not reach the process.
  writeTheme(R"({"ui": {}, "terrain": {}, "credits": []})");
  ArtThemeDefinition::useContentFolder(folder_ / "elsewhere");
  EXPECT_EQ(ArtRef::ui("place.cave"), ArtRef("cave", "#806040"));
  EXPECT_EQ(ArtThemeDefinition::current().terrain.at("forest").icons.front(), "tree");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(ArtThemeTest, FaultyThemesGiveTheEmptyThemeWithOneLine) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
  };
  // The case without credits holds a complete place.cave, so a reader that kept the good parts
  // would answer with the cave icon and fail the check below.
  const Case cases[] = {
      {"absent", std::nullopt},
      {"without credits", R"({"ui": {"place.cave": {"icon": "cave", "tint": "#806040"}}, "terrain": {}})"},
      {"not JSON", "{ui:"},
      {"an entry without tint", R"({"ui": {"place.cave": {"icon": "cave"}}, "terrain": {}, "credits": []})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a reset in each round, the second case would get the empty theme kept from the first
    // and print no line.
    ArtThemeDefinition::resetForTesting();
    ArtThemeDefinition::useContentFolder(folder_);
    std::filesystem::remove(folder_ / "theme.json");
    if (c.file) writeTheme(*c.file);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ArtRef::ui("place.cave"), ArtRef::unknown());
    EXPECT_EQ(ArtThemeDefinition::current(), ArtThemeDefinition::empty());
    // Two lookups came before this, yet one line is expected: a failed read is kept as well and
    // not tried again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), missingLine);
  }
}

// The shipped theme must hold every key the rules ask for, or those pictures
// would fall back to the placeholder dice.
TEST_F(ArtThemeTest, ShippedThemeHoldsTheKeysTheRulesAskFor) {
  // SetUp has already named the temporary folder, but nothing has been read yet, so the folder can
  // still be changed.
  ArtThemeDefinition::useContentFolder(tolvex::test_folders::shippedContent());
  testing::internal::CaptureStdout();
  const char* keys[] = {"ui.arrow",     "ui.bomb",     "ui.bounty",  "ui.encounter",  "ui.quest",
                        "ui.resurrect", "ui.shrine",   "ui.smoke",   "ui.standing",   "ui.story",
                        "ui.trader",    "ui.treasure", "ui.trophy",  "ui.waystone",   "ui.world",
                        "ui.wreck",     "place.cave",  "place.lair", "place.descend", "building.training"};
  for (const char* key : keys) EXPECT_NE(ArtRef::ui(key), ArtRef::unknown()) << key;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace tolvex
