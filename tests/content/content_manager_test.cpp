// Loading the content catalogue from folders of content files, the lookups
// by id and the spawning of cards as entities.
#include "content/content_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "content/limits.h"
#include "ecs/component_bootstrap.h"
#include "ecs/component_registry.h"
#include "ecs/components/basic.h"
#include "ecs/components/card.h"
#include "ecs/world.h"
#include "test_folders.h"

namespace tolvex {
namespace {

namespace fs = std::filesystem;

// Loads whole content folders and checks two results of each load: the catalogue and the lines
// printed on the console. The folders are either fixtures or temporary ones written by the test,
// and load() wraps loadAll in a console capture and splits the output into lines. The spawning
// tests go one step further and turn loaded cards into entities, which needs a filled component
// registry and a world besides the catalogue. GoogleTest allows one capture of stdout at a time,
// so each capture has to be read out before the next one starts.
fs::path fixture(const std::string& name) { return tolvex::test_folders::fixtures() / "content" / name; }

// The newline that ends the last line adds no empty element: "a\nb\n" gives two lines, and empty
// output gives an empty vector, which is how the tests recognise silence.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// With a start position of 0, rfind can match at the very beginning only, so this tests the prefix
// without searching the rest. A text shorter than the prefix gives false.
bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

struct Loaded {
  ContentManager content;
  std::vector<std::string> lines;
};

// Each call starts from a new catalogue, so whatever a folder doesn't supply shows up with its
// built-in value, and two loads in one test can't affect each other.
Loaded load(const fs::path& folder) {
  Loaded loaded;
  testing::internal::CaptureStdout();
  loaded.content.loadAll(folder);
  loaded.lines = splitLines(testing::internal::GetCapturedStdout());
  return loaded;
}

// A folder of its own under the system's temporary folder, removed after the
// test.
class TemporaryFolder {
 public:
  // The test's name and the object's address keep folders apart, even two in the same test. An
  // address can come up again in a later run, hence the clearing first. GoogleTest has no current
  // test outside a running one, so the object has to be made within a test.
  TemporaryFolder() {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() / ("tolvex_content_" + std::string(test->name()) + "_" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TemporaryFolder() {
    // A destructor that throws ends the program, so a failed removal goes into the error code
    // instead.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& file, const std::string& text) const { std::ofstream(path_ / file) << text; }

 private:
  fs::path path_;
};

TEST(ContentLoading, ANewCatalogueHoldsTheBuiltInValues) {
  const ContentManager content;
  EXPECT_TRUE(content.cards.empty());
  EXPECT_TRUE(content.spellOrder.empty());
  EXPECT_EQ(content.world, WorldDefinition::empty());
  EXPECT_EQ(content.loot, LootTablesDefinition::empty());
  EXPECT_EQ(content.story, StoryDefinition::empty());
  // The built-in trades are a default-constructed value with tuning in it, not an empty one; later
  // tests expect the same value when trades.json is absent or refused.
  EXPECT_EQ(content.trades, TradesDefinition());
}

TEST(ContentLoading, AFolderWithoutFilesLoadsNothingInSilence) {
  const TemporaryFolder folder;
  // This subfolder is never created, so even a folder that doesn't exist counts as one without
  // files: the summary is printed, with no error line before it.
  const auto loaded = load(folder.path() / "missing");
  EXPECT_EQ(loaded.lines,
            std::vector<std::string>{"[Content] Loaded 0 cards, 0 recipes, 0 biomes, 0 statuses, 0 spells, 0 zones"});
  EXPECT_EQ(loaded.content.trades, TradesDefinition());
}

TEST(ContentLoading, RepeatedIdsMergeByTheRuleOfTheirFileKind) {
  const auto loaded = load(fixture("repeated_ids"));
  const auto& content = loaded.content;
  // Spells are counted by id: the two records of spark count once, giving 3, although spellOrder
  // below keeps all four records. Recipes are counted by rule, so two rules sharing one id give 2.
  EXPECT_EQ(loaded.lines,
            std::vector<std::string>{"[Content] Loaded 2 cards, 2 recipes, 2 biomes, 1 statuses, 3 spells, 2 zones"});

  // Cards, biomes and statuses: the later record, within a file and across
  // files.
  EXPECT_EQ(content.card("copper_ore")->name, "Copper Ore (Unique)");
  EXPECT_EQ(content.card("ash_log")->name, "Ash Log II");
  EXPECT_EQ(content.biomes.at("meadow").name, "Forest Meadow");
  EXPECT_EQ(content.status("burning")->duration, 5);

  // Spells, vendors, story quests and speakers: the first record.
  EXPECT_EQ(content.spell("spark")->description, "First spark.");
  EXPECT_EQ(content.vendor("smith")->name, "First Smith");
  EXPECT_EQ(content.storyQuests.at("first_steps").title, "First Steps");
  EXPECT_EQ(content.speakers.at("elda").title, "Warden");
  EXPECT_EQ(content.story.quests.size(), 2u);

  // Recipes: both rules of one id, in file order.
  ASSERT_EQ(content.interactions.size(), 2u);
  EXPECT_EQ(content.interactions[1].outputs.front().count, 2);

  // (2, 5), (1, 9), (1, 3), (2, 5) sort to (1, 3), (1, 9) and both (2, 5) in
  // file order.
  std::vector<std::string> order;
  // Descriptions are compared because both spark records have the same id; only their texts show
  // that records with equal sort keys stay in file order, which takes a stable sort.
  for (const auto& spell : content.spellOrder) order.push_back(spell.description);
  EXPECT_EQ(order, (std::vector<std::string>{"Mends.", "A ward.", "First spark.", "Second spark."}));
}

TEST(ContentLoading, ABadCardFileFailsAloneWithOneLine) {
  const auto loaded = load(fixture("bad_third_card"));
  // An assertion that stops the test, since the lines are indexed next and a shorter vector would
  // be read past its end.
  ASSERT_EQ(loaded.lines.size(), 3u);
  EXPECT_TRUE(startsWith(loaded.lines[0], "[Content] Error loading creatures.json: ")) << loaded.lines[0];
  EXPECT_TRUE(startsWith(loaded.lines[1], "[Content] Error loading structures.json: ")) << loaded.lines[1];
  EXPECT_EQ(loaded.lines[2], "[Content] Loaded 2 cards, 0 recipes, 0 biomes, 0 statuses, 0 spells, 0 zones");

  const auto& content = loaded.content;
  // A card file counts whole or not at all: wolf, bear and anvil are all absent, and iron_ore and
  // flint are the 2 cards in the summary.
  EXPECT_EQ(content.card("wolf"), nullptr);
  EXPECT_EQ(content.card("bear"), nullptr);
  EXPECT_EQ(content.card("anvil"), nullptr);
  EXPECT_NE(content.card("iron_ore"), nullptr);
  EXPECT_NE(content.card("flint"), nullptr);
}

TEST(ContentLoading, WithoutWorldFileTheLayoutStaysEmpty) {
  const auto loaded = load(fixture("no_world"));
  // A file that is absent costs no error line, unlike one that is there but can't be used.
  EXPECT_EQ(loaded.lines,
            std::vector<std::string>{"[Content] Loaded 1 cards, 0 recipes, 0 biomes, 0 statuses, 0 spells, 0 zones"});
  EXPECT_EQ(loaded.content.world, WorldDefinition::empty());
  // A story with an empty quest list still replaces the built-in one.
  EXPECT_EQ(loaded.content.story.title, "A Quiet Story");
  EXPECT_TRUE(loaded.content.storyQuests.empty());
}

TEST(ContentLoading, TradesReplaceTheBuiltInTuningOnlyWhenWhole) {
  const auto complete = load(fixture("trades_complete"));
  EXPECT_EQ(complete.lines.size(), 1u);
  EXPECT_EQ(complete.content.trades.fishing.haulPearls, 5);
  EXPECT_EQ(complete.content.trades.workOrders.boardSlots, 3);

  const auto missing = load(fixture("trades_missing_key"));
  ASSERT_EQ(missing.lines.size(), 2u);
  EXPECT_TRUE(startsWith(missing.lines[0], "[Content] Error loading trades.json: ")) << missing.lines[0];
  // The message has to name the missing key, so that whoever edits the file can find the gap.
  EXPECT_NE(missing.lines[0].find("haulPearls"), std::string::npos) << missing.lines[0];
  // Every section stays built in, the complete ones included.
  EXPECT_EQ(missing.content.trades, TradesDefinition());
}

TEST(ContentLoading, UnreadableFilesCostOneLineEach) {
  const TemporaryFolder folder;
  // Four different faults: JSON that breaks off, valid JSON with a seed that is refused, a folder
  // bearing a file's name, and a file one byte over the size limit.
  folder.write("vendors.json", "[{\"id\": \"smith\",");
  folder.write("world.json", "{\"seed\": -1}");
  fs::create_directory(folder.path() / "spellbook.json");
  {
    // Sparse, so the test writes nothing like this much.
    std::ofstream(folder.path() / "resources.json") << "[";
    // The stream above was a temporary and is closed by now, so the new size applies to the
    // finished file. Growing it to the limit plus one makes it the smallest file that must be
    // refused.
    fs::resize_file(folder.path() / "resources.json", maxContentFileBytes + 1);
  }

  const auto loaded = load(folder.path());
  // Four error lines and the summary. The errors come in the loader's own order, resources first,
  // although this test wrote vendors.json first.
  ASSERT_EQ(loaded.lines.size(), 5u);
  EXPECT_TRUE(startsWith(loaded.lines[0], "[Content] Error loading resources.json: ")) << loaded.lines[0];
  // The limit in the message shows that the file was refused for its size and not for the broken
  // JSON inside it.
  EXPECT_NE(loaded.lines[0].find(std::to_string(maxContentFileBytes)), std::string::npos) << loaded.lines[0];
  EXPECT_TRUE(startsWith(loaded.lines[1], "[Content] Error loading spellbook.json: ")) << loaded.lines[1];
  EXPECT_TRUE(startsWith(loaded.lines[2], "[Content] Error loading vendors.json: ")) << loaded.lines[2];
  EXPECT_TRUE(startsWith(loaded.lines[3], "[Content] Error loading world.json: ")) << loaded.lines[3];
  EXPECT_EQ(loaded.content.world, WorldDefinition::empty());
}

TEST(ContentFolder, TheDefaultFolderIsTheResourcesFolderAboveTheProgram) {
  const auto folder = defaultContentFolder();
  // A path that ends in a separator has an empty filename, so this also requires the folder to
  // come without one.
  EXPECT_EQ(folder.filename(), "resources");
  EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_EQ(contentFilePath(folder, "world"), folder / "world.json");
}

// Every component entry of every shipped card must decode under a registered
// key, or spawning that card would quietly lose the component.
TEST(ShippedCards, EveryCardSpawnsWithoutAFailureLine) {
  const auto loaded = load(tolvex::test_folders::shippedContent());
  ComponentRegistry registry;
  // What registration prints isn't under test here, so it is captured and dropped.
  testing::internal::CaptureStdout();
  ComponentBootstrap::registerAll(registry);
  testing::internal::GetCapturedStdout();
  World world(1);
  // All the cards go to the same default tile of one world, so spawning must not depend on the
  // tile being free.
  for (const auto& [id, card] : loaded.content.cards) {
    SCOPED_TRACE(id);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loaded.content.spawnCard(id, TileCoord{}, world, registry).has_value());
    // An entity alone proves little, since a component entry that fails still leaves the card
    // spawned; the missing console line is the real check. Capturing per card ties a failure to
    // the id in the trace.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(ContentLookups, UnknownIdsAnswerWithoutALine) {
  const auto loaded = load(fixture("repeated_ids"));
  const auto& content = loaded.content;
  testing::internal::CaptureStdout();
  // Ids are matched with their case, so "Copper_Ore" doesn't find copper_ore. The name lookup then
  // hands back the id it was given, where the others return null.
  EXPECT_EQ(content.card("Copper_Ore"), nullptr);
  EXPECT_EQ(content.name("Copper_Ore"), "Copper_Ore");
  EXPECT_EQ(content.name("ash_log"), "Ash Log II");
  EXPECT_EQ(content.status("frozen"), nullptr);
  EXPECT_EQ(content.spell("SPARK"), nullptr);
  EXPECT_EQ(content.vendor("baker"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ContentArt, RecordsGiveTheirIconWithADefaultTintPerKind) {
  const auto spawn = load(fixture("spawn_cards"));
  const auto spells = load(fixture("repeated_ids"));

  EXPECT_EQ(spawn.content.cardArt("bundle_log"), ArtRef("log-pile", "#E8E0D0"));
  EXPECT_EQ(spawn.content.cardArt("anvil"), ArtRef("anvil-icon", "#AABBCC"));
  EXPECT_EQ(spawn.content.cardArt("tinted_pebble"), ArtRef::unknown());
  EXPECT_EQ(spawn.content.cardArt("nothing"), ArtRef::unknown());

  // A repeated spell id draws with its first record.
  EXPECT_EQ(spells.content.spellArt("spark"), ArtRef("spark-icon", "#C08CFF"));
  EXPECT_EQ(spells.content.spellArt("mend"), ArtRef("mend-icon", "#00FF00"));
  EXPECT_EQ(spells.content.spellArt("ward"), ArtRef::unknown());

  ZoneDefinition zone;
  // A tint without an icon isn't enough: the zone still gets the placeholder, and #101010 goes
  // unused.
  zone.tint = "#101010";
  EXPECT_EQ(spawn.content.zoneArt(zone), ArtRef::unknown());
  zone.art = "vale";
  // Now the icon is set and the tint is not, so the default for zones, #E8D8A8, fills in. The
  // dungeon below has no tint set either and gets a different default, #B0A090.
  zone.tint.reset();
  EXPECT_EQ(spawn.content.zoneArt(zone), ArtRef("vale", "#E8D8A8"));

  DungeonDefinition dungeon;
  dungeon.art = "crypt";
  EXPECT_EQ(spawn.content.dungeonArt(dungeon), ArtRef("crypt", "#B0A090"));
}

TEST(ContentArt, ADungeonWithoutIconFallsBackToTheThemesCave) {
  const ContentManager content;
  const DungeonDefinition dungeon;

  // The theme is read once per process, so each change of folder in this test needs a reset before
  // it.
  ArtThemeDefinition::resetForTesting();
  ArtThemeDefinition::useContentFolder(fixture("theme_with_cave"));
  EXPECT_EQ(content.dungeonArt(dungeon), ArtRef("cave-entrance", "#554433"));
  EXPECT_EQ(content.art("ui.trader"), ArtRef("shop", "#E0C080"));

  ArtThemeDefinition::resetForTesting();
  ArtThemeDefinition::useContentFolder(fixture("repeated_ids"));
  // This folder supplies no cave picture, so the fallback ends at the placeholder. Anything the
  // theme's read prints is dropped unchecked.
  testing::internal::CaptureStdout();
  EXPECT_EQ(content.dungeonArt(dungeon), ArtRef::unknown());
  testing::internal::GetCapturedStdout();
  // Leaves the shared theme unread, so the next test doesn't inherit this folder's result.
  ArtThemeDefinition::resetForTesting();
}

class SpawnCard : public testing::Test {
 protected:
  // Both the registry and the catalogue have to be filled before spawnCard is called. Their output
  // is dropped here, so the lines a test sees come from its own spawn.
  void SetUp() override {
    testing::internal::CaptureStdout();
    ComponentBootstrap::registerAll(registry);
    content.loadAll(fixture("spawn_cards"));
    testing::internal::GetCapturedStdout();
  }

  // Captures the output of this one spawnCard call. The default tile has two different numbers,
  // one of them negative, so swapped coordinates or a lost sign would show in the Position check.
  std::pair<std::optional<Entity>, std::vector<std::string>> spawn(std::string_view id, TileCoord at = {3, -4}) {
    testing::internal::CaptureStdout();
    auto entity = content.spawnCard(id, at, world, registry);
    return {entity, splitLines(testing::internal::GetCapturedStdout())};
  }

  ComponentRegistry registry;
  ContentManager content;
  World world{7};
};

TEST_F(SpawnCard, GivesTheStandardComponentsAndLetsTheCardReplaceThem) {
  const auto [entity, lines] = spawn("bundle_log");
  // Stops the test when nothing was spawned, because reading through an empty optional below would
  // be undefined.
  ASSERT_TRUE(entity);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(world.getComponent<Name>(*entity)->value, "Bundle of Logs");
  EXPECT_EQ(world.getComponent<Description>(*entity)->value, "Stacks high.");
  EXPECT_EQ(world.getComponent<Position>(*entity)->tile, (TileCoord{3, -4}));
  const auto identity = world.getComponent<CardIdentity>(*entity);
  EXPECT_EQ(identity->definitionID, "bundle_log");
  EXPECT_EQ(identity->cardType, CardType::resource);
  const auto sprite = world.getComponent<SpriteInfo>(*entity);
  EXPECT_EQ(sprite->emoji, "🪵");
  EXPECT_EQ(sprite->artAsset, "log-pile");
  EXPECT_EQ(world.getComponent<Tags>(*entity)->values, (std::set<std::string>{"fuel", "wood"}));
  EXPECT_TRUE(world.getComponent<Draggable>(*entity)->enabled);
  // Compare the anvil in the next test: 10 instead of 50 here, and not draggable where this card
  // is. Neither value is the same for every card.
  EXPECT_EQ(world.getComponent<Stackable>(*entity)->maxStackSize, 50);
}

TEST_F(SpawnCard, ABadComponentEntryCostsALineAndSpawningGoesOn) {
  const auto [entity, lines] = spawn("anvil");
  ASSERT_TRUE(entity);
  ASSERT_EQ(lines.size(), 2u);
  // Only the start is compared, leaving the reason for the failure open; for the unregistered key
  // 'helth' the whole text is fixed.
  EXPECT_TRUE(startsWith(lines[0], "[Content] Failed to add component 'gold' to anvil: ")) << lines[0];
  EXPECT_EQ(lines[1], "[Content] Failed to add component 'helth' to anvil: No component registered for key: helth");

  // The failed entry leaves no Gold component behind, not even one with default values, while the
  // checks below find the rest of the entity in place.
  EXPECT_FALSE(world.getComponent<Gold>(*entity));
  EXPECT_FALSE(world.getComponent<Draggable>(*entity)->enabled);
  EXPECT_EQ(world.getComponent<Name>(*entity)->value, "Old Anvil");
  EXPECT_EQ(world.getComponent<Stackable>(*entity)->maxStackSize, 10);
  EXPECT_EQ(world.getComponent<SpriteInfo>(*entity)->artAsset, "anvil-icon");
}

TEST_F(SpawnCard, AnUnknownIdCreatesNothing) {
  const auto before = world.nextEntityID();
  const auto [entity, lines] = spawn("dragon_egg");
  EXPECT_FALSE(entity);
  EXPECT_EQ(lines, std::vector<std::string>{"[Content] Unknown card ID: dragon_egg"});
  // An entity created and then removed again would also leave a count of 0, but could use up an
  // id; the unchanged next id shows that the card is looked up before anything is created.
  EXPECT_EQ(world.nextEntityID(), before);
  EXPECT_EQ(world.entityCount(), 0u);
}

}  // namespace
}  // namespace tolvex
