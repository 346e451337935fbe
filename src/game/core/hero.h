// One player's hero: who it is and which player owns it, whether it is on the
// board, its pack, equipment and bank, what it is told (journal, banner,
// caption, dialogue), which screens wait for its player, its quests, story,
// loot and merchant progress, where it is, and the timers of its fights,
// casts and regeneration. The hero's body, with its health, skills and
// position, is an entity of the World; the hero only holds its handle.
//
// Heroes belong to the GameBridge of their world and have no value equality:
// two heroes are the same hero only when they are the same object. Per-hero
// rules do not take a hero; they act on the bridge's current hero.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/art.h"
#include "ecs/components/equipment.h"
#include "ecs/components/places.h"
#include "ecs/components/skills.h"
#include "ecs/entity.h"
#include "ecs/grid.h"
#include "game/core/character_template.h"
#include "game/core/hero_saved_fields.h"
#include "game/core/journal_records.h"
#include "game/core/level_entities.h"
#include "game/items/equipped_items.h"
#include "game/items/inventory_slot.h"
#include "game/items/items_records.h"
#include "game/magic/magic_records.h"
#include "game/quests/loot_records.h"
#include "game/quests/quest_records.h"
#include "game/quests/story_records.h"

namespace tolvex {

// What a hero's equipment adds to its stats and skills, as the stats and
// skill rules read it every frame, with what it was read from: the count of
// changes of the equipped pieces, each piece's entity and record, and the
// mark of the Equippable store. Worked out again whenever a piece differs
// (GameBridge::wornBonuses).
struct WornBonuses {
  struct Piece {
    Entity entity;
    // The piece's record when read; none when it had none.
    std::optional<Equippable> record;
    // The piece's mark (World::stampOf) when its record was last found to
    // give the same bonuses.
    std::uint64_t stamp = 0;
  };

  // Per skill: the dusted-cloth bonus plus the skill bonuses of the unbroken
  // pieces, summed in that order, and the skill's ceiling.
  struct Skill {
    double bonus = 0;
    double ceiling = 0;
  };

  bool read = false;
  std::uint64_t equippedChanges = 0;
  std::uint64_t equippableStamp = 0;
  std::vector<Piece> pieces;
  // Each part is worked out when first asked for after a read.
  // str, dex and int of every unbroken piece, in slot order.
  std::optional<std::vector<std::array<std::int64_t, 3>>> statBonuses;
  std::array<std::optional<Skill>, 16> skills;
};

// The character level with the body and the mark of its Skills it was
// worked out from.
struct KnownLevel {
  bool known = false;
  std::optional<Entity> entity;
  std::uint64_t skillsStamp = 0;
  std::int64_t level = 1;
};

// The trained value of every skill, with the body and the mark of its Skills
// they were read from: the rules ask for some skill of every hero every
// frame.
struct KnownSkills {
  bool known = false;
  std::optional<Entity> entity;
  std::uint64_t skillsStamp = 0;
  std::array<double, 16> trained{};
};

// The fields saved as they are (identity, bank, quests, story, loot, trade and
// places) are declared once in HeroSavedFields.
class Hero : public HeroSavedFields {
 public:
  Hero(std::string name, CharacterTemplate characterTemplate);

  Hero(const Hero&) = delete;
  Hero& operator=(const Hero&) = delete;
  // Only the saved fields compare; a hero is not a value.
  bool operator==(const Hero&) const = delete;

  // ---- Identity ----

  // Identity of this object in the running process (a UUID); never saved.
  const std::string id;
  // None until the character is spawned or restored from a save.
  std::optional<Entity> entity;
  std::string name;
  // `template` is a keyword in C++.
  const CharacterTemplate characterTemplate;
  // Game time before which a remote player's step or shot is dropped.
  double actionReadyAt = 0;

  // ---- Status bar, pack, equipment and bank ----

  HUDSnapshot hud;
  std::vector<InventorySlot> inventory;
  InventorySortMode inventorySortMode = InventorySortMode::category;
  EquippedItems equipped;
  std::vector<InventorySlot> bankItems;
  std::optional<CardInfo> inspectedCardInfo;
  std::optional<std::string> inspectedRecipeID;
  std::optional<std::string> inspectedSpellID;
  bool playerCardInspected = false;

