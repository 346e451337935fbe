// The read-only catalogue of one world's data-driven content: cards, crafting
// recipes, biomes, statuses, spells, vendors, loot tables, trade tuning, story
// and world layout. The rules object fills its own catalogue once with
// loadAll when a world starts; from then on every rule reads it by id or
// through its fields, and nothing writes to it.
//
// Loading never stops the program: an absent file is skipped in silence; a
// file that cannot be read or decoded costs one console line
// ("[Content] Error loading <name>.json: <error>") and leaves the field as it
// was, empty or built in. A bad element fails its whole file.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/art.h"
#include "content/biome_definition.h"
#include "content/card_definition.h"
#include "content/content_folder.h"
#include "content/loot_tables.h"
#include "content/recipe.h"
#include "content/spell_definition.h"
#include "content/status_definition.h"
#include "content/story_definition.h"
#include "content/trades.h"
#include "content/vendor_definition.h"
#include "content/world_definition.h"
#include "ecs/entity.h"
#include "ecs/grid.h"

namespace tolvex {

class World;
class ComponentRegistry;

// Records by their own id, ordered so that any walk over them is the same in
// every run; looked up by std::string or std::string_view alike.
template <class T>
using ContentIndex = std::map<std::string, T, std::less<>>;

class ContentManager {
 public:
  // The content files in load order, by kind. Exposed so that tests and
  // tools can name every file the catalogue reads.
  static const std::vector<std::string_view>& cardFiles();
  static const std::vector<std::string_view>& biomeFiles();

  // An empty catalogue: empty lists and tables, and the built-in loot tables,
  // trade tuning, story and world layout.
  ContentManager();

  // One owner, and copies of the whole catalogue are never wanted.
  ContentManager(const ContentManager&) = delete;
  ContentManager& operator=(const ContentManager&) = delete;
  ContentManager(ContentManager&&) = default;
  ContentManager& operator=(ContentManager&&) = default;

  // Reads every content file of `folder`, in the fixed order, and ends with
  // the line "[Content] Loaded N cards, N recipes, N biomes, N statuses,
  // N spells, N zones". Never throws. Called once on a new catalogue.
  void loadAll(const std::filesystem::path& folder = defaultContentFolder());

  // ---- Lookups by id (the whole text, letter case counts; none logs) ----
  // The records handed out are the catalogue's own, read-only; they stay
  // valid as long as the catalogue, which is never changed after loading.

  const CardDefinition* card(std::string_view id) const;
  // The card's name, or the id itself for an unknown card.
  std::string name(std::string_view cardID) const;
  const StatusDefinition* status(std::string_view id) const;
  // From `spells`: the first record of a repeated id.
  const SpellDefinition* spell(std::string_view id) const;
  const VendorDefinition* vendor(std::string_view id) const;

  // ---- Art ----

  // The art theme's entry for the key, or ArtRef::unknown().
  ArtRef art(std::string_view key) const;
  // A record's icon with its tint, or a default tint per kind of record
  // ("#E8E0D0" cards, "#C08CFF" spells, "#E8D8A8" zones, "#B0A090"
  // dungeons). Without an icon: ArtRef::unknown() (a tint alone is
  // ignored), except a dungeon, which falls back to the theme's "place.cave".
  ArtRef cardArt(std::string_view cardID) const;
  ArtRef spellArt(std::string_view spellID) const;
  ArtRef zoneArt(const ZoneDefinition& zone) const;
  ArtRef dungeonArt(const DungeonDefinition& dungeon) const;

  // ---- Card spawning ----

  // Creates the card's entity on the tile with Name, Description, Position,
  // CardIdentity, SpriteInfo, Tags, Draggable (enabled) and Stackable (10),
  // then adds each entry of the card's `components` through the registry, so
  // that an entry under a standard key replaces the standard component. A
  // bad entry prints "[Content] Failed to add component '<key>' to <card>:
  // <error>" and the others still apply. An unknown id prints
  // "[Content] Unknown card ID: <id>", creates nothing and gives nullopt.
  std::optional<Entity> spawnCard(std::string_view id, TileCoord at, World& world,
                                  const ComponentRegistry& registry) const;

  // ---- The catalogue (read by the rules, written only by loadAll) ----

  ContentIndex<CardDefinition> cards;
  // The crafting recipes in file order; a repeated id keeps both rules.
  std::vector<InteractionRule> interactions;
  ContentIndex<BiomeDefinition> biomes;
  ContentIndex<StatusDefinition> statuses;
  ContentIndex<SpellDefinition> spells;
  // Every spell of spellbook.json, repeated ids included, by circle then
  // mana, equal ones in file order.
  std::vector<SpellDefinition> spellOrder;
  ContentIndex<VendorDefinition> vendors;
  WorldDefinition world;
  LootTablesDefinition loot;
  TradesDefinition trades;
  StoryDefinition story;
  // Indexes of story.quests and story.speakers; the first record of an id.
  ContentIndex<StoryQuest> storyQuests;
  ContentIndex<StorySpeaker> speakers;
};

}  // namespace tolvex
