/*
 * Exercises WorldLibrary against real files under a fixture's folders: naming, listing, summaries,
 * host settings, trash, create, import and writing back. A test puts world text or a created world
 * on disk, calls the library, then compares its entries with what the folders hold. Files the test
 * itself changes show up in an existing library after reload, while create, importWorld, add,
 * trash and written bring the list up to date themselves. Hand-written texts from worldText are
 * enough for peek and the listing, but tests that open or import a world start from one that
 * create made, because those paths decode the whole save.
 */
#include "hosting/world_library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/limits.h"
#include "hosting/data_folder.h"
#include "hosting/limits.h"
#include "json/json.h"

namespace tolvex::hosting {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::writeText;

using WorldLibraryTest = testing::DataFolderTest;

// Errors end the loop instead of throwing, so a folder that does not exist gives an empty list.
// The trash test counts on this when it takes a count before anything has been trashed.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified, so names are sorted by byte to compare with literal lists. A
  // space sorts before a dot, which is why "Isle 2.json" comes ahead of "Isle.json" in the
  // expectations below.
  std::sort(names.begin(), names.end());
  return names;
}

// A world file as another program could have written it: the header's
// required keys, `metadataExtra` appended to the header and `bridge` as the
// whole "bridge" member (left out when empty). The component stores are not
// there at all: the listing must never need them.
std::string worldText(const std::string& name, const std::string& lastSaved, const std::string& metadataExtra,
                      const std::string& bridge) {
  // Name, date and extras go in unescaped, so callers must pass text that is already valid inside
  // JSON. No version is written unless metadataExtra brings one, and a world without a version is
  // listed but not loadable.
  std::string text = R"({"metadata":{"id":"x","name":")" + name +
                     R"(","createdAt":"2026-01-02T03:04:05Z","lastSavedAt":")" + lastSaved +
                     R"(","playerLevel":1,"playerHP":10,"playerMaxHP":10,"playTime":12.5)" + metadataExtra + "}";
  // Leaving the member out differs from passing "{}": without a bridge the file is not listed at
  // all, while an empty bridge gives a world with no heroes and default options.
  if (!bridge.empty()) text += R"(,"bridge":)" + bridge;
  return text + "}";
}

// A hero needs both a name and a template, or the whole file is refused; this is the smallest
// bridge with a hero that still lists.
const std::string plainBridge = R"({"heroes":[{"name":"Ann","template":"mage"}]})";

TEST_F(WorldLibraryTest, FreshURLCleansTheNameAndCountsPastTakenFiles) {
  struct Case {
    std::string name;
    std::string file;
  };
  // In these rows outer spaces are trimmed, inner ones kept, and a blank name becomes "World".
  // Other unwanted characters turn into one underscore per visible character: "!?*" gives three,
  // and the thumb with its skin tone plus "!" gives two. The dot has to go as well, since a world
  // named "Keep.host" would otherwise take the file name of the host companion of "Keep".
  const std::vector<Case> cases = {
      {"", "World.json"},
      {"    ", "World.json"},
      {"a/b:c.d", "a_b_c_d.json"},
      {"!?*", "___.json"},
      {"  Deep  Woods - 2 ", "Deep  Woods - 2.json"},
      {"Ærø Ünïcode 字 ٣", "Ærø Ünïcode 字 ٣.json"},
      {"e\xcc\x81t\xc3\xa9", "e\xcc\x81t\xc3\xa9.json"},  // a combining accent stays with its letter
      {"tab\there\nline", "tab_here_line.json"},
      {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd!", "__.json"},  // an emoji with its skin tone is one character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WorldLibrary::freshURL(c.name), worlds() / c.file);
  }

  fs::create_directories(worlds());
  // Companions left over from an earlier world do not take the name.
  writeText(worlds() / "Keep.host.json", "{}");
  writeText(worlds() / "Keep.code.json", "{}");
  EXPECT_EQ(WorldLibrary::freshURL("Keep"), worlds() / "Keep.json");
  // Now the world file itself exists, which does take the name. Counting starts at 2 and goes on
  // to the first free number.
  writeText(worlds() / "Keep.json", "{}");
  EXPECT_EQ(WorldLibrary::freshURL("Keep"), worlds() / "Keep 2.json");
  writeText(worlds() / "Keep 2.json", "{}");
  EXPECT_EQ(WorldLibrary::freshURL("Keep"), worlds() / "Keep 3.json");
}

TEST_F(WorldLibraryTest, FreshURLCapsLongNamesSoEveryFileOfTheWorldCanExist) {
  struct Case {
    std::string label;
    std::string name;
  };
  std::string wide;
  // The letter takes three bytes in UTF-8, so this name is 360 bytes long although it has 120
  // letters. The limit counts bytes, and a test with ASCII alone would not show the difference.
  for (int i = 0; i < 120; ++i) wide += "字";
  const std::vector<Case> cases = {{"ascii", std::string(400, 'a')}, {"three-byte letters", wide}};
  fs::create_directories(worlds());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path first = WorldLibrary::freshURL(c.name);
    const std::string base = first.stem().string();
    EXPECT_LE(base.size(), maxWorldBaseNameBytes);
    // A three-byte letter that no longer fits is dropped whole, which can leave one or two bytes
    // of the limit unused but never three.
    EXPECT_GT(base.size(), maxWorldBaseNameBytes - 3);
    EXPECT_EQ(c.name.compare(0, base.size(), base), 0) << "cut inside a character";

    // The world, a collision and every companion can really be made.
    writeText(first, "{}");
    // With the first file in place the same name must move on to " 2", and the base is not
    // shortened again to make room for it. The longest name made here is the base plus "
    // 2.code.json", 12 bytes more, so the limit has to leave that much below what the file system
    // accepts for one name.
    const fs::path second = WorldLibrary::freshURL(c.name);
    EXPECT_EQ(second.filename().string(), base + " 2.json");
    for (const fs::path& file :
         {second, WorldLibrary::companion(second, "code"), WorldLibrary::companion(second, "host")}) {
      writeText(file, "{}");
      EXPECT_TRUE(fs::exists(file)) << file.filename();
    }
  }
}