  // ---- What the hero is told ----

  // Oldest first, the newest journalLength kept.
  std::vector<JournalEntry> journal;
  std::int64_t journalCounter = 0;
  std::optional<ZoneBanner> zoneBanner;
  std::int64_t bannerCounter = 0;
  std::optional<std::string> currentZoneID;
  // Items that broke this frame; emptied at the end of every frame.
  std::vector<std::string> pendingItemBrokenMessages;

  // ---- Death and pending screens ----

  bool playerJustDied = false;
  bool pendingDeathPopup = false;
  std::int64_t goldLostOnDeath = 0;
  std::int64_t itemsLostOnDeath = 0;
  bool pendingShopOpen = false;
  std::string activeVendorID = "general";
  std::string activeVendorKey = "general";
  bool pendingBankOpen = false;
  bool pendingQuestBoardOpen = false;
  bool pendingWarpMenu = false;
  WarpSource warpSource = WarpSource::waystone;
  // Where the hero stood when a waystone opened its warp menu: the menu
  // serves that spot only. Never saved, like the menu itself.
  std::optional<std::pair<MapID::Map, TileCoord>> warpMenuSpot;
  // The screens a user interface showing the hero opens by itself; the host
  // never sets them.
  bool showingSkills = false;
  bool showingBag = false;
  bool showingMap = false;
  bool showingJournal = false;
  std::optional<Dialogue> dialogue;
  std::optional<Caption> caption;
  std::int64_t captionCounter = 0;

  // ---- Quests, story, loot and trade ----

  // Story offers turned down: offer key to the game time of the refusal.
  std::map<std::string, double> declinedOffers;
  double bossFightUntil = 0;
  std::set<SkillID> trainingOutgrown;
  // Per spot of the hero's own training grounds, the game time at which its
  // creature returns. Every hero inside keeps its own, since each has a level
  // of its own; never saved, so a restart brings fallen creatures back six
  // seconds after the first world second that sees their spots empty.
  std::map<TileCoord, double> trainingRespawnAt;
  std::set<SkillID> clothHeldBack;
  // Skill gains too small to show at one decimal (the 0.05 gains from 80 on),
  // in hundredths of a point, per skill: they add up until they make a tenth,
  // so a skill keeps rising to its cap while its value keeps one decimal.
  // Never saved; a restart loses at most one unshown half-step per skill.
  std::map<SkillID, std::int64_t> skillGainCarry;

  // ---- Where the hero is ----

  MapID::Map currentMap = MapID::Map::overworld;
  bool pendingMapTransition = false;
  std::optional<TileCoord> lastDeathTileCoord;
  LevelEntities currentCaveEntities;

  // ---- Fights, casts and regeneration ----

  std::optional<Entity> currentTarget;
  std::optional<ActiveCast> casting;
  double lastSpellTime = -10;
  double lastBandageTime = -10;
  double lastDamageTakenTime = -100;
  double hpRegenAccumulator = 0;
  // What last hurt the hero, named as the slayer in its death line.
  std::optional<std::string> lastHurtBy;
  double manaRegenAccumulator = 0;

  // ---- Derived ----

  // Kept by the stats and skill rules; never saved.
  WornBonuses wornBonuses;
  KnownLevel knownLevel;
  KnownSkills knownSkills;

  bool isAway() const { return awayTile.has_value(); }
  // Any pending popup, an open dialogue, or one of the interface's own
  // screens but the journal.
  bool isAnyOverlayOpen() const;

  // ---- Reporting ----

  // Appends a line with the next journal id; the oldest lines beyond
  // journalLength go.
  void log(std::string text, JournalKind kind, double at);
  // Replaces the banner with one carrying the next banner id.
  void showBanner(std::string title, std::string subtitle, ArtRef art, bool danger = false);
  // Replaces the caption with one carrying the next caption id, shown for
  // max(5, characters / 12) seconds.
  void showCaption(std::string speaker, std::string text, ArtRef art,
                   std::optional<std::string> voiceID = std::nullopt);
};

// A new random UUID in its upper-case text form.
std::string makeUUIDText();

}  // namespace tolvex
