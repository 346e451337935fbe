/*
 * Checks that a game world survives being saved and opened again. Most tests take a world, turn it
 * into a GameSave with createSave, encode that to bytes or a JSON tree, decode it, and open a
 * second bridge whose state or saved document is compared with the first. Others alter the
 * GameSave or its JSON in between, to see what loading refuses, replaces with a fallback or drops.
 * The later tests work on real files in a temporary folder and check size limits, failed writes
 * and the clearing of leftover files. Since each save carries its own write time, whole-document
 * comparisons first clear that field or copy it across.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <system_error>

#include "ecs/component_registry.h"
#include "game/core/bridge_fixture.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "test_folders.h"

namespace tolvex {
namespace {

using testing::newWorld;
using testing::shippedContent;

std::unique_ptr<GameBridge> reopen(const GameSave& save) { return testing::opened(save); }

// The document of a save, its write time set aside.
std::string documentOf(GameSave save) {
  // The save comes in by value, so clearing the time here leaves the caller's copy as it was.
  save.metadata.lastSavedAt = json::Date{};
  return json::dump(encodeGameSaveValue(save, json::DateStyle::iso8601));
}

// An empty folder of the running test's own for world files, removed after
// the test.
class TemporaryFolder {
 public:
  // Must be built inside a running test, because current_test_info() is null outside one. The test
  // name and process id together keep tests run in parallel processes out of each other's folders.
  // The folder is removed before it is created, in case an earlier process with the same id left
  // one behind.
  TemporaryFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("tolvex_save_" + std::string(test->name()) + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  // The overload taking an error code is used because an exception leaving a destructor would end
  // the whole test program.
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  // Counts direct children, not what lies inside subfolders. Names beginning with a dot are
  // counted too, so a forgotten hidden file shows up in the number.
  std::ptrdiff_t entries() const {
    return std::distance(std::filesystem::directory_iterator(path_), std::filesystem::directory_iterator());
  }

 private:
  std::filesystem::path path_;
};

// Gives the card ids in slot order, so comparing two results also catches items that changed
// places.
std::vector<std::string> cardsOf(const std::vector<InventorySlot>& slots) {
  std::vector<std::string> out;
  for (const auto& s : slots) out.push_back(s.cardID);
  return out;
}

// A world with three heroes (one of them away), items in pack, equipment and
// bank, journal lines, chronicle lines and rule state of every kind.
std::unique_ptr<GameBridge> busyWorld() {
  // The order of creation fixes the indexes the tests use: heroes[0] is the warrior, heroes[1]
  // Ysolde and heroes[2] Brann.
  auto bridge = newWorld(CharacterTemplate::warrior, 21, "Busyland");
  const auto mage = bridge->addHero("Ysolde", CharacterTemplate::mage);
  mage->playerID = "player-2";
  const auto ranger = bridge->addHero("Brann", CharacterTemplate::ranger);
  ranger->playerID = "player-3";
  // The tile is noted before the Position component is removed. Brann then has an entity but no
  // place in the world, which is the state of an away hero that the save has to carry.
  ranger->awayTile = bridge->position(*ranger);
  bridge->world.removeComponent<Position>(*ranger->entity);

  // Forty steps of 0.25 add up to 10, so the world is saved after some play and not in its first
  // moment.
  for (int i = 0; i < 40; ++i) bridge->update(0.25);
  bridge->log("A line the save does not keep.");

  // Inside acting the mage is the current hero, so inventory(), bankItems(), caveFloorTiles() and
  // the rest reach her state and not the first hero's.
  bridge->acting(mage, [&] {
    auto& pack = bridge->inventory();
    // The item is copied to the bank before it leaves the pack, and so ends up in one place. Left
    // in both it would be loaded once, and the reopened world would no longer give the same
    // document.
    bridge->bankItems().push_back(pack.back());
    pack.pop_back();
    bridge->bankGold() = 75;
    bridge->bankExpansionLevel() = 2;
    // Tiles, and below them the waystones, are added out of order on purpose: the tests expect the
    // same sets back whatever the order of insertion.
    bridge->caveFloorTiles() = {{3, 1}, {1, 2}, {1, 1}};
    bridge->attunedWaystones().insert("ws_zephyr");
    bridge->attunedWaystones().insert("ws_amber");
    bridge->merchant().standing = 12;
    bridge->merchant().wreckMarks = {{9, 9}, {-4, 2}};
    bridge->lootProgress().pityKills["2"] = 5;
    bridge->lootProgress().uniquesFound = {"ember_crown"};
    bridge->respawnPoint() = RespawnPoint::shrine({4, -7});
    bridge->activeDungeonID() = "old_mine";
    bridge->currentMap() = MapID::Map::cave;
    bridge->caveCurrentDepth() = 2;
    bridge->caveMaxDepth() = 3;
    // The largest 64-bit value fits neither a signed 64-bit integer nor, exactly, a double, so a
    // seed that passes through either on its way to the file and back comes out changed.
    bridge->activeCaveSeed() = std::numeric_limits<std::uint64_t>::max();
    bridge->heroStory().heard = {"prologue"};
    bridge->chronicle("Ysolde found a glowing stone.", ChronicleEntry::Kind::find);
  });

  // From here on the state belongs to the world and not to one hero, so it is set outside acting.
  bridge->overworld.generatedChunks.insert({{2, -1}, {0, 0}, {-3, 4}});
  bridge->magic.cityGenerated = true;
  bridge->items.nodeRespawns.push_back(NodeRespawn{"iron_vein", {5, 6}, 42.5});
  bridge->combat.bossCooldowns["old_mine"] = 600;
  // One field is left empty beside one that is set, so the save has to tell a missing value from a
  // present one.
  bridge->combat.legendLairs["ashen_wyrm"] = LegendLair{std::nullopt, 1200};
  bridge->items.trade.ledger["general|iron_ore"] = TradeState::Ledger{3.5, 8};
  bridge->items.trade.fishBanks["0,-1"] = TradeState::FishBank{4, 99};
  bridge->chronicle("The wyrm stirs.", ChronicleEntry::Kind::world);
  return bridge;
}

// Follows the whole path: save, encode, decode, open, save again. The document comparison covers
// whatever is written to the file, while the field checks after it show which part went wrong and
// look at state the document does not hold, such as hero ids and journals.
TEST(Saves, AWorldWrittenReadAndReopenedSavesTheSameDocument) {
  auto original = busyWorld();
  const GameSave first = original->createSave();
  const json::Bytes file = encodeGameSave(first, json::DateStyle::iso8601);
  const GameSave read = decodeGameSave(file, json::DateStyle::iso8601);
  auto reopened = reopen(read);

  EXPECT_EQ(documentOf(reopened->createSave()), documentOf(first));

  EXPECT_EQ(reopened->saveID, original->saveID);
  EXPECT_EQ(reopened->gameName, "Busyland");
  EXPECT_DOUBLE_EQ(reopened->gameTime, original->gameTime);
  EXPECT_EQ(reopened->chronicle(), original->chronicle());
  EXPECT_EQ(reopened->overworld.generatedChunks, original->overworld.generatedChunks);
  EXPECT_EQ(reopened->items.trade, original->items.trade);
  // An ASSERT, because the loop below indexes three heroes and must not run on a shorter list.
  ASSERT_EQ(reopened->heroes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& was = *original->heroes[i];
    const auto& now = *reopened->heroes[i];
    SCOPED_TRACE(was.name);
    EXPECT_EQ(now.name, was.name);
    // A hero's id is made anew on opening, while the entity keeps its number. Code that must find
    // a hero again after a reload cannot go by this id.
    EXPECT_NE(now.id, was.id);
    EXPECT_EQ(now.entity, was.entity);
    EXPECT_EQ(now.playerID, was.playerID);
    EXPECT_EQ(now.awayTile, was.awayTile);
    EXPECT_EQ(cardsOf(now.inventory), cardsOf(was.inventory));
    EXPECT_EQ(cardsOf(now.bankItems), cardsOf(was.bankItems));
    EXPECT_EQ(now.equipped.size(), was.equipped.size());
    EXPECT_EQ(now.caveFloorTiles, was.caveFloorTiles);
    EXPECT_EQ(now.attunedWaystones, was.attunedWaystones);
    EXPECT_EQ(now.merchant, was.merchant);
    EXPECT_EQ(now.lootProgress, was.lootProgress);
    EXPECT_EQ(now.respawnPoint, was.respawnPoint);
    EXPECT_EQ(now.story, was.story);
    EXPECT_EQ(now.activeCaveSeed, was.activeCaveSeed);
  }
  // Journals are not saved: the first hero is welcomed back, numbering anew.
  ASSERT_EQ(reopened->hero->journal.size(), 1u);
  EXPECT_EQ(reopened->hero->journal.front().text, "Welcome back, Busyland.");
  EXPECT_EQ(reopened->hero->journal.front().id, 1);
  // The welcome goes to the first hero alone; the others start with an empty journal.
  EXPECT_TRUE(reopened->heroes[1]->journal.empty());
  // The chronicle numbering continues.
  const auto lastID = reopened->chronicle().back().id;
  // With arguments, chronicle adds a line; without, it returns the lines. The last id is read
  // before the call, so the new line has to be exactly one higher.
  reopened->chronicle("Onwards.", ChronicleEntry::Kind::quest);
  EXPECT_EQ(reopened->chronicle().back().id, lastID + 1);
}

// A world file written by an earlier build (three heroes, quests, bank, cave
// and rule state of every kind): reopening and saving it must give the very
// same bytes, so that no change to the rules' shape silently changes files.
TEST(Saves, AWorldFileFromAnEarlierBuildIsSavedAgainByteForByte) {
  // Binary mode keeps line endings untouched, which a byte-for-byte comparison depends on.
  std::ifstream in(tolvex::test_folders::fixtures() / "saves" / "goldenvale.json", std::ios::binary);
  ASSERT_TRUE(in);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const GameSave read = decodeGameSave(file, json::DateStyle::iso8601);
  auto reopened = reopen(read);
  GameSave again = reopened->createSave();
  // createSave sets a new write time, so the old one is put back. Any other difference from the
  // fixture fails the test.
  again.metadata.lastSavedAt = read.metadata.lastSavedAt;
  const json::Bytes written = encodeGameSave(again, json::DateStyle::iso8601);
  EXPECT_EQ(json::asText(written), file);
}

TEST(Saves, MetadataDescribesTheFirstHeroWhateverHeroIsCurrent) {
  auto bridge = busyWorld();
  // The save is made while Ysolde, a mage, is the current hero, yet the metadata has to show the
  // warrior at heroes[0].
  const GameSave save = bridge->acting(bridge->heroes[1], [&] { return bridge->createSave(); });
  EXPECT_EQ(save.metadata.characterTemplate, "warrior");
  EXPECT_EQ(save.metadata.playerMaxHP, 115);
  EXPECT_EQ(save.metadata.version, SaveMetadata::currentVersion);
  EXPECT_EQ(save.metadata.gameMode, "standard");
  EXPECT_DOUBLE_EQ(save.metadata.playTime, bridge->gameTime);
  EXPECT_TRUE(save.metadata.isCompatible());
  // The hero list is optional in the save, so its presence is asserted before the lines below
  // dereference it.
  ASSERT_TRUE(save.bridge.heroes);
  EXPECT_EQ((*save.bridge.heroes)[1].playerID, "player-2");
  EXPECT_EQ((*save.bridge.heroes)[1].caveFloorTiles, (std::set<TileCoord>{{1, 1}, {1, 2}, {3, 1}}));
  // ws_havenbrook is not among the waystones busyWorld inserts; the hero has it already, and it
  // must be kept beside the two added there.
  EXPECT_EQ((*save.bridge.heroes)[1].attunedWaystones,
            (std::set<std::string>{"ws_amber", "ws_havenbrook", "ws_zephyr"}));
  EXPECT_FALSE(save.bridge.legacyHero);
}

// The two date styles differ in precision. The message form gives 1700000000.75 back unchanged,
// while the file form holds whole seconds and gives 1700000000. The random state at its 64-bit
// maximum must come through the message form without rounding.
TEST(Saves, FilesAndMessagesDifferOnlyInTheirDates) {
  auto bridge = newWorld();
  GameSave save = bridge->createSave();
  save.metadata.createdAt = json::Date{1700000000.75};
  save.world.rngState = std::numeric_limits<std::uint64_t>::max();

  const auto message = encodeGameSave(save, json::DateStyle::referenceSeconds);
  const GameSave fromMessage = decodeGameSave(message, json::DateStyle::referenceSeconds);
  EXPECT_EQ(fromMessage.metadata.createdAt, save.metadata.createdAt);
  EXPECT_EQ(fromMessage.world.rngState, std::numeric_limits<std::uint64_t>::max());

  const auto file = encodeGameSave(save, json::DateStyle::iso8601);
  // The fast writer gives exactly the text of the JSON layer's own dump.
  EXPECT_EQ(json::asText(file), json::dump(encodeGameSaveValue(save, json::DateStyle::iso8601)));
  EXPECT_EQ(json::asText(message), json::dump(encodeGameSaveValue(save, json::DateStyle::referenceSeconds)));
  const GameSave fromFile = decodeGameSave(file, json::DateStyle::iso8601);
  EXPECT_EQ(fromFile.metadata.createdAt, json::Date{1700000000});
  EXPECT_EQ(json::parse(file)["metadata"]["createdAt"], "2023-11-14T22:13:20Z");

  // Neither style accepts the other's dates. A mix-up of file and message is thus reported as an
  // error and does not load with wrong times.
  EXPECT_THROW(decodeGameSave(message, json::DateStyle::iso8601), json::DecodeError);
  EXPECT_THROW(decodeGameSave(file, json::DateStyle::referenceSeconds), json::DecodeError);
}

TEST(Saves, ADocumentMissingARequiredFieldDoesNotDecode) {
  auto bridge = newWorld();
  const json::Value good = encodeGameSaveValue(bridge->createSave(), json::DateStyle::iso8601);
  // Each case names one field to take out of a good document and says whether decoding still
  // succeeds, that is, whether the field is optional. The last part of a path must name a key the
  // document has, because erasing an absent key does nothing and raises no error.
  struct Case {
    const char* name;
    json::Value::json_pointer path;
    bool decodes;
  };
  const Case cases[] = {
      {"hero without merchant", json::Value::json_pointer("/bridge/heroes/0/merchant"), false},
      {"hero without story", json::Value::json_pointer("/bridge/heroes/0/story"), true},
      {"bridge without gameTime", json::Value::json_pointer("/bridge/gameTime"), false},
      {"bridge without pace", json::Value::json_pointer("/bridge/pace"), true},
      {"metadata without playTime", json::Value::json_pointer("/metadata/playTime"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so exactly one field is missing at a time.
    json::Value doc = good;
    doc.at(c.path.parent_pointer()).erase(c.path.back());
    if (c.decodes) {
      EXPECT_NO_THROW(decodeGameSaveValue(doc, json::DateStyle::iso8601));
    } else {
      EXPECT_THROW(decodeGameSaveValue(doc, json::DateStyle::iso8601), json::DecodeError);
    }
  }
}

// Builds the old form from a current document: the keys a version 2 file lacks are erased, and the
// single hero's body and pack are listed directly under the bridge. Opening it must give one hero,
// with defaults for what the old form does not say.
TEST(Saves, AVersionTwoSaveOpensAsOneHeroWithTheDefaults) {
  auto bridge = newWorld(CharacterTemplate::artisan, 5, "Oldworld");
  const EntityID body = bridge->hero->entity->id;
  std::vector<EntityID> pack;
  for (const auto& slot : bridge->inventory()) pack.push_back(slot.id);
  json::Value doc = encodeGameSaveValue(bridge->createSave(), json::DateStyle::iso8601);

  json::Value& b = doc["bridge"];
  for (const char* key : {"heroes", "pace", "deathRule", "clothWear", "chronicle", "legendLairs", "storyWorld"}) {
    b.erase(key);
  }
  b["playerEntityID"] = body;
  b["inventoryEntityIDs"] = pack;
  // In the old form the standing belongs to the world's trade. Opening moves it to the hero's
  // merchant state and leaves the trade's own field empty, as the checks below show.
  b["trade"]["standing"] = 40;
  doc["metadata"]["version"] = 2;
  // Without a hero record, the hero's template is taken from the metadata and the name from the
  // world.
  doc["metadata"]["template"] = "artisan";

  const GameSave old = decodeGameSaveValue(doc, json::DateStyle::iso8601);
  auto opened = reopen(old);
  ASSERT_EQ(opened->heroes.size(), 1u);
  const Hero& hero = *opened->hero;
  EXPECT_EQ(hero.name, "Oldworld");
  EXPECT_EQ(hero.characterTemplate, CharacterTemplate::artisan);
  EXPECT_EQ(hero.entity, Entity{body});
  EXPECT_EQ(hero.inventory.size(), pack.size());
  // The altered document lists a pack but no worn items, so nothing is equipped.
  EXPECT_TRUE(hero.equipped.empty());
  EXPECT_EQ(hero.merchant.standing, 40);
  EXPECT_EQ(hero.currentMap, MapID::Map::overworld);
  EXPECT_EQ(hero.overworldPlayerPosition, TileCoord::origin());
  EXPECT_EQ(hero.caveCurrentDepth, 1);
  EXPECT_EQ(hero.caveMaxDepth, 1);
  EXPECT_EQ(hero.respawnPoint, RespawnPoint::town());
  EXPECT_DOUBLE_EQ(hero.lastEncounterTime, -120);
  EXPECT_EQ(hero.inventorySortMode, InventorySortMode::category);
  EXPECT_TRUE(hero.questBoard.activeQuests.empty());
  EXPECT_TRUE(hero.attunedWaystones.empty());
  EXPECT_FALSE(hero.playerID);
  EXPECT_FALSE(opened->items.trade.standing);
  EXPECT_EQ(opened->deathRule, DeathRule::keep);
  EXPECT_EQ(opened->pace, WorldPace::standard);
  EXPECT_TRUE(opened->chronicle().empty());

  // Saving again writes the current form: version 3, a hero list of one, and none of the old keys,
  // so the two forms are never mixed in one file.
  const json::Value again = encodeGameSaveValue(opened->createSave(), json::DateStyle::iso8601);
  EXPECT_EQ(again["metadata"]["version"], 3);
  EXPECT_EQ(again["bridge"]["heroes"].size(), 1u);
  EXPECT_FALSE(again["bridge"].contains("playerEntityID"));
  EXPECT_FALSE(again["bridge"].contains("inventoryEntityIDs"));
  EXPECT_FALSE(again["bridge"]["trade"].contains("standing"));
}

TEST(Saves, UnknownOptionTextsOpenWithTheFallbacks) {
  auto bridge = newWorld();
  GameSave save = bridge->createSave();
  save.bridge.gameMode = "chaos";
  save.bridge.pace = "medium";
  save.bridge.deathRule.reset();
  save.bridge.clothWear = "shred";
  save.metadata.characterTemplate = "bard";
  // A list that is present but empty is not the same as no list: a missing list means the old
  // single-hero form.
  save.bridge.heroes = std::vector<HeroSave>{};

  // Built directly and not through reopen, so the options can be checked right after construction.
  // The constructor alone settles them, before bootstrapForLoad runs.
  GameBridge opened(save);
  EXPECT_EQ(opened.gameMode, GameMode::standard);
  EXPECT_EQ(opened.pace, WorldPace::standard);
  EXPECT_EQ(opened.deathRule, DeathRule::keep);
  EXPECT_EQ(opened.clothWear, ClothWear::repair);
  EXPECT_EQ(opened.hero->characterTemplate, CharacterTemplate::warrior);

  // An empty hero list keeps the placeholder, named after the world.
  opened.contentFolder = shippedContent();
  opened.bootstrapForLoad(save);
  ASSERT_EQ(opened.heroes.size(), 1u);
  EXPECT_EQ(opened.hero->name, "Testland");
  EXPECT_FALSE(opened.hero->entity);
  EXPECT_EQ(opened.hero->journal.back().text, "Welcome back, Testland.");
}

TEST(Saves, RestoringAHeroKeepsOnlyWhatStillLives) {
  auto bridge = newWorld();
  // The record is taken while the first pack item still lives, so it goes on listing that item
  // after the entity is destroyed.
  HeroSave record = bridge->heroSave();
  const Entity gone = bridge->inventory().front().entity;
  bridge->world.destroyEntity(gone);
  // Creating an entity and destroying it at once gives an id that was real but no longer names
  // anything alive.
  const Entity dead = bridge->world.createEntity();
  bridge->world.destroyEntity(dead);

  record.entityID = dead.id;
  record.characterTemplate = "bard";
  record.currentMap = "moon";
  record.inventorySortMode = "random";
  // No equip slot is called "tail", so this entry has to be dropped while the real slots stay.
  record.equippedSlots["tail"] = record.equippedSlots.begin()->second;
  record.currentCaveEntityIDs = {gone.id, bridge->inventory().back().id};

  auto h = std::make_shared<Hero>("Restored", templateOrDefault(record.characterTemplate));
  // restoreHero fills the current hero, so the new hero is made current with acting. The bridge's
  // own first hero is not the one restored.
  bridge->acting(h, [&] { bridge->restoreHero(record); });
  EXPECT_EQ(h->characterTemplate, CharacterTemplate::warrior);
  // The body's id names nothing that lives: the hero has no body rather than
  // a dangling one that a later entity could take over.
  EXPECT_FALSE(h->entity);
  // One less than the record lists: the destroyed item is left out. The equipped count below is
  // one less for the "tail" entry.
  EXPECT_EQ(h->inventory.size(), record.inventoryEntityIDs.size() - 1);
  EXPECT_EQ(h->equipped.size(), record.equippedSlots.size() - 1);
  EXPECT_EQ(h->currentMap, MapID::Map::overworld);
  EXPECT_EQ(h->inventorySortMode, InventorySortMode::category);
  // Of the two ids in the record one is dead and one alive, so one remains.
  EXPECT_EQ(h->currentCaveEntities.size(), 1u);
  // A hero without a body saves no entity id, so the dead id does not return in the next save.
  EXPECT_FALSE(bridge->acting(h, [&] { return bridge->heroSave(); }).entityID);
}

// A damaged or hostile save lists one entity in several places: the world it
// opens into holds every body and item once, worn only where it fits, and a
// chronicle no longer than the world keeps.
TEST(Saves, AWorldNeverOpensWithAnEntityInTwoPlaces) {
  auto bridge = newWorld();
  bridge->addHero("Ysolde", CharacterTemplate::mage);
  GameSave save = bridge->createSave();
  auto& heroes = *save.bridge.heroes;
  HeroSave& first = heroes[0];
  ASSERT_FALSE(first.inventoryEntityIDs.empty());
  ASSERT_FALSE(first.equippedSlots.empty());
  const EntityID body = *first.entityID;
  const EntityID item = first.inventoryEntityIDs.front();
  // The structured binding copies the pair. A reference would follow the map, which is rewritten a
  // few lines below.
  const auto [wornSlot, worn] = *first.equippedSlots.begin();

  heroes[1].entityID = body;  // two heroes, one body
  heroes[1].inventoryEntityIDs.push_back(item);
  for (int i = 0; i < 50; ++i) first.inventoryEntityIDs.push_back(item);
  first.bankEntityIDs.push_back(item);
  first.inventoryEntityIDs.push_back(body);  // the hero's own body in its pack
  // The same item now claims each slot there is. After opening it may be worn in its original slot
  // alone.
  for (const auto slot : json::allCases<EquipSlot>()) first.equippedSlots[std::string(json::toText(slot))] = worn;
  std::vector<ChronicleEntry> lines;
  // Far more lines than the chronicle keeps, with ids 1 to 100000, so the check below can tell
  // which end was cut.
  for (std::int64_t id = 1; id <= 100000; ++id) lines.push_back({id, {}, "A line.", ChronicleEntry::Kind::world, 0});
  save.bridge.chronicle = lines;

  // Goes through real bytes and back, so the doubled entries are shown to pass decoding and to be
  // sorted out when the world is opened.
  auto opened = reopen(decodeGameSave(encodeGameSave(save, json::DateStyle::iso8601), json::DateStyle::iso8601));
  const Hero& one = *opened->heroes[0];
  const Hero& two = *opened->heroes[1];
  EXPECT_EQ(one.entity, Entity{body});
  // The first hero in the list keeps a body claimed twice; the later one is left without.
  EXPECT_FALSE(two.entity);

  // Counts in how many packs, banks and slots of both heroes each entity appears. An item still
  // held twice, even by different heroes, gives a count above 1.
  std::map<EntityID, int> places;
  for (const Hero* h : {&one, &two}) {
    for (const auto& slot : h->inventory) ++places[slot.id];
    for (const auto& slot : h->bankItems) ++places[slot.id];
    for (const auto& [slot, it] : h->equipped) ++places[it.id];
  }
  for (const auto& [id, count] : places) EXPECT_EQ(count, 1) << "entity " << id;
  EXPECT_FALSE(places.contains(body));
  EXPECT_TRUE(places.contains(item));
  ASSERT_TRUE(one.equipped.contains(*json::enumFromText<EquipSlot>(wornSlot)));
  EXPECT_EQ(one.equipped.at(*json::enumFromText<EquipSlot>(wornSlot)).id, worn);
  // The undamaged world is the measure: if any of the fifty extra copies still weighed on the
  // hero, the two weights would differ.
  EXPECT_EQ(opened->acting(opened->heroes[0], [&] { return opened->carriedWeight(); }),
            bridge->acting(bridge->heroes[0], [&] { return bridge->carriedWeight(); }));

  ASSERT_EQ(opened->chronicle().size(), GameBridge::chronicleLength);
  // The newest lines are kept. If the length were 200, the first id left would be 100000 - 200 + 1
  // = 99801. Numbering then goes on from the last id, so the next line is 100001.
  EXPECT_EQ(opened->chronicle().front().id, 100000 - static_cast<std::int64_t>(GameBridge::chronicleLength) + 1);
  opened->chronicle("Onwards.", ChronicleEntry::Kind::world);
  EXPECT_EQ(opened->chronicle().back().id, 100001);
}

TEST(Saves, AnUnknownComponentKeyRefusesTheWorldBeforeAnyHeroIsWelcomed) {
  auto bridge = newWorld();
  GameSave save = bridge->createSave();
  // The value is valid JSON, so the unknown key is the one thing wrong with this world.
  save.world.components["helth"] = json::toBytes("{}");
  // Construction stays outside the try block: the refusal is expected from bootstrapForLoad, and
  // an exception thrown here would fail the test.
  GameBridge opened(save);
  opened.contentFolder = shippedContent();
  try {
    opened.bootstrapForLoad(save);
    FAIL() << "opened a world with an unknown component key";
  } catch (const RegistryError& e) {
    EXPECT_EQ(std::string(e.what()), "No component registered for key: helth");
  }
  // The error comes before the welcome line is logged, so the placeholder hero's journal is still
  // empty.
  EXPECT_TRUE(opened.hero->journal.empty());
}

TEST(Saves, OversizedDocumentsAreRefusedBeforeParsing) {
  // One byte over the limit of 100. Blanks alone would not parse either, so the message about
  // length shows that the size is checked first.
  const std::string huge(101, ' ');
  try {
    decodeGameSave(huge, json::DateStyle::iso8601, 100);
    ADD_FAILURE() << "read";
  } catch (const json::DecodeError& e) {
    EXPECT_STREQ(e.what(), "The saved game is 101 bytes long, more than the 100 bytes a saved game may have.");
  }
  // A short but cut-off document passes the size check and fails in parsing, with the same
  // exception type, so callers need a single catch for both.
  EXPECT_THROW(decodeGameSave(std::string_view("{\"metadata\":"), json::DateStyle::iso8601), json::DecodeError);
}

// The world written straight from its stores gives the bytes of the tree:
// for a busy world in both date forms, and for the world file of an earlier
// build, which it writes again byte for byte.
TEST(Saves, TheStreamingWriterWritesTheBytesOfTheTree) {
  auto bridge = busyWorld();
  for (const auto dates : {json::DateStyle::iso8601, json::DateStyle::referenceSeconds}) {
    const json::Bytes written = bridge->writeSave(dates, maxSavedGameBytes);
    GameSave viaTree = bridge->createSave();
    const GameSave read = decodeGameSave(written, dates);
    viaTree.metadata.lastSavedAt = read.metadata.lastSavedAt;
    EXPECT_EQ(json::asText(written), json::dump(encodeGameSaveValue(viaTree, dates)));
    EXPECT_EQ(json::asText(encodeGameSave(viaTree, dates)), json::asText(written));
  }

  std::ifstream in(tolvex::test_folders::fixtures() / "saves" / "goldenvale.json", std::ios::binary);
  ASSERT_TRUE(in);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const GameSave golden = decodeGameSave(file, json::DateStyle::iso8601);
  auto reopened = reopen(golden);
  // The fixture cannot be compared with the written bytes directly, as the write time differs. The
  // bytes are decoded, given the fixture's time and encoded again.
  GameSave again =
      decodeGameSave(reopened->writeSave(json::DateStyle::iso8601, maxSavedGameBytes), json::DateStyle::iso8601);
  again.metadata.lastSavedAt = golden.metadata.lastSavedAt;
  EXPECT_EQ(json::asText(encodeGameSave(again, json::DateStyle::iso8601)), file);
}

// The writer draws the line where the reader does: a world whose file would
// pass the limit is refused before its file is touched, and the file of the
// last good save stays as it was.
TEST(Saves, AWorldOverTheLimitIsNeverWrittenOverAGoodFile) {
  const TemporaryFolder folder;
  const auto file = folder.path() / "world.json";
  // Opens the file anew on each call, so it shows what is on disk at that moment.
  const auto contents = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };

  auto bridge = newWorld();
  bridge->saveToFile(file, maxSavedGameBytes);
  const std::string good = contents();
  // The file's own length serves as the limit, which tests the exact edge: size is accepted and
  // size - 1 refused, by reader and writer alike. The later writeSave has another write time but
  // the same length, because an ISO date in whole seconds has a fixed width.
  const std::size_t size = good.size();
  EXPECT_EQ(decodeGameSave(good, json::DateStyle::iso8601, size).metadata.name, "Testland");
  EXPECT_THROW(decodeGameSave(good, json::DateStyle::iso8601, size - 1), json::DecodeError);
  EXPECT_EQ(bridge->writeSave(json::DateStyle::iso8601, size).size(), size);

  const std::string refusal = "The world is too large to save: its saved game would be more than the " +
                              std::to_string(size - 1) +
                              " bytes a saved game may have, so it could not be opened again.";
  // Three ways to reach the limit: building the bytes, saving the bridge to a file, and writing
  // ready-made bytes to a file. Each must refuse with the same message.
  const std::function<void()> saves[] = {
      [&] { bridge->writeSave(json::DateStyle::iso8601, size - 1); },
      [&] { bridge->saveToFile(file, size - 1); },
      [&] { writeSaveFile(file, json::toBytes(good), size - 1); },
  };
  for (const auto& save : saves) {
    try {
      save();
      ADD_FAILURE() << "saved";
    } catch (const json::EncodeError& e) {
      EXPECT_EQ(e.what(), refusal);
    }
  }
  // A world grown far past the limit stops being written early.
  for (int i = 0; i < 2000; ++i) bridge->world.addComponent(Name{std::string(200, 'x')}, bridge->world.createEntity());
  EXPECT_THROW(bridge->saveToFile(file, size), json::EncodeError);

  EXPECT_EQ(contents(), good);
  // One entry means that the refused saves left no half-written file beside the good one.
  EXPECT_EQ(folder.entries(), 1);
}

TEST(Saves, AFailedWriteLeavesNoFileBehind) {
  const TemporaryFolder folder;
  // A folder that is not empty stands at the target path, so a new file can neither be written
  // there nor be renamed over it.
  std::filesystem::create_directories(folder.path() / "world.json" / "in the way");
  const json::Bytes bytes = json::toBytes("{}");
  struct Case {
    const char* name;
    std::filesystem::path file;
  };
  const Case cases[] = {
      {"a folder where the file goes", folder.path() / "world.json"},
      {"a folder that does not exist", folder.path() / "missing" / "world.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      writeSaveFile(c.file, bytes);
      ADD_FAILURE() << "written";
    } catch (const SaveFileError& e) {
      // rfind with position 0 tests for a prefix. What follows the colon is the reason and may
      // differ between systems, so it is not compared.
      EXPECT_EQ(std::string(e.what()).rfind("The world file '" + c.file.string() + "' could not be written: ", 0), 0u)
          << e.what();
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "world.json" / "in the way"));
  // Only the blocking folder is left: the failed writes neither kept a temporary file nor created
  // the "missing" folder.
  EXPECT_EQ(folder.entries(), 1);
}

// A save killed half way leaves its hidden new file; the next write of the
// same file removes such files and nothing else: not another file's, not a
// name that only looks alike, not a link or a folder, and not the new file
// of a write still under way (which holds it locked).
TEST(Saves, AWriteRemovesTheLeftoversOfItsOwnFileAndNothingElse) {
  const TemporaryFolder folder;
  const auto in = [&](const std::string& name) { return folder.path() / name; };
  const auto put = [&](const std::string& name) { std::ofstream(in(name), std::ios::binary) << "half a world"; };
  put("world.json");
  put("elsewhere");
  // Each case makes one entry in the folder and says whether the next write must remove it. The
  // names removed are a dot, the file's name, ".saving-" and exactly six letters or digits. The
  // others break one part of that: another file name, five or seven characters, a sign among the
  // six, no leading dot or a different letter case.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool removed;
  };
  const auto file = [&](const std::filesystem::path& path) { put(path.filename().string()); };
  int underWay = -1;
  const Case cases[] = {
      {".world.json.saving-AbC123", file, true},
      {".world.json.saving-zzzzzz", file, true},
      {".world.json.saving-09aZ9z", file, true},
      {".other.json.saving-AbC123", file, false},
      {".world 2.json.saving-AbC123", file, false},
      {".world.json.saving-AbC12", file, false},
      {".world.json.saving-AbC1234", file, false},
      {".world.json.saving-AbC12!", file, false},
      {".world.json.saving-AbC12.", file, false},
      {"world.json.saving-AbC123", file, false},
      {".world.json.savinG-AbC123", file, false},
      {".world.json.saving-LiNk12",
       [&](const std::filesystem::path& path) { std::filesystem::create_symlink(in("elsewhere"), path); }, false},
      {".world.json.saving-FoLd12", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); },
       false},
      {".world.json.saving-BuSy12",
       [&](const std::filesystem::path& path) {
         file(path);
         // The descriptor stays open past the lambda, because closing it would give up the lock. A
         // flock belongs to the open file and not to the process, so the writer, though in the
         // same process, still finds the file locked when it opens it itself.
         underWay = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
         ASSERT_EQ(::flock(underWay, LOCK_EX | LOCK_NB), 0);
       },
       false},
  };
  // Everything is in place before the write, since it is the write that clears leftovers.
  for (const auto& c : cases) c.make(in(c.name));

  const json::Bytes bytes = json::toBytes(R"({"whole":true})");
  writeSaveFile(in("world.json"), bytes);

  std::ifstream written(in("world.json"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), R"({"whole":true})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // symlink_status looks at the link itself and does not follow it to its target.
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(in(c.name))), !c.removed);
  }
  EXPECT_TRUE(std::filesystem::exists(in("elsewhere")));
  // Everything but the removed leftovers, and no new file of this write.
  EXPECT_EQ(folder.entries(), 2 + static_cast<std::ptrdiff_t>(std::count_if(std::begin(cases), std::end(cases),
                                                                            [](const Case& c) { return !c.removed; })));

  // Once the other write is gone, its file is a leftover like any other.
  ::close(underWay);
  // Clearing can also be called on its own, without writing the world file.
  removeLeftoverSaves(in("world.json"));
  EXPECT_FALSE(std::filesystem::exists(in(".world.json.saving-BuSy12")));
  EXPECT_TRUE(std::filesystem::exists(in(".other.json.saving-AbC123")));
}

// The host writes a hero's converted save fields over the last ones at each
// update; whatever those held, the result is what a fresh save gives.
TEST(Saves, SaveFieldsWrittenOverTheLastOnesAreAFreshSaves) {
  auto bridge = newWorld();
  Hero& hero = *bridge->hero;
  // This one object is filled again and again without being reset, so anything an earlier fill
  // left behind would show in a comparison with fresh refs.
  HeroSaveRefs written;
  bridge->fillHeroSaveRefs(written);
  EXPECT_EQ(written, bridge->heroSaveRefs());
  ASSERT_FALSE(hero.equipped.empty());
  // Two pack items are needed: one is taken off the end further down, and the pack should not be
  // empty after that.
  ASSERT_GE(bridge->inventory().size(), 2u);
  // A copy, because the slot it comes from is overwritten and then erased by the changes below,
  // while later ones still use the item.
  const InventorySlot worn = hero.equipped.begin()->second;
  // The changes build on one another and run in this order on the same hero. Together they make
  // fields grow, shrink, change value and become empty, which are the cases where a fill over old
  // content could keep something stale.
  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"nothing", [] {}},
      {"another piece in the slot", [&] { hero.equipped[hero.equipped.begin()->first] = bridge->inventory().front(); }},
      {"a slot emptied", [&] { hero.equipped.erase(hero.equipped.begin()->first); }},
      {"another slot filled", [&] { hero.equipped.insert_or_assign(EquipSlot::ring, worn); }},
      {"the pack shorter", [&] { bridge->inventory().pop_back(); }},
      {"an item banked", [&] { bridge->bankItems().push_back(worn); }},
      {"no body", [&] { hero.entity.reset(); }},
      {"underground", [&] { hero.currentMap = MapID::Map::cave; }},
      {"sorted otherwise", [&] { hero.inventorySortMode = InventorySortMode::name; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    c.change();
    bridge->fillHeroSaveRefs(written);
    EXPECT_EQ(written, bridge->heroSaveRefs());
  }
}

}  // namespace
}  // namespace tolvex