TEST_F(WorldLibraryTest, CompanionReplacesTheExtension) {
  // The result comes from the path alone; nothing needs to exist at /w. The last extension gives
  // way to the kind plus ".json", and a number in the base name stays, so the companions of a
  // second world never mix with those of the first.
  EXPECT_EQ(WorldLibrary::companion("/w/My World.json", "code"), fs::path("/w/My World.code.json"));
  EXPECT_EQ(WorldLibrary::companion("/w/My World 2.json", "host"), fs::path("/w/My World 2.host.json"));
}

TEST_F(WorldLibraryTest, ListingKeepsOnlyWorldFiles) {
  fs::create_directories(worlds());
  writeText(worlds() / "Home.json", worldText("Home", "2026-03-01T00:00:00Z", R"(,"version":3)", plainBridge));
  writeText(worlds() / "Home.code.json", R"({"code":"ABCDEF"})");
  writeText(worlds() / "Home.host.json", R"({"localNetwork":true})");
  writeText(worlds() / "Home.lock", "");
  // The content is a good world, so the extension alone keeps it out: ".JSON" does not match
  // ".json". The directory made next has the right extension but is not a file.
  writeText(worlds() / "Other.JSON", worldText("Other", "2026-03-01T00:00:00Z", "", plainBridge));
  fs::create_directories(worlds() / "Folder.json");

  // The constructor does the first scan, so no reload is needed for files that were there before
  // it.
  WorldLibrary library;
  ASSERT_EQ(library.entries().size(), 1u);
  const auto& entry = library.entries().front();
  EXPECT_EQ(entry.url, worlds() / "Home.json");
  EXPECT_EQ(entry.id(), "Home.json");
  EXPECT_EQ(entry.name, "Home");
  EXPECT_EQ(entry.playTime, 12.5);
  // These are the dates from worldText as seconds since 1970 in UTC: 1767323045 is
  // 2026-01-02T03:04:05Z and 1772323200 is 2026-03-01T00:00:00Z.
  EXPECT_EQ(entry.created.secondsSince1970, 1767323045.0);
  EXPECT_EQ(entry.lastSaved.secondsSince1970, 1772323200.0);
}

