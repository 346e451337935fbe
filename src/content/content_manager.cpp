/*
 * Fills a catalogue from a folder of JSON files and answers lookups, art choices and card spawning
 * from it. loadAll passes each file through readContent, which turns a failed read into an empty
 * optional, and stores records with ids in maps where, depending on the kind, the last or the
 * first record of an id wins. The lookups by id share one search over those maps, and spawnCard
 * turns a card found this way into an entity. Loading has to finish before records are handed out,
 * because it can replace them.
 */
#include "content/content_manager.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <system_error>
#include <utility>

#include "ecs/component_registry.h"
#include "ecs/components/basic.h"
#include "ecs/components/card.h"
#include "ecs/world.h"

namespace tolvex {
namespace {

void printLine(const std::string& line) { std::cout << line << '\n' << std::flush; }

// Reads and decodes one content file. Absent: nullopt, in silence. Present
// but unreadable or undecodable: nullopt and one error line, so that nothing
// of the file is used.
template <class T>
std::optional<T> readContent(const std::filesystem::path& folder, std::string_view name) {
  const auto path = contentFilePath(folder, name);
  std::error_code error;
  // Only not_found counts as absent. Another failure, such as a folder that may not be searched,
  // goes on to readContentFile, which throws and so earns an error line. The error_code form keeps
  // this check, which stands outside the try, from throwing a filesystem error.
  if (std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found) return std::nullopt;
  try {
    return json::decode<T>(json::parse(readContentFile(path)));
  } catch (const std::exception& failure) {
    printLine("[Content] Error loading " + std::string(name) + ".json: " + failure.what());
    return std::nullopt;
  }
}

template <class T>
std::vector<T> readList(const std::filesystem::path& folder, std::string_view name) {
  auto list = readContent<std::vector<T>>(folder, name);
  // A missing or bad file looks the same as an empty list from here on; the difference shows only
  // on the console.
  return list ? std::move(*list) : std::vector<T>{};
}

// Later records of an id replace earlier ones.
template <class T>
void storeReplacing(ContentIndex<T>& index, std::vector<T>&& records) {
  // std::move is only a cast here: the map searches by record.id, and copies it as the key of a
  // new entry, before the record's contents are moved out.
  for (auto& record : records) index.insert_or_assign(record.id, std::move(record));
}

// The first record of an id wins; later ones are dropped without a word.
template <class T>
ContentIndex<T> indexFirstWins(const std::vector<T>& records) {
  ContentIndex<T> index;
  // Copies instead of moving, because loadAll goes on using the spell list and the story's own
  // vectors after indexing them.
  for (const auto& record : records) index.try_emplace(record.id, record);
  return index;
}

template <class T>
const T* find(const ContentIndex<T>& index, std::string_view id) {
  // The transparent std::less<> of ContentIndex lets this search compare the string_view directly,
  // without building a std::string.
  const auto it = index.find(id);
  return it == index.end() ? nullptr : &it->second;
}

ArtRef artOf(const std::optional<std::string>& icon, const std::optional<std::string>& tint,
             std::string_view defaultTint) {
  if (!icon) return ArtRef::unknown();
  return ArtRef(*icon, tint ? *tint : std::string(defaultTint));
}

}  // namespace

// The order decides which card survives a repeated id: loadAll stores the files in this sequence,
// so a card in "spells" replaces one of the same id from "resources".
const std::vector<std::string_view>& ContentManager::cardFiles() {
  static const std::vector<std::string_view> files{"resources", "creatures", "structures",
                                                   "equipment", "uniques",   "spells"};
  return files;
}

const std::vector<std::string_view>& ContentManager::biomeFiles() {
  static const std::vector<std::string_view> files{"plains", "forest",     "hills",     "swamp", "snow",
                                                   "dread",  "ash",        "road",      "water", "mountain",
                                                   "lava",   "city_floor", "cave_floor"};
  return files;
}

ContentManager::ContentManager()
    : world(WorldDefinition::empty()), loot(LootTablesDefinition::empty()), story(StoryDefinition::empty()) {}

// Nothing is cleared first. A second call on the same catalogue would append the recipes again,
// while cards, biomes and statuses would be overwritten by id.
void ContentManager::loadAll(const std::filesystem::path& folder) {
  for (const auto name : cardFiles()) storeReplacing(cards, readList<CardDefinition>(folder, name));

  for (auto& rule : readList<InteractionRule>(folder, "crafting")) interactions.push_back(std::move(rule));

  for (const auto name : biomeFiles()) storeReplacing(biomes, readList<BiomeDefinition>(folder, name));

  storeReplacing(statuses, readList<StatusDefinition>(folder, "status_effects"));

  auto spellList = readList<SpellDefinition>(folder, "spellbook");
  // Index before sorting: the first record of a repeated id has to be the first in the file, not
  // the one with the lowest circle or mana.
  spells = indexFirstWins(spellList);
  // A spell of circle 1 with mana 9 comes before one of circle 2 with mana 4, since mana is
  // compared only within a circle. The sort must be stable to keep full ties in file order.
  std::stable_sort(spellList.begin(), spellList.end(), [](const SpellDefinition& a, const SpellDefinition& b) {
    return a.circle != b.circle ? a.circle < b.circle : a.mana < b.mana;
  });
  spellOrder = std::move(spellList);

  vendors = indexFirstWins(readList<VendorDefinition>(folder, "vendors"));

  if (auto tables = readContent<LootTablesDefinition>(folder, "loot_tables")) loot = std::move(*tables);

  if (auto tuning = readContent<TradesDefinition>(folder, "trades")) trades = std::move(*tuning);

  if (auto read = readContent<StoryDefinition>(folder, "story")) {
    // Move first, then index: the local story is emptied by the move, so both indexes are built
    // from the member, and only when a story was read.
    story = std::move(*read);
    storyQuests = indexFirstWins(story.quests);
    speakers = indexFirstWins(story.speakers);
  }

  if (auto layout = readContent<WorldDefinition>(folder, "world")) world = std::move(*layout);

  // Maps are counted after repeated ids have been merged, so a spell listed twice counts once
  // although spellOrder keeps both. Recipes are counted with their repeats.
  printLine("[Content] Loaded " + std::to_string(cards.size()) + " cards, " + std::to_string(interactions.size()) +
            " recipes, " + std::to_string(biomes.size()) + " biomes, " + std::to_string(statuses.size()) +
            " statuses, " + std::to_string(spells.size()) + " spells, " + std::to_string(world.zones.size()) +
            " zones");
}

const CardDefinition* ContentManager::card(std::string_view id) const { return find(cards, id); }

std::string ContentManager::name(std::string_view cardID) const {
  const auto* definition = card(cardID);
  return definition ? definition->name : std::string(cardID);
}

const StatusDefinition* ContentManager::status(std::string_view id) const { return find(statuses, id); }

const SpellDefinition* ContentManager::spell(std::string_view id) const { return find(spells, id); }

const VendorDefinition* ContentManager::vendor(std::string_view id) const { return find(vendors, id); }

ArtRef ContentManager::art(std::string_view key) const { return ArtRef::ui(key); }

ArtRef ContentManager::cardArt(std::string_view cardID) const {
  const auto* definition = card(cardID);
  return definition ? artOf(definition->art, definition->tint, "#E8E0D0") : ArtRef::unknown();
}

ArtRef ContentManager::spellArt(std::string_view spellID) const {
  const auto* definition = spell(spellID);
  return definition ? artOf(definition->art, definition->tint, "#C08CFF") : ArtRef::unknown();
}

ArtRef ContentManager::zoneArt(const ZoneDefinition& zone) const { return artOf(zone.art, zone.tint, "#E8D8A8"); }

ArtRef ContentManager::dungeonArt(const DungeonDefinition& dungeon) const {
  // Tested before artOf is called, because artOf answers a missing icon with the placeholder and
  // the theme's cave art would never be reached.
  if (!dungeon.art) return ArtRef::ui("place.cave");
  return artOf(dungeon.art, dungeon.tint, "#B0A090");
}

std::optional<Entity> ContentManager::spawnCard(std::string_view id, TileCoord at, World& world,
                                                const ComponentRegistry& registry) const {
  const auto* definition = card(id);
  if (!definition) {
    printLine("[Content] Unknown card ID: " + std::string(id));
    return std::nullopt;
  }

  // The entity is created only once the card is known, so an unknown id leaves the world
  // unchanged.
  const Entity entity = world.createEntity();
  world.addComponent(Name{definition->name}, entity);
  world.addComponent(Description{definition->description}, entity);
  world.addComponent(Position{at}, entity);
  world.addComponent(CardIdentity{definition->id, definition->type}, entity);
  world.addComponent(SpriteInfo{definition->emoji, definition->art, definition->type}, entity);
  world.addComponent(Tags{{definition->tags.begin(), definition->tags.end()}}, entity);
  world.addComponent(Draggable{true}, entity);
  // Always 10: the item rules read stacking from the definition, not from
  // this component, unless the card's own components replace it.
  world.addComponent(Stackable{10}, entity);

  // Has to follow the standard components, or they would overwrite the card's own values. The
  // entries are applied in key order, as the map is sorted.
  if (definition->components) {
    for (const auto& [key, value] : *definition->components) {
      // One try per entry: a throw costs that component alone, and the entity is kept and returned
      // even if no entry could be added.
      try {
        registry.addComponent(key, AnyCodableValue::toJson(value), entity, world);
      } catch (const std::exception& failure) {
        printLine("[Content] Failed to add component '" + key + "' to " + definition->id + ": " + failure.what());
      }
    }
  }
  return entity;
}

}  // namespace tolvex
