/*
 * Checks the store that keeps each saved world as one JSON file, named by its id, in a single
 * folder. The tests run against a real folder inside a Sandbox, writing files through the store or
 * by hand and then reading back the listing, the loaded save or the directory tree. Listing is
 * lenient, leaving out what it cannot read, while loading, saving and deleting throw. Files
 * written by hand need the folder to exist, so those tests first save or list something, which
 * creates it. The last tests change environment variables, and a scope object puts them back.
 */
#include "game/core/save_slots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "game/core/bridge_fixture.h"
#include "game/core/game_save.h"
#include "json/json.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;

// A sandbox of the running test's own, removed after the test; the store's
// folder is nested inside it, so that anything written beside the folder
// shows up in the sandbox.
class Sandbox {
 public:
  // The path is built from the test's name and the process id, so separate processes do not share
  // a folder, and leftovers under the same name are cleared first. Within one test each Sandbox
  // has the same path, so one has to be gone before the next is made; the loops below do this by
  // declaring it inside the body.
  Sandbox() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ =
        fs::temp_directory_path() / ("tolvex_slots_" + std::string(test->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~Sandbox() {
    // The overload taking an error code does not report failure by throwing, which would end the
    // program if it escaped a destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }
  // Just the path: the constructor makes the root alone, so that the tests can see the store
  // create the rest.
  fs::path saves() const { return root_ / "data" / "TolvexHost" / "saves"; }

  // Every path below the root, relative to it, sorted.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      out.push_back(fs::relative(entry.path(), root_).string());
    }
    // Directory iteration has no set order, so the list is sorted to be comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path root_;
};

void writeText(const fs::path& file, const std::string& text) {
  // Opening a stream creates the file but no folders, so the parent has to exist already. An
  // existing file is emptied first.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

json::Date at(double secondsSince1970) { return json::Date{secondsSince1970}; }

// A real world's save under the given id and name; dates are whole seconds,
// as files keep them.
GameSave sampleSave(const std::string& id, const std::string& name, json::Date lastSavedAt = at(1'800'000'000)) {
  // The world is built once, on the first call, and each call returns a changed copy of its save.
  // Building one is needless work when just the header differs between tests.
  static const GameSave base = [] {
    auto bridge = testing::newWorld(CharacterTemplate::ranger, 11, "Slotland");
    return bridge->createSave();
  }();
  GameSave save = base;
  save.metadata.id = id;
  save.metadata.name = name;
  save.metadata.createdAt = at(1'700'000'000);
  save.metadata.lastSavedAt = lastSavedAt;
  return save;
}

// Two saves are compared through their whole JSON text, which covers the world as well as the
// header.
std::string documentOf(const GameSave& save) { return json::dump(encodeGameSaveValue(save, json::DateStyle::iso8601)); }

std::vector<std::string> idsOf(const std::vector<SaveMetadata>& saves) {
  std::vector<std::string> out;
  for (const auto& s : saves) out.push_back(s.id);
  return out;
}

// The text of a save file whose header is `metadata` (JSON text) and whose
// other members are `rest` (members text, may be empty).
std::string fileWithHeader(const std::string& metadata, const std::string& rest = "") {
  // The other members go before the header, so a reader has to get past them to find it. For
  // example, the header {} with the rest "a":1 gives {"a":1,"metadata":{}}.
  return "{" + rest + (rest.empty() ? "" : ",") + "\"metadata\":" + metadata + "}";
}

std::string headerOf(const GameSave& save) {
  // While this object lives, dates are encoded as ISO 8601 text, as in the files. Without it they
  // come out as numbers, which the listing test uses for its row about a date that is a number.
  const json::DateStyleScope scope(json::DateStyle::iso8601);
  return json::encodeText(save.metadata);
}

TEST(SaveSlots, ASavedWorldListsWithItsHeaderAndLoadsAsItWasSaved) {
  Sandbox box;
  const SaveManager slots(box.saves());
  const GameSave save = sampleSave("world-1", "Slotland");

  slots.save(save);

  // Comparing the full tree also shows any working file left behind in the folder or beside it.
  EXPECT_EQ(box.tree(), (std::vector<std::string>{"data", "data/TolvexHost", "data/TolvexHost/saves",
                                                  "data/TolvexHost/saves/world-1.json"}));
  // Dates as ISO-8601 text in the file.
  EXPECT_NE(readText(box.saves() / "world-1.json").find("\"lastSavedAt\":\"2027-01-15T08:00:00Z\""), std::string::npos);

  const auto listed = slots.listSaves();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], save.metadata);

  EXPECT_EQ(documentOf(slots.load("world-1")), documentOf(save));
}

TEST(SaveSlots, SavingAWorldAgainReplacesItsFile) {
  Sandbox box;
  const SaveManager slots(box.saves());
  slots.save(sampleSave("w", "First"));
  const GameSave second = sampleSave("w", "Second", at(1'800'000'060));
  slots.save(second);

  EXPECT_EQ(box.tree(), (std::vector<std::string>{"data", "data/TolvexHost", "data/TolvexHost/saves",
                                                  "data/TolvexHost/saves/w.json"}));
  EXPECT_EQ(documentOf(slots.load("w")), documentOf(second));
}

TEST(SaveSlots, AFailedSaveLeavesTheEarlierFileAsItWas) {
  Sandbox box;
  const SaveManager slots(box.saves());
  slots.save(sampleSave("w", "Kept"));
  const std::string before = readText(box.saves() / "w.json");

  GameSave bad = sampleSave("w", "Lost");
  // JSON has no form for NaN, so encoding fails partway through the save. The error has to come
  // before the earlier file is touched.
  bad.metadata.playTime = std::nan("");
  EXPECT_THROW(slots.save(bad), json::EncodeError);

  EXPECT_EQ(readText(box.saves() / "w.json"), before);
  // Counts the folder's entries: the kept file alone, with no half-written one next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(box.saves()), fs::directory_iterator()), 1);
}

TEST(SaveSlots, ListingPutsTheLatestFirstAndKeepsEqualTimesInNameOrder) {
  Sandbox box;
  const SaveManager slots(box.saves());
  // Saved in an order that is neither the expected one nor that of the names. The world saved 60
  // seconds later comes first, and the three with equal times follow as a, b, d.
  slots.save(sampleSave("b-early", "B", at(1'800'000'000)));
  slots.save(sampleSave("c-late", "C", at(1'800'000'060)));
  slots.save(sampleSave("a-early", "A", at(1'800'000'000)));
  slots.save(sampleSave("d-early", "D", at(1'800'000'000)));

  EXPECT_EQ(idsOf(slots.listSaves()), (std::vector<std::string>{"c-late", "a-early", "b-early", "d-early"}));
}

// Each case puts one more file beside a valid save "good"; the listing shows
// "good" and, when `listed`, the other one.
TEST(SaveSlots, ListingLeavesOutWhatDoesNotReadAsAHeader) {
  const GameSave other = sampleSave("other", "Other");
  const std::string header = headerOf(other);
  std::string hugeName = header;
  // The search includes the quotes and the capital letter, so it finds the name and not the id
  // "other"; 7 is the length of that quoted text. The new name is 70 * 1024 = 71,680 characters
  // long.
  hugeName.replace(hugeName.find("\"Other\""), 7, "\"" + std::string(70 * 1024, 'n') + "\"");

  struct Case {
    const char* what;
    std::string file;
    std::string text;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"a whole save under another extension", "other.txt", documentOf(other), false},
      {"a whole save named only by its extension", ".json", documentOf(other), false},
      {"broken content", "other.json", "{\"metadata\": {\"id\": ", false},
      {"empty file", "other.json", "", false},
      {"not an object", "other.json", "[" + header + "]", false},
      {"no header", "other.json", "{\"world\":{}}", false},
      {"null header", "other.json", "{\"metadata\":null}", false},
      {"header missing a required field", "other.json", "{\"metadata\":{\"id\":\"other\"}}", false},
      {"header with a date that is a number", "other.json", fileWithHeader(json::encodeText(other.metadata)), false},
      {"header too large to keep", "other.json", fileWithHeader(hugeName), false},
      {"well-formed brackets but not JSON elsewhere", "other.json", fileWithHeader(header, "\"world\":[nope]"), false},
      // Nothing recurses over the rest of the file, so nesting there is
      // harmless.
      {"deep nesting beside the header", "other.json",
       fileWithHeader(header, "\"world\":" + std::string(1'000'000, '[') + std::string(1'000'000, ']')), true},
      {"deep nesting in the header", "other.json",
       fileWithHeader(std::string(1'000'000, '[') + std::string(1'000'000, ']')), false},
      {"extra keys that would not decode as a saved game", "other.json",
       fileWithHeader(header, "\"bridge\":7,\"world\":\"x\""), true},
      {"just the header", "other.json", fileWithHeader(header), true},
      {"header under an escaped name", "other.json", "{\"meta\\u0064ata\":" + header + "}", true},
      {"repeated header, the last one good", "other.json", "{\"metadata\":{\"id\":7},\"metadata\":" + header + "}",
       true},
      {"repeated header, the last one bad", "other.json", "{\"metadata\":" + header + ",\"metadata\":{\"id\":7}}",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sandbox for each case, so that a file from one row cannot appear in the listing of the
    // next.
    Sandbox box;
    const SaveManager slots(box.saves());
    // Saved with a later time than the other world's 1'800'000'000, which puts "good" first in the
    // expected list. Saving also creates the folder that writeText needs.
    slots.save(sampleSave("good", "Good", at(1'900'000'000)));
    writeText(box.saves() / c.file, c.text);

    const auto expected = c.listed ? std::vector<std::string>{"good", "other"} : std::vector<std::string>{"good"};
    EXPECT_EQ(idsOf(slots.listSaves()), expected);
  }
}

TEST(SaveSlots, ListingSkipsFoldersAndPipesNamedLikeSaves) {
  Sandbox box;
  const SaveManager slots(box.saves());
  slots.save(sampleSave("good", "Good"));
  fs::create_directories(box.saves() / "folder.json");
  // Reading a pipe with no writer would wait for ever.
  ASSERT_EQ(::mkfifo((box.saves() / "pipe.json").c_str(), 0600), 0);

  EXPECT_EQ(idsOf(slots.listSaves()), (std::vector<std::string>{"good"}));
  // Loading by name meets the same entries as listing does, and has to refuse them by their kind,
  // without opening the pipe and waiting on it.
  EXPECT_THROW(slots.load("pipe"), SaveSlotError);
  EXPECT_THROW(slots.load("folder"), SaveSlotError);
}

// A file over the size of a saved game is refused before any of it is read;
// the file is sparse, so it takes no room on the disk.
TEST(SaveSlots, AFileLargerThanASavedGameMayBeIsNeitherListedNorLoaded) {
  Sandbox box;
  const SaveManager slots(box.saves());
  slots.save(sampleSave("good", "Good"));
  // Starts from a file whose header would be listed. Growing it to one byte over the limit then
  // fills the remainder with zero bytes.
  writeText(box.saves() / "huge.json", fileWithHeader(headerOf(sampleSave("huge", "Huge"))));
  fs::resize_file(box.saves() / "huge.json", maxSavedGameBytes + 1);

  EXPECT_EQ(idsOf(slots.listSaves()), (std::vector<std::string>{"good"}));
  // Too large a file counts as content that does not decode, so the error differs from the one for
  // a folder or a pipe.
  EXPECT_THROW(slots.load("huge"), json::DecodeError);
}

TEST(SaveSlots, TheFolderIsMadeWhenNeededAndAnUnusableOneListsNothing) {
  Sandbox box;
  const SaveManager slots(box.saves());
  // Listing creates the missing folder, as the next line checks. Several tests below call it for
  // that effect alone.
  EXPECT_TRUE(slots.listSaves().empty());
  EXPECT_TRUE(fs::is_directory(box.saves()));

  // A plain file where the folder should be.
  writeText(box.root() / "blocked", "x");
  const SaveManager blocked(box.root() / "blocked");
  // The same obstacle is met in two ways: listing reports no saves, but saving has to throw, or
  // the player would believe the world had been kept.
  EXPECT_TRUE(blocked.listSaves().empty());
  EXPECT_THROW(blocked.save(sampleSave("w", "W")), SaveFileError);
}

TEST(SaveSlots, DeletingRemovesTheFileAndAMissingSaveIsAnError) {
  Sandbox box;
  const SaveManager slots(box.saves());
  slots.save(sampleSave("keep", "Keep"));
  slots.save(sampleSave("gone", "Gone"));

  slots.deleteSave("gone");
  EXPECT_FALSE(fs::exists(box.saves() / "gone.json"));
  EXPECT_EQ(idsOf(slots.listSaves()), (std::vector<std::string>{"keep"}));

  try {
    // Caught by hand rather than with EXPECT_THROW so that the error code can be looked at.
    // ADD_FAILURE is reached just when nothing was thrown.
    slots.deleteSave("gone");
    ADD_FAILURE() << "deleting a missing save did not fail";
  } catch (const SaveSlotError& e) {
    // Comparing two error codes compares their categories as well as their numbers, so the store
    // has to report ENOENT in the generic category.
    EXPECT_EQ(e.code(), std::error_code(ENOENT, std::generic_category()));
  }
  try {
    slots.load("gone");
    ADD_FAILURE() << "loading a missing save did not fail";
  } catch (const SaveSlotError& e) {
    EXPECT_EQ(e.code(), std::error_code(ENOENT, std::generic_category()));
  }
}

TEST(SaveSlots, LoadingAFileThatDoesNotDecodeFails) {
  Sandbox box;
  const SaveManager slots(box.saves());
  slots.listSaves();
  const GameSave save = sampleSave("w", "W");
  // The second row is a file that the listing would show, since its header is good, yet it holds
  // no world to load. The third is a complete save whose dates are numbers, and the loader takes
  // ISO 8601 text alone.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{"},
      {"only the header", fileWithHeader(headerOf(save))},
      {"dates as numbers", json::dump(encodeGameSaveValue(save, json::DateStyle::referenceSeconds))},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    writeText(box.saves() / "w.json", text);
    EXPECT_THROW(slots.load("w"), json::DecodeError);
  }
}

TEST(SaveSlots, IDsThatAreNotPlainNamesAreRefusedAndNothingIsWritten) {
  struct Case {
    std::string id;
    bool plain;
  };
  // A dot may end an id or stand inside it but not begin it, which rules out "." and ".." as well
  // as hidden files. The length limit is inclusive. The id with a zero byte is built with an
  // explicit length of 3; without it the string would stop at "a", which is a plain name.
  const std::vector<Case> cases = {
      {"a", true},
      {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", true},
      {"world_2.v3", true},
      {"trailing.", true},
      {std::string(maxSaveIDLength, 'x'), true},
      {std::string(maxSaveIDLength + 1, 'x'), false},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"../x", false},
      {"../../outside", false},
      {"a/b", false},
      {"/abs", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"tab\there", false},
      {"new\nline", false},
      {"space here", false},
      {"caf\xc3\xa9", false},
      {"a:b", false},
  };
  for (const auto& c : cases) {
    // Prints control characters and zero bytes as escapes, so the trace stays readable.
    SCOPED_TRACE(::testing::PrintToString(c.id));
    EXPECT_EQ(isPlainSaveID(c.id), c.plain);
    // Plain ids need just the check above; the steps below are for ids that must be refused.
    if (c.plain) continue;

    Sandbox box;
    const SaveManager slots(box.saves());
    slots.listSaves();
    // Taken after listing has made the folder, so that its creation does not count as a change.
    // The tree covers the whole sandbox and would show a file written above the saves folder too.
    const auto before = box.tree();
    EXPECT_THROW(slots.save(sampleSave(c.id, "Hostile")), SaveSlotError);
    EXPECT_THROW(slots.load(c.id), SaveSlotError);
    EXPECT_THROW(slots.deleteSave(c.id), SaveSlotError);
    EXPECT_EQ(box.tree(), before);
  }
}

TEST(SaveSlots, DeletingWithAHostileIDLeavesFilesOutsideTheFolderAlone) {
  Sandbox box;
  const SaveManager slots(box.saves());
  slots.listSaves();
  // Placed exactly where "../victim" would lead from the saves folder once ".json" is added, so
  // following the id would hit it.
  writeText(box.saves().parent_path() / "victim.json", "keep me");
  EXPECT_THROW(slots.deleteSave("../victim"), SaveSlotError);
  EXPECT_THROW(slots.load("../victim"), SaveSlotError);
  EXPECT_EQ(readText(box.saves().parent_path() / "victim.json"), "keep me");
}

// Sets or unsets environment variables for one scope and puts back what was
// there.
class EnvironmentScope {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    const char* was = std::getenv(name);
    // The old value is copied, because the text getenv points to may change once the variable is
    // set. The name is kept as a bare pointer and has to outlive this object; the callers pass
    // literals.
    saved_.push_back({name, was ? std::optional<std::string>(was) : std::nullopt});
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentScope() {
    // Undone in reverse, so that a variable set twice ends with its first value: after A to B to
    // C, the steps put back B and then A.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(SaveSlots, TheDefaultFolderFollowsTheXDGDataHome) {
  // Compared before the loop changes any variable, so both sides are worked out from the same
  // environment.
  EXPECT_EQ(SaveManager::shared().folder(), defaultSavesFolder());

  struct Case {
    const char* what;
    std::optional<std::string> xdgDataHome;
    std::optional<std::string> home;
    std::string folder;
  };
  // An empty or relative data home is treated as unset and gives way to .local/share under the
  // home folder. The home has to be absolute as well; when neither can be used, the result is an
  // empty path.
  const std::vector<Case> cases = {
      {"data home set", "/srv/data", "/home/ada", "/srv/data/TolvexHost/saves"},
      {"data home with a trailing slash", "/srv/data/", "/home/ada", "/srv/data/TolvexHost/saves"},
      {"data home unset", std::nullopt, "/home/ada", "/home/ada/.local/share/TolvexHost/saves"},
      {"data home empty", "", "/home/ada", "/home/ada/.local/share/TolvexHost/saves"},
      {"data home relative", "data", "/home/ada", "/home/ada/.local/share/TolvexHost/saves"},
      {"data home set, home unset", "/srv/data", std::nullopt, "/srv/data/TolvexHost/saves"},
      {"neither set", std::nullopt, std::nullopt, ""},
      {"home relative", std::nullopt, "ada", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnvironmentScope env;
    env.set("XDG_DATA_HOME", c.xdgDataHome);
    env.set("HOME", c.home);
    // Both sides are normalised, so a mere difference in spelling, such as a doubled slash, does
    // not fail the row.
    EXPECT_EQ(defaultSavesFolder().lexically_normal(), fs::path(c.folder).lexically_normal());
  }
}

TEST(SaveSlots, AStoreWithoutAFolderListsNothingAndWritesNothing) {
  // An empty path is what the default folder gives when neither variable can be used. The id "w"
  // is plain, so the refusals below come from the missing folder. They are SaveSlotError, unlike
  // the SaveFileError for a folder that is blocked.
  const SaveManager slots{fs::path()};
  EXPECT_TRUE(slots.listSaves().empty());
  EXPECT_THROW(slots.save(sampleSave("w", "W")), SaveSlotError);
  EXPECT_THROW(slots.load("w"), SaveSlotError);
  EXPECT_THROW(slots.deleteSave("w"), SaveSlotError);
}

}  // namespace
}  // namespace tolvex