// Hero summaries follow two rules that the table checks. An unknown template such as "bard"
// becomes a warrior instead of refusing the file. The first hero has a player only if a playerID
// is stored, while a later hero counts as having one even without it: Ann, first and without an
// ID, gives false, but Bo, second and without an ID, gives true.
TEST_F(WorldLibraryTest, PeekReadsTheSummaryWithItsFallbacks) {
  struct Case {
    std::string label;
    std::string text;
    bool listed;
    WorldLibrary::Entry expected;  // url, name and dates are not compared
  };
  // Fills in just the fields that vary between rows. The loop below sets the url, name, play time
  // and dates, which are the same for each listed row or taken from the result.
  auto entry = [](std::vector<WorldLibrary::HeroSummary> heroes, WorldPace pace, GameMode mode, DeathRule rule,
                  bool loadable) {
    WorldLibrary::Entry e;
    e.heroes = std::move(heroes);
    e.pace = pace;
    e.mode = mode;
    e.deathRule = rule;
    e.loadable = loadable;
    return e;
  };
  const std::string when = "2026-03-01T00:00:00Z";
  using W = WorldPace;
  using G = GameMode;
  using D = DeathRule;
  // A version of 2 or more makes a world loadable, even one as high as 9; with version 1 or none
  // it is still listed, but loadable is false. Unknown option words fall back to standard and
  // keep, and matching is case-sensitive, so "Swift" is unknown. The mode in the header counts
  // only when the bridge has no gameMode: "chaos" in the bridge gives standard although the header
  // says hardcore.
  const std::vector<Case> cases = {
      {"no heroes key", worldText("A", when, R"(,"version":3)", "{}"), true,
       entry({}, W::standard, G::standard, D::keep, true)},
      {"no bridge", worldText("A", when, R"(,"version":3)", ""), false, {}},
      {"hero without template", worldText("A", when, "", R"({"heroes":[{"name":"Ann"}]})"), false, {}},
      {"hero without name", worldText("A", when, "", R"({"heroes":[{"template":"mage"}]})"), false, {}},
      {"metadata without playTime", R"({"metadata":{"name":"A"},"bridge":{}})", false, {}},
      {"date with fractional seconds", worldText("A", "2026-03-01T00:00:00.5Z", "", "{}"), false, {}},
      {"not JSON", "{\"metadata\":", false, {}},
      {"no version", worldText("A", when, "", "{}"), true, entry({}, W::standard, G::standard, D::keep, false)},
      {"version 1", worldText("A", when, R"(,"version":1)", "{}"), true,
       entry({}, W::standard, G::standard, D::keep, false)},
      {"version 2", worldText("A", when, R"(,"version":2)", "{}"), true,
       entry({}, W::standard, G::standard, D::keep, true)},
      {"version 9", worldText("A", when, R"(,"version":9)", "{}"), true,
       entry({}, W::standard, G::standard, D::keep, true)},
      {"options as written", worldText("A", when, "", R"({"pace":"swift","gameMode":"carefree","deathRule":"corpse"})"),
       true, entry({}, W::swift, G::carefree, D::corpse, false)},
      {"unknown pace and death rule", worldText("A", when, "", R"({"pace":"Swift","deathRule":"lose"})"), true,
       entry({}, W::standard, G::standard, D::keep, false)},
      {"mode from the header when the bridge has none", worldText("A", when, R"(,"gameMode":"hardcore")", "{}"), true,
       entry({}, W::standard, G::hardcore, D::keep, false)},
      {"unknown bridge mode does not fall back to the header",
       worldText("A", when, R"(,"gameMode":"hardcore")", R"({"gameMode":"chaos"})"), true,
       entry({}, W::standard, G::standard, D::keep, false)},
      {"heroes and their players",
       worldText("A", when, "",
                 R"({"heroes":[{"name":"Ann","template":"mage"},{"name":"Bo","template":"bard"},)"
                 R"({"name":"Cy","template":"ranger","playerID":"p3"}]})"),
       true,
       entry({{"Ann", CharacterTemplate::mage, false},
              {"Bo", CharacterTemplate::warrior, true},
              {"Cy", CharacterTemplate::ranger, true}},
             W::standard, G::standard, D::keep, false)},
      {"first hero with a player",
       worldText("A", when, "", R"({"heroes":[{"name":"Ann","template":"artisan","playerID":"p1"}]})"), true,
       entry({{"Ann", CharacterTemplate::artisan, true}}, W::standard, G::standard, D::keep, false)},
  };
  fs::create_directories(worlds());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path file = worlds() / "A.json";
    writeText(file, c.text);
    const auto got = WorldLibrary::peek(file);
    // An assertion, so a wrong answer ends the test here; the rows after it reuse the same file
    // name and the lines below read through the result.
    ASSERT_EQ(got.has_value(), c.listed);
    if (!got) continue;
    WorldLibrary::Entry expected = c.expected;
    expected.url = file;
    expected.name = "A";
    expected.playTime = 12.5;
    // Copying the dates from the result takes them out of the comparison. The listing test above
    // checks their values.
    expected.created = got->created;
    expected.lastSaved = got->lastSaved;
    EXPECT_EQ(*got, expected);
  }
  // A missing file gives no value, not an exception.
  EXPECT_FALSE(WorldLibrary::peek(worlds() / "Missing.json"));
}

TEST_F(WorldLibraryTest, AWorldFileLargerThanASavedGameIsNeverRead) {
  fs::create_directories(worlds());
  const fs::path file = worlds() / "Huge.json";
  writeText(file, worldText("Huge", "2026-03-01T00:00:00Z", R"(,"version":3)", plainBridge));
  // Shows that the text lists well at its normal size, so the refusals below come from the growth
  // of the file and not from its first bytes.
  ASSERT_TRUE(WorldLibrary::peek(file));
  // Sparse: its size says too large without the disk holding it.
  fs::resize_file(file, maxSavedGameBytes + 1);
  // One byte over the limit is enough. peek and the listing pass over the file quietly, whereas
  // importWorld and open, which were asked for this very file, throw.
  EXPECT_FALSE(WorldLibrary::peek(file));
  WorldLibrary library;
  EXPECT_TRUE(library.entries().empty());
  EXPECT_THROW(library.importWorld(file), std::exception);
  EXPECT_THROW(WorldLibrary::open(file), std::exception);
}

TEST_F(WorldLibraryTest, ListingIsNewestFirstAndStableForEqualTimes) {
  fs::create_directories(worlds());
  const std::vector<std::string> names = {"P", "Q", "R", "S", "T"};
  for (const auto& name : names) {
    writeText(worlds() / (name + ".json"), worldText(name, "2026-03-01T00:00:00Z", "", "{}"));
  }
  writeText(worlds() / "Old.json", worldText("Old", "2025-03-01T00:00:00Z", "", "{}"));

  // The order of a directory scan is unspecified but is taken to repeat while the folder is
  // unchanged. The test therefore asks for it instead of assuming P to T, and expects worlds with
  // equal times to keep it.
  std::vector<std::string> listingOrder;
  for (const auto& item : fs::directory_iterator(worlds())) {
    const std::string stem = item.path().stem().string();
    if (stem != "Old") listingOrder.push_back(stem);
  }

  WorldLibrary library;
  int changes = 0;
  // Set after construction, so the first scan is not counted and the counter starts from the list
  // as it already stands.
  library.onEntriesChanged = [&] { ++changes; };
  std::vector<std::string> got;
  for (const auto& e : library.entries()) got.push_back(e.name);
  std::vector<std::string> expected = listingOrder;
  expected.push_back("Old");
  EXPECT_EQ(got, expected);

  library.reload();
  EXPECT_EQ(changes, 0) << "an equal list is not announced";

  // The new date moves Old from last place to first, so the list differs and one reload announces
  // it once.
  writeText(worlds() / "Old.json", worldText("Old", "2026-04-01T00:00:00Z", "", "{}"));
  library.reload();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(library.entries().front().name, "Old");
}

TEST_F(WorldLibraryTest, ListingRecreatesADeletedFolder) {
  WorldLibrary library;
  // Nothing has made the folder in this test before the library was constructed.
  EXPECT_TRUE(fs::is_directory(worlds()));
  writeText(worlds() / "A.json", worldText("A", "2026-03-01T00:00:00Z", "", "{}"));
  library.reload();
  ASSERT_EQ(library.entries().size(), 1u);
  // The folder disappears under a living library. The next reload must drop the old entry and make
  // the folder again, not fail or keep the stale list.
  fs::remove_all(worlds());
  library.reload();
  EXPECT_TRUE(library.entries().empty());
  EXPECT_TRUE(fs::is_directory(worlds()));
}

TEST_F(WorldLibraryTest, SettingsAreReadWholeOrAsTheDefaults) {
  fs::create_directories(worlds());
  const fs::path world = worlds() / "A.json";
  const fs::path host = worlds() / "A.host.json";
  const WorldLibrary::Settings defaults;
  EXPECT_EQ(defaults, WorldLibrary::Settings(true, true, false, 10.0, 8, true, std::nullopt));
  // The shorter constructor has no idle time, which then stays at 10 minutes; its 3 is the number
  // of players.
  EXPECT_EQ(WorldLibrary::Settings(false, true, true, 3, false, ClothWear::never),
            WorldLibrary::Settings(false, true, true, 10.0, 3, false, ClothWear::never));

  struct Case {
    std::string label;
    std::optional<std::string> file;
    WorldLibrary::Settings expected;
  };
  // The required keys without their braces, so a row can close the object at once or add a cloth
  // rule first. Each value differs from its default, so a half-read file would not compare equal
  // to the defaults.
  const std::string full =
      R"("localNetwork":false,"online":false,"direct":true,"idleMinutes":2.5,"maxPlayers":3,"keepAwake":false)";
  // The cloth rule may be missing, but a missing keepAwake, a wrong type or an unknown cloth word
  // discards the whole file, good values included. The last row is good JSON followed by spaces,
  // so its length alone makes it too long.
  const std::vector<Case> cases = {
      {"no host file", std::nullopt, defaults},
      {"every key", "{" + full + "}", {false, false, true, 2.5, 3, false, std::nullopt}},
      {"with a cloth rule",
       "{" + full + R"(,"clothWear":"crumble"})",
       {false, false, true, 2.5, 3, false, ClothWear::crumble}},
      {"no keepAwake", R"({"localNetwork":false,"online":false,"direct":true,"idleMinutes":2.5,"maxPlayers":3})",
       defaults},
      {"unknown cloth rule", "{" + full + R"(,"clothWear":"shred"})", defaults},
      {"wrong type",
       R"({"localNetwork":"no","online":false,"direct":true,"idleMinutes":2.5,"maxPlayers":3,)"
       R"("keepAwake":false})",
       defaults},
      {"not JSON", "{", defaults},
      {"too long", "{" + full + "}" + std::string(maxHostSettingsBytes, ' '), defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears the file of the row before, without which the row that has no host file would read
    // old settings. Removing a file that is not there is no error.
    fs::remove(host);
    if (c.file) writeText(host, *c.file);
    // Settings are asked for by the world's path, and the world file itself is never made in this
    // test; only the companion beside it is read.
    EXPECT_EQ(WorldLibrary::settings(world), c.expected);
  }

  for (const auto& settings : {WorldLibrary::Settings(true, false, true, 7.0, 12, false, std::nullopt),
                               WorldLibrary::Settings(false, true, false, 1.0, 2, true, ClothWear::never)}) {
    WorldLibrary::save(settings, world);
    EXPECT_EQ(WorldLibrary::settings(world), settings);
    const std::string text = readText(host);
    // An unset cloth rule is left out of the file altogether, not written as null.
    EXPECT_EQ(text.find("clothWear") != std::string::npos, settings.clothWear.has_value()) << text;
    EXPECT_EQ(text.find(' '), std::string::npos) << "compact JSON: " << text;
  }
}

TEST_F(WorldLibraryTest, TrashMovesTheWorldAndItsCompanions) {
  fs::create_directories(worlds());
  struct Case {
    std::string label;
    std::vector<std::string> suffixes;
  };
  // The second row leaves companions out, which must not count as a failure. The third repeats
  // names that already lie in the trash, so the move has to find new ones.
  const std::vector<Case> cases = {
      {"all four files", {".json", ".code.json", ".host.json", ".lock"}},
      {"never hosted online, no lock", {".json", ".host.json"}},
      {"the same names again", {".json", ".code.json", ".host.json", ".lock"}},
  };
  WorldLibrary library;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& suffix : c.suffixes) {
      // Companions carry the label of their round as content, so a file found in the trash later
      // can be traced back to the round it came from.
      const std::string content =
          suffix == ".json" ? worldText("My World", "2026-03-01T00:00:00Z", "", "{}") : suffix + " of " + c.label;
      writeText(worlds() / ("My World" + suffix), content);
    }
    // A neighbour that must survive each round: it shows that just the files of the chosen world
    // leave the folder.
    writeText(worlds() / "Other.json", worldText("Other", "2026-03-01T00:00:00Z", "", "{}"));
    library.reload();
    ASSERT_EQ(library.entries().size(), 2u);
    // Both worlds have the same save time, so their order depends on the directory scan and the
    // entry is looked up by name.
    const auto it = std::find_if(library.entries().begin(), library.entries().end(),
                                 [](const auto& e) { return e.name == "My World"; });
    ASSERT_NE(it, library.entries().end());
    const auto before = namesIn(trashFiles()).size();
    // The iterator points into the library's own list, which this call changes, so it must not be
    // used afterwards.
    library.trash(*it);
    ASSERT_EQ(library.entries().size(), 1u);
    EXPECT_EQ(library.entries().front().name, "Other");
    EXPECT_EQ(namesIn(worlds()), std::vector<std::string>{"Other.json"});
    // As many files arrive as the round had, which also shows that none replaced an earlier one of
    // the same name.
    EXPECT_EQ(namesIn(trashFiles()).size(), before + c.suffixes.size());
    EXPECT_EQ(namesIn(trashInfo()).size(), namesIn(trashFiles()).size());
  }

  // The second set of files came in under new names, each with its own
  // info file pointing back to where it was.
  const fs::path moved = trashFiles() / "My World.code 2.json";
  // Round two had no code file, so the one from round three is the second of its name. The number
  // goes before the last extension, giving "My World.code 2.json" and not "My World 2.code.json".
  ASSERT_TRUE(fs::exists(moved));
  EXPECT_EQ(readText(moved), ".code.json of the same names again");
  const std::string info = readText(trashInfo() / "My World.code 2.json.trashinfo");
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // the group header, as the trash format requires.
  EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
  const std::string escaped = (worlds() / "My World.code.json").string();
  std::string encoded;
  // The Path value is percent-encoded. Only spaces are handled here, so the check relies on the
  // fixture's folder having no other character that needs encoding.
  for (char ch : escaped) encoded += ch == ' ' ? std::string("%20") : std::string(1, ch);
  EXPECT_NE(info.find("\nPath=" + encoded + "\n"), std::string::npos) << info;
  // The date comes from the clock at the time of the move, so the test goes no further than the
  // century.
  EXPECT_NE(info.find("\nDeletionDate=20"), std::string::npos) << info;
}

TEST_F(WorldLibraryTest, TrashStopsAtTheFirstFailingMove) {
  fs::create_directories(worlds());
  writeText(worlds() / "A.json", worldText("A", "2026-03-01T00:00:00Z", "", "{}"));
  writeText(worlds() / "A.host.json", "{}");
  // The trash cannot be made: a file stands where its folder would go.
  writeText(root_ / "Trash", "");
  WorldLibrary library;
  ASSERT_EQ(library.entries().size(), 1u);
  // The very first move fails, so both files must stay where they are and the entry must stay
  // listed; a world split between folder and trash would be the harm here.
  EXPECT_THROW(library.trash(library.entries().front()), WorldLibraryError);
  EXPECT_TRUE(fs::exists(worlds() / "A.json"));
  EXPECT_TRUE(fs::exists(worlds() / "A.host.json"));
  EXPECT_EQ(library.entries().size(), 1u);
}

// A world whose lock another program holds is hosted there, and would be
// saved again over whatever took its name: none of its files moves, until
// that program lets it go. flock locks belong to the open file description,
// so a descriptor of the test's own holds it as another program would.
TEST_F(WorldLibraryTest, TrashLeavesAWorldThatAnotherProgramHostsWhole) {
  fs::create_directories(worlds());
  // Written in sorted order, because this list is compared directly with what namesIn returns.
  const std::vector<std::string> files = {"Harbour Town.code.json", "Harbour Town.host.json", "Harbour Town.json",
                                          "Harbour Town.lock"};
  for (const auto& name : files) writeText(worlds() / name, "{}");
  // The sentence names the file, as hosting does, not the world inside it.
  writeText(worlds() / "Harbour Town.json", worldText("Isle", "2026-03-01T00:00:00Z", "", "{}"));
  const int holder = ::open((worlds() / "Harbour Town.lock").c_str(), O_RDWR | O_CLOEXEC);
  // LOCK_NB makes a lock that cannot be had fail at once instead of blocking the test run.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  WorldLibrary library;
  ASSERT_EQ(library.entries().size(), 1u);
  // A copy, not a reference, since it is compared with the list and passed to trash again after
  // the first attempt.
  const WorldLibrary::Entry entry = library.entries().front();
  try {
    library.trash(entry);
    ADD_FAILURE() << "trashed";
  } catch (const WorldLibraryError& error) {
    EXPECT_STREQ(error.what(),
                 "Harbour Town is already being hosted by another program on this computer (another copy of Tolvex "
                 "Host, or tolvex-host in a terminal). Stop it there first.");
  }
  EXPECT_EQ(namesIn(worlds()), files);
  // The lock is tried before the trash is touched: a refused world does not even cause the folder
  // to be made.
  EXPECT_FALSE(fs::exists(root_ / "Trash"));
  EXPECT_EQ(library.entries(), std::vector<WorldLibrary::Entry>{entry});

  ::close(holder);
  // Closing the test's one descriptor released the lock, so the same entry can now be trashed. The
  // lock file goes along with the other three.
  library.trash(entry);
  EXPECT_TRUE(namesIn(worlds()).empty());
  EXPECT_EQ(namesIn(trashFiles()), files);
  EXPECT_TRUE(library.entries().empty());
}

TEST_F(WorldLibraryTest, CreateMakesAnEmptyWorldWhoseHeroIsAway) {
  WorldLibrary library;
  // The slash becomes an underscore in the file name alone; the world keeps the name "Dawn/Light"
  // inside, as the entry shows. The list already holds the new world without a reload.
  const fs::path url = library.create("Dawn/Light", WorldPace::brisk, GameMode::hardcore, DeathRule::corpse, 42);
  EXPECT_EQ(url, worlds() / "Dawn_Light.json");
  ASSERT_EQ(library.entries().size(), 1u);
  const auto& entry = library.entries().front();
  EXPECT_EQ(entry.name, "Dawn/Light");
  EXPECT_EQ(entry.pace, WorldPace::brisk);
  EXPECT_EQ(entry.mode, GameMode::hardcore);
  EXPECT_EQ(entry.deathRule, DeathRule::corpse);
  EXPECT_TRUE(entry.loadable);
  EXPECT_EQ(entry.heroes, (std::vector<WorldLibrary::HeroSummary>{{"Dawn/Light", CharacterTemplate::warrior, false}}));

  const std::string text = readText(url);
  const GameSave save = decodeGameSave(text, json::DateStyle::iso8601);
  // create takes no cloth rule, yet the save holds "repair", so a new world states its rule
  // instead of leaving it unset.
  EXPECT_EQ(save.bridge.clothWear, std::optional<std::string>("repair"));
  ASSERT_TRUE(save.bridge.heroes);
  ASSERT_EQ(save.bridge.heroes->size(), 1u);
  EXPECT_TRUE(save.bridge.heroes->front().awayTile) << "the placeholder hero is off the board";
  EXPECT_EQ(save.bridge.heroes->front().characterTemplate, "warrior");
  EXPECT_TRUE(!save.bridge.chronicle || save.bridge.chronicle->empty());
  // Checked on the text itself, because the dates must stand as ISO 8601 strings in UTC and
  // decoding alone would hide how they were written.
  EXPECT_NE(text.find("\"lastSavedAt\":\"20"), std::string::npos);
  EXPECT_NE(text.find("Z\""), std::string::npos);

  // A given seed is used as it is; none gives a random seed that is never 0.
  const fs::path again = library.create("Dawn/Light", WorldPace::brisk, GameMode::hardcore, DeathRule::corpse, 42);
  EXPECT_EQ(again, worlds() / "Dawn_Light 2.json");
  const fs::path zero = library.create("Zero", WorldPace::brisk, GameMode::hardcore, DeathRule::corpse, 0);
  const fs::path drawn = library.create("Drawn", WorldPace::brisk, GameMode::hardcore, DeathRule::corpse);
  // Reads the generator state back from the saved file, which shows what the seed led to without
  // running the world.
  auto state = [](const fs::path& file) {
    return decodeGameSave(readText(file), json::DateStyle::iso8601).world.rngState;
  };
  // The same seed gives the same state. The drawn world must differ from the one seeded with 0, so
  // 0 does not stand for "choose one", and from the one seeded with 42.
  EXPECT_EQ(state(url), state(again));
  EXPECT_NE(state(drawn), state(zero));
  EXPECT_NE(state(drawn), state(url));
  EXPECT_EQ(library.entries().size(), 4u);

  // The world opens again to a running bridge.
  const auto bridge = WorldLibrary::open(url);
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->gameName, "Dawn/Light");
}

TEST_F(WorldLibraryTest, ImportWritesTheBytesAsReadUnderAFreshName) {
  WorldLibrary library;
  // The source has to be a complete save, so create makes it; a text from worldText would be
  // refused, as one of the rows below shows.
  const fs::path made = library.create("Isle", WorldPace::standard, GameMode::standard, DeathRule::keep, 7);
  const fs::path source = root_ / "picked.json";
  // Moving the file out of the worlds folder frees the name "Isle.json" for the first import.
  fs::rename(made, source);
  // Spacing that a re-encoding would not keep.
  const std::string bytes = readText(source) + "\n\n";
  writeText(source, bytes);
  library.reload();
  ASSERT_TRUE(library.entries().empty());

  // The new name comes from the world inside, "Isle", not from "picked.json". The source stays in
  // place, so importing it again works and counts on to 2.
  EXPECT_EQ(library.importWorld(source), worlds() / "Isle.json");
  EXPECT_EQ(library.importWorld(source), worlds() / "Isle 2.json");
  EXPECT_EQ(readText(worlds() / "Isle.json"), bytes);
  EXPECT_EQ(readText(worlds() / "Isle 2.json"), bytes);
  EXPECT_EQ(library.entries().size(), 2u);

  struct Case {
    std::string label;
    std::string text;
  };
  // The second row would pass peek and be listed, but importing decodes the full save and must
  // refuse it.
  const std::vector<Case> refused = {
      {"JSON but not a saved game", R"({"name":"Isle"})"},
      {"listable header only", worldText("Isle", "2026-03-01T00:00:00Z", R"(,"version":3)", "{}")},
      {"not JSON", "Isle"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    const fs::path bad = root_ / "bad.json";
    writeText(bad, c.text);
    try {
      library.importWorld(bad);
      ADD_FAILURE() << "imported";
    } catch (const std::exception& error) {
      const std::string message = error.what();
      EXPECT_FALSE(message.empty());
      EXPECT_NE(message.back(), ' ');
    }
    // A refused import leaves nothing behind, not even a file under the next free name.
    EXPECT_EQ(namesIn(worlds()), (std::vector<std::string>{"Isle 2.json", "Isle.json"}));
  }
  EXPECT_THROW(library.importWorld(root_ / "nothing-here.json"), WorldLibraryError);

  // Importing never makes the worlds folder.
  fs::remove_all(worlds());
  EXPECT_THROW(library.importWorld(source), std::exception);
  EXPECT_FALSE(fs::exists(worlds()));
  EXPECT_EQ(library.entries().size(), 2u) << "a failed import does not rescan";
}

TEST_F(WorldLibraryTest, AReceivedWorldIsStoredForItsSenderAndReencoded) {
  WorldLibrary library;
  const fs::path made = library.create("Sent", WorldPace::standard, GameMode::standard, DeathRule::keep, 9);
  const GameSave unowned = decodeGameSave(readText(made), json::DateStyle::iso8601);
  // Frees the name "Sent.json" again. The list is left as it is, and add brings it up to date: one
  // entry is expected below, not two.
  fs::remove(made);

  GameSave old = unowned;
  // This is in September 2001, so a date written now is certain to be later and the two cannot be
  // confused.
  old.metadata.lastSavedAt = json::Date{1000000000.0};
  const fs::path url = library.add(old, "device-1");
  EXPECT_EQ(url, worlds() / "Sent.json");
  const GameSave stored = decodeGameSave(readText(url), json::DateStyle::iso8601);
  ASSERT_TRUE(stored.bridge.heroes && !stored.bridge.heroes->empty());
  // The first hero had no player, so the sender's ID was put there; that is what ties the world to
  // the device it came from.
  EXPECT_EQ(stored.bridge.heroes->front().playerID, std::optional<std::string>("device-1"));
  EXPECT_EQ(stored.metadata.version, SaveMetadata::currentVersion);
  EXPECT_GT(stored.metadata.lastSavedAt.secondsSince1970, 1000000000.0) << "written anew, not as it arrived";
  ASSERT_EQ(library.entries().size(), 1u);
  EXPECT_TRUE(library.entries().front().heroes.front().hasPlayer);

  GameSave owned = unowned;
  (*owned.bridge.heroes)[0].playerID = "first-owner";
  const fs::path second = library.add(owned, "device-2");
  EXPECT_EQ(second, worlds() / "Sent 2.json");
  const GameSave kept = decodeGameSave(readText(second), json::DateStyle::iso8601);
  // An ID that is already there wins over the sender, so "device-2" does not take over the hero.
  EXPECT_EQ(kept.bridge.heroes->front().playerID, std::optional<std::string>("first-owner"));
}

TEST_F(WorldLibraryTest, SummaryOfATextIsWhatPeekReadsOfTheFile) {
  const std::string when = "2026-03-01T00:00:00Z";
  // Mixes texts that list with texts that do not, and puts the bridge before the metadata in some.
  // In the row that repeats the bridge, substr(12) cuts off the 12 characters of {"metadata": and
  // keeps the rest, including its own bridge, so that text has three. The test asks just that both
  // ways of reading agree on it.
  const std::vector<std::string> texts = {
      worldText("A", when, R"(,"version":3)", plainBridge),
      worldText("A", when, R"(,"gameMode":"hardcore")",
                R"({"heroes":[{"name":"Ann","template":"mage","playerID":"p"}]})"),
      worldText("A", when, "", ""),
      worldText("A", when, "", R"({"heroes":[{"name":"Ann"}]})"),
      worldText("A", "2026-03-01T00:00:00.5Z", "", "{}"),
      R"({"bridge":{},"metadata":{"name":"A"}})",
      R"({"bridge":{},"bridge":{"pace":"swift"},"metadata":)" + worldText("A", when, "", "{}").substr(12),
      "{\"metadata\":",
      "[]",
  };
  fs::create_directories(worlds());
  const fs::path file = worlds() / "A.json";
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    writeText(file, text);
    // Two empty results compare equal, so for a text that cannot be listed both sides must refuse
    // it.
    EXPECT_EQ(WorldLibrary::summary(file, text), WorldLibrary::peek(file));
  }
}

// Every summary a write gives is the one reading the written file gives, the
// heroes of the world in memory included, whatever their names and order.
TEST_F(WorldLibraryTest, AWriteGivesTheSummaryOfTheFileItWrote) {
  WorldLibrary library;
  const fs::path url = library.create("Isle", WorldPace::brisk, GameMode::hardcore, DeathRule::corpse, 42);
  struct Case {
    const char* label;
    std::function<void(GameBridge&)> change;
  };
  // The cases build on one another: each opens the file the previous one wrote, so the heroes who
  // join in the second are still there in the third.
  const std::vector<Case> cases = {
      {"as opened", [](GameBridge&) {}},
      {"heroes joined",
       [](GameBridge& bridge) {
         // Quotes and a backslash need escaping in JSON, and the summary must hold the name as it
         // reads back, not its escaped form.
         bridge.addHero("Bo \"the\" Bold\\", CharacterTemplate::mage)->playerID = "p-2";
         bridge.addHero("\u00DDr \u2728", CharacterTemplate::ranger);
         // These bytes are not valid UTF-8, so the name in memory cannot go into the file
         // unchanged. The summary has to carry the form that reading the file gives, or it would
         // differ from peek.
         bridge.addHero(std::string("Dag\xFF\xC3"), CharacterTemplate::artisan)->playerID = "p\x80";
         bridge.gameTime += 1234.5;
       }},
      {"first hero given a player", [](GameBridge& bridge) { bridge.heroes.front()->playerID = "owner"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto bridge = WorldLibrary::open(url);
    c.change(*bridge);
    const auto written = WorldLibrary::write(*bridge, url);
    ASSERT_TRUE(written);
    EXPECT_EQ(written, WorldLibrary::peek(url));
    // The heroes taken straight from memory must match as well, including the rule that the first
    // hero needs a playerID to count as having a player.
    EXPECT_EQ(WorldLibrary::heroes(*bridge), written->heroes);
    EXPECT_EQ(written->heroes.size(), bridge->heroes.size());
    EXPECT_EQ(written->playTime, bridge->gameTime);

    // The world read through, wherever it stands in the text.
    const std::string text = readText(url);
    const auto members = json::splitObjectMembers(text);
    ASSERT_TRUE(members);
    std::string reversed = "{";
    // Puts the top-level members back in reverse order with their values untouched. A reader that
    // relied on the metadata or the bridge coming first would give another summary.
    for (auto member = members->rbegin(); member != members->rend(); ++member) {
      // A length above 1 means a member already follows the opening brace, so a comma is due.
      if (reversed.size() > 1) reversed += ',';
      reversed += '"' + std::string(member->first) + "\":" + std::string(member->second);
    }
    EXPECT_EQ(WorldLibrary::summary(url, reversed + "}"), written);
  }
}

// A world file this program wrote is listed from what it wrote for as long as
// it stays that file; anything that changes it is read again.
TEST_F(WorldLibraryTest, AFileThisProgramWroteIsListedUnreadUntilItChanges) {
  WorldLibrary library;
  const fs::path url = library.create("Isle", WorldPace::standard, GameMode::standard, DeathRule::keep, 3);
  ASSERT_EQ(library.entries().size(), 1u);
  const WorldLibrary::Entry listed = library.entries().front();
  // Opened before the file is spoiled, since the write further down needs a good world in memory.
  const auto bridge = WorldLibrary::open(url);

  testing::spoilUnseen(url);
  // Proves that the file no longer reads as a world. If the reload below still lists it, the entry
  // must come from what was remembered and not from the content.
  ASSERT_FALSE(WorldLibrary::peek(url));
  library.reload();
  EXPECT_EQ(library.entries(), std::vector<WorldLibrary::Entry>{listed});

  // The content stays as it was; a modification time one second later is enough to make the
  // remembered summary invalid and the file be read.
  fs::last_write_time(url, fs::last_write_time(url) + std::chrono::seconds(1));
  library.reload();
  EXPECT_TRUE(library.entries().empty()) << "a file changed in place is read";

  // write is static and does not know this library, so its summary is handed over through written,
  // which updates the list without a reload.
  library.written(url, WorldLibrary::write(*bridge, url));
  ASSERT_EQ(library.entries().size(), 1u);
  std::string renamed = readText(url);
  // Both words are six characters with their quotes, so the file keeps its size and size alone
  // cannot reveal the change. The replacement does not contain the search text, so the loop ends.
  for (std::size_t at = renamed.find("\"Isle\""); at != std::string::npos; at = renamed.find("\"Isle\"", at)) {
    renamed.replace(at, 6, "\"Ilse\"");
  }
  writeText(worlds() / "elsewhere", renamed);
  // Renaming puts a different file in the place of the old one instead of changing it in place,
  // which is the other way a world can be swapped under a running library.
  fs::rename(worlds() / "elsewhere", url);
  library.reload();
  ASSERT_EQ(library.entries().size(), 1u);
  EXPECT_EQ(library.entries().front().name, "Ilse") << "a file replaced whole is read";
}

}  // namespace
}  // namespace tolvex::hosting
