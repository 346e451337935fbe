// The rules engine of one world: the one object that owns the world's entity
// store, its content, its overworld map, its heroes and every piece of
// world-level rule state, and on which the rule operations of every game
// subsystem are defined.
//
// The class is declared here once, with one marked section per subsystem;
// each subsystem keeps its state in a struct of its own and defines its
// member functions in its own folder (src/game/combat/bridge_combat.cpp, ...).
// A subsystem calls another only through public members.
//
// The current hero: every per-hero rule acts on `hero`. Code that acts for
// several heroes makes each current in turn with `acting(as, fn)`, which
// restores the previous hero afterwards; the façade below reads and writes the
// current hero's state under the hero's own field names.
//
// Everything runs on one thread; nothing is locked.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "content/loot_tables.h"
#include "content/trades.h"
#include "ecs/components/places.h"
#include "ecs/entity.h"
#include "ecs/grid.h"
#include "ecs/world.h"
#include "game/combat/combat_state.h"
#include "game/core/character_template.h"
#include "game/core/chronicle_records.h"
#include "game/core/roster_entry.h"
#include "game/core/world_options.h"
#include "game/items/items_state.h"
#include "game/items/spell_power.h"
#include "game/magic/magic_records.h"
#include "game/magic/magic_state.h"
#include "game/quests/quests_state.h"
#include "game/world/overworld_state.h"

namespace tolvex {

// Networking's request of a player; the bridge only hands it on.
struct PlayerAction;

// Declared here, defined in the headers that rule files include: a file that
// only names them does not pay for their definitions.
class ComponentRegistry;
class ContentManager;
class StoreTexts;
class EquippedItems;
class Hero;
struct WornBonuses;
class LevelEntities;
struct ActiveCast;
struct ArtRef;
struct Attack;
struct BridgeSave;
struct CardCount;
struct CastPlan;
struct CardDefinition;
struct CardIdentity;
struct ContractResult;
struct BountyContract;
struct CardInfo;
struct Consumable;
struct CraftPreview;
struct CraftableRecipe;
struct CreatureAI;
struct CreatureAttackEvent;
struct CreatureInfo;
struct CreatureMoveEvent;
struct Dialogue;
struct DungeonDefinition;
struct EffectDefinition;
struct Equippable;
struct FloatingTextEvent;
struct GatePlan;
struct GameSave;
struct HarvestDefinition;
struct HealEvent;
struct HeroActionEvent;
struct HeroSave;
struct HeroSaveRefs;
struct HeroStoryState;
struct InteractionRule;
struct InventorySlot;
struct JournalEntry;
struct LandmarkDefinition;
struct LegendDefinition;
struct LootProgress;
struct MerchantRecord;
struct MoveResult;
struct ProjectileEvent;
struct QualityOdds;
struct Quest;
struct QuestBoardState;
struct QuestLogEntry;
struct ReagentCost;
struct RecipeIngredient;
struct ReforgeOutcome;
struct RepairableItem;
struct ResourceNode;
struct RespawnPoint;
struct SaleQuote;
struct SceneEvent;
struct ShopItem;
struct SpellCast;
struct SpellCastEvent;
struct SpellDefinition;
struct StatLine;
struct Stats;
struct StatusEffect;
struct StoryDefinition;
struct StoryLine;
struct StoryObjective;
struct StoryQuest;
struct StoryReward;
struct Summoned;
struct TravelSpot;
struct UnmetRequirement;
struct VendorDefinition;
struct WarpDestination;
struct WeightedCard;
struct ZoneDefinition;
enum class DamageKind;
enum class DustedSet;
enum class EquipSlot;
enum class FloatingTextStyle;
enum class GateProblem;
enum class InventorySortMode;
enum class JournalKind;
enum class MusicTrack;
enum class QuestStatus;
enum class StoryQuestScope;
enum class SkillID;
enum class StatID;
enum class WarpSource;

// `solo` runs every rule itself; `host` while a host session runs over the
// bridge; `client` on a player's device, where rules send their action to the
// host instead of changing state.
enum class NetRole { solo, host, client };

// One of the frame's scene-event queues. Every event appended is handed at
// once, wrapped in its SceneEvent case, to the bridge's event tap (when set),
// so the replication sees each event exactly once and in order; emptying the
// queue hands over nothing.
template <class Event>
class SceneEventQueue {
 public:
  explicit SceneEventQueue(const std::function<void(const SceneEvent&)>& tap) : tap_(tap) {}
  SceneEventQueue(const SceneEventQueue&) = delete;
  SceneEventQueue& operator=(const SceneEventQueue&) = delete;

  void push_back(Event event) {
    events_.push_back(std::move(event));
    if (tap_) tap_(SceneEvent(events_.back()));
  }
  void append(const std::vector<Event>& events) {
    for (const auto& e : events) push_back(e);
  }
  // Replaces the list; the elements past the old length are handed over.
  void assign(std::vector<Event> events) {
    const std::size_t oldCount = events_.size();
    events_ = std::move(events);
    if (!tap_) return;
    for (std::size_t i = oldCount; i < events_.size(); ++i) tap_(SceneEvent(events_[i]));
  }
  void clear() { events_.clear(); }

  const std::vector<Event>& events() const { return events_; }
  std::size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }
  const Event& operator[](std::size_t i) const { return events_[i]; }
  auto begin() const { return events_.begin(); }
  auto end() const { return events_.end(); }

 private:
  const std::function<void(const SceneEvent&)>& tap_;
  std::vector<Event> events_;
};

// The noun of a title earned in a skill ("Miner" for mining).
std::string_view titleNoun(SkillID skill);

class GameBridge {
 public:
  // ===========================================================================
  // ---- Core: state, start-up, heroes, frame, reporting, skills and saves
  // ===========================================================================

  // A frame never advances the world by more than this, however long the
  // host stalled.
  static constexpr double maxFrameStep = 0.25;
  // Chronicle lines kept; the oldest go first.
  static constexpr std::size_t chronicleLength = 120;
  // A skill title milestone from this value up is written to the chronicle.
  static constexpr double chronicledMilestone = 50.0;
  // A gathered find is chronicled when its card is worth at least this.
  static constexpr std::int64_t chronicledFindValue = 40;

  // A new world, not yet started: one placeholder hero named after the world
  // with the given template. bootstrap() must follow.
  explicit GameBridge(std::uint64_t seed, std::string gameName = "Adventure", GameMode gameMode = GameMode::standard,
                      CharacterTemplate characterTemplate = CharacterTemplate::warrior,
                      WorldPace pace = WorldPace::standard, DeathRule deathRule = DeathRule::corpse,
                      ClothWear clothWear = ClothWear::repair);
  // A saved world: the entity store without its component stores yet, the
  // saved identity, name, creation date and options (unknown option texts
  // take their defaults), and one placeholder hero. bootstrapForLoad(save)
  // with the same save must follow.
  explicit GameBridge(const GameSave& save);
  ~GameBridge();

  GameBridge(const GameBridge&) = delete;
  GameBridge& operator=(const GameBridge&) = delete;

  // Where bootstrap() and bootstrapForLoad() read the content files; the
  // installation's content folder unless set before.
  std::filesystem::path contentFolder;

  // Starts a new world: component types, content, world map, the starting
  // world, the derived stats. Never throws.
  void bootstrap();
  // Starts a saved world: component types, content, world map, every saved
  // component store, the rules' and heroes' state, the heroes' zones, a
  // welcome-back line, the derived stats. Throws the first error of restoring
  // a component store; the bridge is then unusable.
  void bootstrapForLoad(const GameSave& save);

  World world;

 private:
  // Held through a pointer so that files including this header do not pay
  // for the whole content catalogue's definitions.
  std::unique_ptr<ContentManager> ownedContent_;
  // The stores' texts as createSave last wrote them: a host saves its world
  // for every join, and most stores are unchanged from one to the next.
  std::unique_ptr<StoreTexts> storeTexts_;

 public:
  // Read from contentFolder at start-up.
  ContentManager& content;
  ComponentRegistry& registry;
  // Copies of the world's entity count and tick, written only when they
  // change.
  std::int64_t entityCount = 0;
  std::uint64_t currentTick = 0;
  NetRole role = NetRole::solo;
  // Client role only: receives every player action instead of running it.
  std::function<void(const PlayerAction&)> sendAction;
  std::function<void()> onFrame;

  // Every hero of the world, present or away, in joining order; the first is
  // the local hero. Replaced only through setHeroes.
  std::vector<std::shared_ptr<Hero>> heroes;
  // The hero every per-hero rule acts on. Never null.
  std::shared_ptr<Hero> hero;

  // Receives every scene event the moment it is queued; set by the
  // replication while a host session runs.
  std::function<void(const SceneEvent&)> eventTap;
  // Entities taken off the board this frame.
  std::vector<Entity> recentPickups;
  // Each queue hands its events to eventTap (set up by the constructors).
  SceneEventQueue<CreatureAttackEvent> pendingCreatureAttacks;
  SceneEventQueue<CreatureMoveEvent> creatureMovements;
  SceneEventQueue<HealEvent> pendingHealEvents;
  SceneEventQueue<SpellCastEvent> pendingSpellCasts;
  SceneEventQueue<ProjectileEvent> pendingProjectiles;
  SceneEventQueue<FloatingTextEvent> pendingFloatingTexts;
  SceneEventQueue<HeroActionEvent> pendingHeroActions;
  // Entities changed this frame in ways a player's view must redraw.
  std::set<Entity> dirtyEntities;

  // Seconds of game time played; advanced only by update().
  double gameTime = 0;
  // Counts what may have changed the world since it was made or opened: a
  // frame that moved game time, an action run on the host, a hero joining,
  // leaving or coming back. A saver compares it with the count at its last
  // write; actions taken with every screen open change the world while game
  // time stands still.
  std::uint64_t revision = 0;
  // Game time not yet consumed by the once-a-second status tick.
  double statusAccumulator = 0;
  // Game time since the last world-simulation step.
  double worldTickAccumulator = 0;
  // The last chronicle id handed out.
  std::int64_t chronicleCounter = 0;

  std::string saveID;
  std::string gameName;
  GameMode gameMode = GameMode::standard;
  WorldPace pace = WorldPace::standard;
  DeathRule deathRule = DeathRule::corpse;
  ClothWear clothWear = ClothWear::repair;
  json::Date createdAt;

  // ---- Heroes ----

  // Installs a list of heroes and makes its first current; an empty list
  // changes nothing.
  void setHeroes(std::vector<std::shared_ptr<Hero>> list);

  // Runs `work` with `as` current and makes the previous hero current again
  // afterwards, also when `work` throws; returns what `work` returns.
  template <class Work>
  decltype(auto) acting(const std::shared_ptr<Hero>& as, Work&& work) {
    struct Restore {
      GameBridge& bridge;
      std::shared_ptr<Hero> previous;
      ~Restore() { bridge.hero = std::move(previous); }
    } restore{*this, hero};
    hero = as;
    return std::forward<Work>(work)();
  }

  // The first hero when it is the current one.
  bool isLocalHero() const { return !heroes.empty() && hero == heroes.front(); }

  // The guard at the top of every rule operation a player starts. On the
  // host (and in solo play) false, without calling `build`: the rule runs
  // here. On a player's device the rule must not run, since the host runs
  // it: `build` makes the action that stands for the call (an
  // std::optional<PlayerAction>, none when there is nothing to send), which
  // goes to sendAction; true then, whatever was built.
  template <class Build>
  bool forwardedToHost(Build&& build) {
    if (role != NetRole::client) return false;
    sendForwarded(std::forward<Build>(build)());
    return true;
  }

  // ---- Frame ----

  // Advances the world by one frame of `deltaTime` seconds (capped at
  // maxFrameStep). Stands still while no hero is on the board or every hero
  // on it has a screen open.
  void update(double deltaTime);
  // Copies the world's counters and every hero's HUD values, each only when
  // it changed.
  void syncStats();

  // ---- Reporting ----

  // A journal line for the current hero at the current game time.
  void log(std::string text);
  void log(std::string text, JournalKind kind);
  // A floating text over `at`, or over the current hero when no tile is
  // given (nothing when the hero then has no entity or position). `float` is
  // a keyword in C++.
  void floatText(std::string text, std::optional<TileCoord> at);
  void floatText(std::string text, std::optional<TileCoord> at, FloatingTextStyle style);
  void showBanner(std::string title, std::string subtitle, ArtRef art, bool danger = false);
  // Drops the frame's scene events, pickups and changed entities, and every
  // hero's broken-item messages; hands nothing to the event tap.
  void discardSceneEvents();

  // The world chronicle, oldest first.
  const std::vector<ChronicleEntry>& chronicle() const { return chronicle_; }
  // Writes a chronicle line crediting `by` (the current hero when absent;
  // nobody for `world`).
  void chronicle(std::string text, ChronicleEntry::Kind kind,
                 const std::optional<std::vector<std::shared_ptr<Hero>>>& by = std::nullopt);
  std::int64_t nextChronicleID();
  // Appends a line, then drops the oldest beyond chronicleLength.
  void appendChronicle(ChronicleEntry entry);
  // Replaces the chronicle, keeping its newest chronicleLength lines; the
  // counter becomes its highest id.
  void restoreChronicle(std::vector<ChronicleEntry> entries);
  // Empties the chronicle; the numbering continues.
  void forgetChronicle() { chronicle_.clear(); }
  // "A", "A and B", "A, B and C".
  static std::string listNames(const std::vector<std::string>& names);

  // ---- Roster ----

  // Adds a new player's hero: its character at tile (heroes − 1, −1), or the
  // nearest open ground to it (joiningStartTile), its arrival line, the
  // derived stats. Does not set playerID.
  std::shared_ptr<Hero> addHero(std::string name, CharacterTemplate characterTemplate);
  // Where a joining hero first stands: the wanted overworld tile when it is
  // open ground, else the nearest that is, ring by ring (Manhattan) outwards,
  // each ring from due north clockwise; the wanted tile when no ring within
  // reach has any. Generates the chunks it looks into, so that nothing grows
  // on the tile later.
  TileCoord joiningStartTile(TileCoord wanted);
  // The current hero's character from the card "villager" at a tile, with its
  // template applied; nothing when the card cannot be spawned.
  void spawnHeroCharacter(TileCoord at);
  // Puts the template's skills, stats, health, mana, spells, gold and kit on
  // the current hero's freshly spawned entity.
  void applyTemplate(CharacterTemplate characterTemplate, Entity entity);
  std::optional<TileCoord> position(const Hero& of) const;
  // The heroes on a map whose entity has a position, in roster order (away
  // heroes have none).
  std::vector<std::pair<std::shared_ptr<Hero>, TileCoord>> heroTiles(MapID::Map map) const;
  bool isHero(Entity entity) const;
  // The slot of a living item entity with a card identity; none otherwise.
  std::optional<InventorySlot> makeSlot(EntityID id) const;

  // ---- The current hero's state (façade) ----

  std::optional<Entity>& playerEntity();
  const std::optional<Entity>& playerEntity() const;
  CharacterTemplate characterTemplate() const;
  const std::vector<JournalEntry>& journal() const;
  std::vector<InventorySlot>& inventory();
  const std::vector<InventorySlot>& inventory() const;
  InventorySortMode& inventorySortMode();
  EquippedItems& equipped();
  const EquippedItems& equipped() const;
  std::vector<InventorySlot>& bankItems();
  std::int64_t& bankGold();
  std::int64_t& bankExpansionLevel();
  std::int64_t bankExpansionLevel() const;
  std::optional<std::string>& currentZoneID();
  std::vector<std::string>& pendingItemBrokenMessages();
  bool& playerJustDied();
  std::int64_t& goldLostOnDeath();
  std::int64_t& itemsLostOnDeath();
  std::string& activeVendorID();
  std::string& activeVendorKey();
  WarpSource& warpSource();
  std::optional<Dialogue>& dialogue();
  HeroStoryState& heroStory();
  QuestBoardState& questBoard();
  LootProgress& lootProgress();
  MerchantRecord& merchant();
  std::set<SkillID>& trainingOutgrown();
  std::set<SkillID>& clothHeldBack();
  MapID::Map& currentMap();
  MapID::Map currentMap() const;
  bool& pendingMapTransition();
  TileCoord& overworldPlayerPosition();
  std::optional<TileCoord>& lastDeathTileCoord();
  std::set<std::string>& attunedWaystones();
  RespawnPoint& respawnPoint();
  double& lastEncounterTime();
  std::set<TileCoord>& caveFloorTiles();
  LevelEntities& currentCaveEntities();
  TileCoord& caveEntranceOverworldTile();
  std::uint64_t& activeCaveSeed();
  std::int64_t& caveCurrentDepth();
  std::int64_t& caveMaxDepth();
  std::optional<std::string>& activeDungeonID();
  std::optional<Entity>& currentTarget();
  double& lastSpellTime();
  std::optional<ActiveCast>& casting();
  double& lastBandageTime();
  double& lastDamageTakenTime();
  double& hpRegenAccumulator();
  double& manaRegenAccumulator();

  // The five popup flags. Lowering one on a player's device (client role)
  // also tells the host that the player closed its screens.
  bool pendingDeathPopup() const;
  void setPendingDeathPopup(bool value);
  bool pendingShopOpen() const;
  void setPendingShopOpen(bool value);
  bool pendingBankOpen() const;
  void setPendingBankOpen(bool value);
  bool pendingQuestBoardOpen() const;
  void setPendingQuestBoardOpen(bool value);
  bool pendingWarpMenu() const;
  void setPendingWarpMenu(bool value);

  // ---- Skills and stats ----

  // The trained value; 0 without entity or Skills.
  double baseSkill(SkillID skill) const;
  // The trained value plus the bonuses of unbroken equipped items and of
  // dusted cloth, limited by the skill's ceiling.
  double skillValue(SkillID skill) const;
  // 1 + ⌊max(0, best three combat or magic skills − 75) / 3.8⌋.
  std::int64_t characterLevel() const;
  std::int64_t playerLevel() const { return characterLevel(); }
  // "Journeyman Miner", or "Wanderer" while no skill reaches 10.
  std::string playerTitle() const;
  const TradesDefinition::Skills& skillRules() const;
  double gatherSuccessChance(double skill, double min, double max) const;
  double craftSuccessChance(double skill, double min, double max) const;
  // The target's combat rating (5 without CreatureInfo), at least the real
  // floor unless it is training content.
  double combatRequirement(Entity target) const;
  double hitChance(double skill, Entity target) const;
  static double practiceGainChance(double skill, double max, double success);
  static double combatGainChance(double skill, double difficulty);
  // One use-based gain roll of a skill for the current hero; true when the
  // skill rose.
  bool attemptSkillGain(SkillID skill, double chance, bool practice);
  void raiseStat(StatID stat);
  // Maximum health and mana from the stats; a rise heals by as much.
  void recomputeDerivedStats();
  static std::int64_t maxHP(const Stats& stats);
  static std::int64_t maxMana(const Stats& stats);
  // Seconds between melee swings.
  double swingCooldown() const;
  // Health and mana regeneration of the current hero for `dt` seconds.
  void tickRegeneration(double dt);

  // ---- Derived values of the current hero ----

  // Stats plus the bonuses of unbroken equipped items; 0, 0, 0 without entity.
  Stats playerStats() const;
  // What the current hero's equipment adds, read again only when its pieces
  // or the Equippable store changed since it was last read.
  const WornBonuses& wornBonuses() const;
  // The entity's attack plus the attack bonuses of unbroken equipped items
  // (only the item in `slot` when one is given).
  std::optional<Attack> playerAttack(std::optional<EquipSlot> slot) const;
  std::int64_t playerDefenseBonus() const;
  // b / (30 + b) for the armour b.
  double playerDamageReduction() const;
  std::optional<TileCoord> playerPosition() const;
  TileCoord overworldPositionForMap() const;
  std::int64_t playerCurrentHP() const;
  std::int64_t playerMaxHP() const;
  std::int64_t playerMana() const;
  std::int64_t playerMaxMana() const;
  std::int64_t playerGold() const;
  std::vector<StatusEffect> playerStatuses() const;
  std::int64_t bankMaxSlots() const;
  std::int64_t bankExpansionCost() const;
  bool canExpandBank() const { return bankExpansionLevel() < 10; }

  // ---- Saves ----

  // The whole world as a saved game, every hero included (with its player
  // id). Throws the World's encoding error; changes nothing.
  GameSave createSave();
  // The same world as a saved game's bytes, dates in the given form: the
  // bytes of encodeGameSave(createSave(), dates), every component store
  // written straight from the world. Throws json::EncodeError, also for a
  // world whose saved game would pass `maxBytes` (maxSavedGameBytes but in
  // tests); changes nothing.
  json::Bytes writeSave(json::DateStyle dates, std::size_t maxBytes);
  // Saves the world as the world file `file`, replacing it only once the
  // whole new file is on the disk: a refused or failed save leaves the
  // earlier file as it was. Throws like writeSave and writeSaveFile.
  void saveToFile(const std::filesystem::path& file, std::size_t maxBytes);
  // The current hero's saved state.
  HeroSave heroSave() const;
  // The part of heroSave() that is converted from the hero's lists and
  // enumerations; the rest is the hero's HeroSavedFields as they are.
  HeroSaveRefs heroSaveRefs() const;
  // The same written over `save`, reusing what it holds.
  void fillHeroSaveRefs(HeroSaveRefs& save) const;
  // Applies the world-level state and installs one hero per saved hero.
  // Never throws.
  void restoreBridgeState(const BridgeSave& save, const std::string& name,
                          const std::optional<std::string>& characterTemplate);
  // Fills the current hero from a saved hero; ids that name no living item
  // are dropped, and so is an item listed more than once. Never throws.
  void restoreHero(const HeroSave& save);
  // The same with the hero's body already settled (none when it is not
  // alive or another hero has it), where `claimed` holds every entity already
  // taken by a body or an item and receives the hero's items.
  void restoreHero(const HeroSave& save, std::optional<EntityID> body, std::set<EntityID>& claimed);

  // ===========================================================================
  // ---- Combat and creatures
  // ===========================================================================

  CombatState combat;

  // A hero's share in one kill: its damage on the creature.
  struct Participant {
    std::shared_ptr<Hero> hero;
    std::int64_t damage = 0;
  };
  // The result of an attack that took place; a miss has damage 0 and kind
  // miss.
  struct AttackOutcome {
    std::int64_t damage = 0;
    DamageKind kind{};  // normal
    bool killed = false;
  };
  // The heroes standing on a map, each with its tile.
  using HeroTiles = std::vector<std::pair<std::shared_ptr<Hero>, TileCoord>>;
  // Hands out the blocked tiles around the hero whose turn it is, built at
  // most once per hero per creature pass.
  using BlockedTiles = std::function<const TileSet&()>;

  // Reward bonus per extra hero sharing an ordinary kill.
  static constexpr double fellowshipBonusPerAlly = 0.25;
  // Farthest a hero may stand from an ordinary kill and share it (also the
  // reach of a legend's rally call).
  static constexpr std::int64_t fellowshipRange = 24;
  // Smallest share of the damage that earns a personal reward from a boss,
  // champion or legend.
  static constexpr double bigFightShare = 0.03;
  // A corpse decays this long after the fall.
  static constexpr double corpseLifetime = 3600;
  // A dungeon's boss stays down this long after its kill.
  static constexpr double dungeonBossCooldown = 600;

  static constexpr std::int64_t legendWakeRange = 40;
  static constexpr std::int64_t legendHideRange = 10;
  static constexpr double legendRecoverAfter = 8;
  static constexpr double legendRecoverRate = 0.02;
  static constexpr double legendEnrageBelow = 0.3;
  static constexpr double legendEnrageSpeed = 0.6;
  static constexpr double legendCleaveScale = 0.5;
  static constexpr double legendPityScale = 2.5;
  static constexpr double legendUniqueScale = 2;

  // ---- Steps ----
  // One step of the current hero toward a tile, and what walking there does.
  MoveResult movePlayerToward(TileCoord target);
  // Whether the terrain of a tile of the current hero's map can be walked.
  bool isWalkableTerrain(TileCoord tile) const;
  std::optional<Entity> findLandmark(TileCoord tile) const;
  // The lowest-id hostile entity with Health on the tile of the current map,
  // never the current hero's own.
  std::optional<Entity> findHostile(TileCoord tile) const;
  // The same on a given map.
  std::optional<Entity> findHostile(TileCoord tile, MapID::Map map) const;
  MoveResult bumpObstacle(Entity obstacle, TileCoord tile);
  MoveResult bumpCreature(Entity creature, TileCoord tile);
  void enterBuilding(const CityBuilding& building);
  // Full health, no poison or burning.
  void healPlayerFully();
  // The landmark kinds a ghost may use.
  static const std::set<std::string>& ghostLandmarks();

  // ---- Attacks ----
  // The current hero strikes a target; none when the attack cannot happen.
  std::optional<AttackOutcome> attack(Entity target, bool ranged);
  // The player's ranged attack; false when refused.
  bool shoot(Entity target);
  // The unbroken weapon worn; none without one.
  std::optional<Equippable> equippedWeapon() const;
  SkillID weaponSkill() const;
  std::int64_t weaponRange() const;
  DamageKind damageKind(const std::set<std::string>& targetTags, EquipSlot slot) const;
  // One point of wear on the piece worn in a slot.
  void wearItem(EquipSlot slot);
  // A peaceful creature that can fight turns on whoever hit it.
  void aggravate(Entity creature);
  // A creature's blow on the current hero.
  void creatureAttackPlayer(Entity creature, TileCoord at, double scale = 1.0);

  // ---- Statuses ----
  // Without turns the status's own duration applies.
  void applyStatus(const std::string& statusID, Entity target, std::int64_t stacks,
                   std::optional<std::int64_t> turns = std::nullopt);
  // One second of every status in the world.
  void tickStatuses();
  void executeStatusTickEffect(const EffectDefinition& effect, Entity bearer, std::int64_t stacks);
  bool isFrozen() const;

  // ---- Creatures ----
  // Every creature near a hero takes its turn.
  void processCreatureAI();
  // One step toward a goal when a tile along the way may be entered.
  void stepCreature(Entity creature, TileCoord from, TileCoord toward, const TileSet& blocked);
  // One random step, within 4 tiles of home when there is one.
  void wanderCreature(Entity creature, TileCoord from, std::optional<TileCoord> home, const TileSet& blocked);
  bool creatureCanEnter(TileCoord tile, const TileSet& blocked) const;

  // ---- Death and resurrection ----
  // The current hero falls when its health is gone. A hero away from the
  // board falls where it left from and stays away, beside its body.
  void checkPlayerDeath();
  void fall();
  bool isGhost() const;
  bool isGhost(const Hero& of) const;
  std::optional<Entity> findCorpse(TileCoord tile) const;
  void touchCorpse(Entity corpse);
  // Corpses whose time is up rot away with what they hold; a corpse whose
  // owner is away waits for it.
  void tickCorpses();
  // A hero back on the board has a whole corpse lifetime from now to reach
  // its bodies, however long it was away.
  void restartCorpseClocks(const Hero& owner);
  // A ghost lives again with a share of its health.
  void resurrect(double healthShare, std::string text);
  void visitHealer(const std::string& name, bool fully);
  std::vector<std::shared_ptr<Hero>> otherLivingHeroes(TileCoord near, std::int64_t within) const;
  std::vector<std::shared_ptr<Hero>> ghosts(std::int64_t within) const;

  // ---- Bandages ----
  void applyBandage();
  // Seconds between bandages at the current hero's dexterity.
  double bandageCooldown() const;

  // ---- Kill credit ----
  // Credits the current hero with a hit (at least 1) on a creature.
  void noteDamage(std::int64_t amount, Entity creature);
  void forgetContributors(Entity creature);
  // The heroes who share a kill; never empty.
  std::vector<Participant> killParticipants(Entity creature, TileCoord at) const;
  // Who receives one dropped item, weighted by damage.
  std::shared_ptr<Hero> lootRecipient(const std::vector<Participant>& participants);
  static double fellowshipBonus(std::int64_t members);

  // ---- World simulation ----
  // Spawners, node regrowth, legends, training grounds, timed entities and
  // lost targets, once per second of game time.
  void tickWorldSimulation();

  // ---- Kill rewards ----
  void killCreature(Entity creature, TileCoord at);
  void awardKillGold(const CreatureInfo* info, double scale, std::int64_t split, TileCoord at,
                     const std::vector<std::shared_ptr<Hero>>& to);
  void awardKillDrops(const HarvestDefinition* drops, const CreatureInfo* info, double chanceScale,
                      const std::vector<Participant>& to, TileCoord at);
  // Looted items for the current hero, equipment with a rolled quality.
  void awardLoot(const std::string& cardID, std::int64_t count, std::int64_t level, bool boss, TileCoord at);
  // 0 (plain), or 2 to 5.
  std::int64_t rollMagicQuality(std::int64_t level, bool boss);
  // Makes an item the given quality tier (1 or more); a lower tier leaves it
  // plain.
  void applyQuality(std::int64_t tier, Entity item, std::optional<std::string> crafter);

  // ---- Legends ----
  void tickLegendLairs(const HeroTiles& outside);
  std::optional<Entity> raiseLegend(const LegendDefinition& legend);
  void legendSlain(const CreatureInfo* info, const std::string& name, const std::vector<std::shared_ptr<Hero>>& by);
  double legendAttackInterval(double base, Entity legend) const;
  void legendStrike(Entity legend, TileCoord at);
  void legendRally(Entity legend, TileCoord at);

  // ---- Road encounters ----
  void maybeTriggerEncounter(TileCoord at);
  // The tiles at exactly a Manhattan distance, in a fixed order.
  static std::vector<TileCoord> ringTiles(TileCoord around, std::int64_t radius);

  // ---- Treasure ----
  void openChest(Entity chest, TileCoord at);
  // A hoard for a level: card ids with counts, in the order drawn.
  std::vector<std::pair<std::string, std::int64_t>> treasureLoot(std::int64_t level);

  // ---- Creatures put into the world ----
  // A creature from its card on a tile of a map, with the world pace's
  // strength and, when allowed, the chance of a champion.
  std::optional<Entity> spawnCreature(const std::string& cardID, TileCoord at, MapID::Map map,
                                      std::optional<TileCoord> home, std::optional<Entity> spawner, bool allowChampion);
  // A spawner's creature at once, on its tile or a free neighbour.
  void spawnFromSpawner(Entity spawner);
  // The same two drawing from a given generator: a chunk being generated
  // fills its spawners from its own, so that it comes out the same whatever
  // order the chunks are generated in.
  std::optional<Entity> spawnCreature(const std::string& cardID, TileCoord at, MapID::Map map,
                                      std::optional<TileCoord> home, std::optional<Entity> spawner, bool allowChampion,
                                      SeededRNG& rng);
  void spawnFromSpawner(Entity spawner, SeededRNG& rng);
  // The lowest-id entity with Position and Durability on the tile of the
  // current map, else the landmark there.
  std::optional<Entity> findObstacle(TileCoord tile) const;
  // The same on a given map.
  std::optional<Entity> findObstacle(TileCoord tile, MapID::Map map) const;

  // ===========================================================================
  // ---- Gathering, crafting and items
  // ===========================================================================

  ItemsState items;

  // ---- Crafting ----
  // The rows and lines below are defined in game/items/crafting_records.h.
  using CardCounts = std::map<std::string, std::int64_t>;

  // The town's forge and anvil, and its alchemy table.
  static constexpr TileCoord blacksmithTile{-4, 0};
  static constexpr TileCoord wizardTile{-3, -3};
  // A batch repeats while materials last, but a recipe that uses nothing up
  // never runs out, and `times` is a player's number: a batch of such a
  // recipe makes no more attempts than this, whatever was asked.
  static constexpr std::int64_t maxCraftBatch = 100;

  const TradesDefinition::Crafting& craftTuning() const;
  // The current hero's craft list, for all skills or one, ordered by
  // minimum skill, then name.
  std::vector<CraftableRecipe> allRecipes(std::optional<SkillID> skill) const;
  std::vector<CraftableRecipe> availableRecipes() const;
  // The material count of an input of `count` at the world's pace.
  std::int64_t cost(std::int64_t count, const InteractionRule& rule) const;
  // The recipe makes a training item, which the pace never scales.
  bool isPracticeRecipe(const InteractionRule& rule) const;
  bool hasMaterials(const InteractionRule& rule, const CardCounts& counts) const;
  bool canCraft(const InteractionRule& rule, const CardCounts& counts) const { return hasMaterials(rule, counts); }
  bool isNearStation(const std::string& tag) const;
  bool isNearWorldEntity(const std::string& tag, TileCoord from) const;
  static bool isNear(TileCoord a, TileCoord b) { return a.distance(b) < 4; }
  bool isRevealed(const InteractionRule& rule) const;
  std::optional<UnmetRequirement> unmetRequirement(const InteractionRule& rule) const;
  std::vector<RecipeIngredient> recipeIngredients(const CraftableRecipe& recipe) const;
  std::string outputCardDescription(const CraftableRecipe& recipe) const;
  CardType outputCardType(const CraftableRecipe& recipe) const;
  // One attempt; true when it succeeded.
  bool craft(const CraftableRecipe& recipe);
  // Attempts while materials last; the successes.
  std::int64_t craftBatch(const CraftableRecipe& recipe, std::int64_t times);
  // The most attempts a batch of the recipe may make: the stock of its
  // scarcest used-up input, or maxCraftBatch for one that uses nothing up.
  std::int64_t batchBound(const InteractionRule& rule) const;

  // Salvage and repair.
  std::optional<std::vector<CardCount>> salvageYield(const InventorySlot& slot) const;
  std::optional<std::string> salvageBlocker(const InventorySlot& slot) const;
  bool salvage(std::int64_t inventoryIndex);
  std::vector<RepairableItem> allRepairableItems() const;
  bool canRepairWithMaterials(const InteractionRule& rule, const CardCounts& counts) const;
  std::vector<RecipeIngredient> repairIngredients(const RepairableItem& item) const;
  bool canRepairItem(Entity entity, const std::string& cardID) const;
  bool repairItem(Entity entity, const std::string& cardID);
  // Half a craft cost, rounded up, at least 1: what a failed attempt loses
  // and what a repair takes.
  static std::int64_t halfCost(std::int64_t cost);

  // ---- Quality ----
  // The T that a card's definition holds under T's component key; none when
  // the card, the entry or the key is missing or the entry does not decode.
  // Never adds anything to the world.
  template <Component T>
  std::optional<T> definitionComponent(std::string_view cardID) const {
    auto decoded = definitionComponentValue(std::string(T::componentKey), cardID);
    if (!decoded) return std::nullopt;
    if (const T* typed = std::any_cast<T>(&*decoded)) return *typed;
    return std::nullopt;
  }
  std::optional<std::any> definitionComponentValue(const std::string& key, std::string_view cardID) const;
  // The tiers crafting can make: normal, exceptional, masterwork.
  static constexpr std::array<std::int64_t, 3> craftTiers{0, 1, 4};
  // A crafted tier at a skill margin: masterwork is tried first, then
  // exceptional; a negative margin draws nothing.
  std::int64_t rollCraftQuality(double margin);
  // Gear, and cards that declare a Consumable, are made in quality tiers.
  bool takesQuality(const std::string& cardID) const;

  // ---- Stat lines, previews and card inspection ----
  using SpellPower = tolvex::SpellPower;
  // Records first named below with `struct` are thereby declared in the
  // namespace; their headers stay out of this one.
  // The lines that describe an item; with a base (the card's declared
  // component) each line also shows what the item's quality adds over it.
  std::vector<StatLine> equipStatLines(const Equippable& item, const Equippable* base) const;
  std::vector<StatLine> consumableStatLines(const Consumable& item, const Consumable* base) const;
  SpellPower spellPower(const SpellDefinition& spell) const;
  // The chance of each quality tier a cast of the spell may reach (the odds
  // of crafting at the same margin).
  std::vector<QualityOdds> spellQualityOdds(const SpellDefinition& spell) const;
  // What each tier the current hero can craft of a recipe would give; empty
  // for a recipe without a known product.
  std::vector<CraftPreview> craftPreviews(const CraftableRecipe& recipe) const;
  // The lines of a spell cast by the current hero at a quality tier.
  std::vector<StatLine> spellPreviewLines(const SpellDefinition& spell, std::int64_t tier) const;
  // An entity as a player sees it when inspecting its card.
  CardInfo cardInfo(Entity entity) const;
  CardInfo cardInfo(const InventorySlot& slot) const;

  // ---- Gathering ----
  // One strike of the current hero at a resource node on its tile.
  MoveResult gather(Entity node, TileCoord at);
  // A resource node with no strikes left.
  bool isDepleted(Entity entity) const;
  // Brings back worked-out overworld nodes whose time has come; `heroTiles`
  // are the overworld tiles of the heroes, on which nothing regrows.
  void regrowNodes(const std::vector<TileCoord>& heroTiles);
  // The card id of a rare find for a gathering skill at a skill value, or
  // none.
  std::optional<std::string> rollRareFind(SkillID skill, double value, double nodeMinSkill);
  // The guardian of a node card may wake beside the current hero.
  void maybeWakeGuardian(const std::string& nodeCardID, TileCoord near);
  // Spawns a creature one or two steps from the current hero, nearest to
  // `near`; false when it is too strong, the hero is in a safe place, no
  // tile is free or the card spawns nothing.
  bool wakeGuardian(const std::string& creatureCardID, TileCoord near, std::int64_t margin);

  // Node richness.
  const TradesDefinition::Gathering& gatherTuning() const;
  std::string richnessID(TileCoord at, MapID::Map map) const;
  // How deep a place lies, 0 to 1.
  double zoneDepth(TileCoord at, MapID::Map map) const;
  // Grades a newly placed node, scales its durability and names it.
  void applyRichness(Entity node, TileCoord at, MapID::Map map);
  // The node's name with its grade's prefix for its skill; none without a
  // card identity or card.
  std::optional<std::string> revealedName(Entity node, const ResourceNode& resource) const;

  // ---- Fishing ----
  // One cast of the current hero's rod at an overworld water tile.
  MoveResult castLine(TileCoord at);
  // The fishable water of an overworld tile; null for land and for water
  // the tuning does not list.
  const TradesDefinition::Water* water(TileCoord at) const;
  bool isFishable(TileCoord tile) const;
  const TradesDefinition::Fishing& fishTuning() const;
  // Hauls the sunken chest of the current hero's mark at `markIndex`; an
  // index outside the marks does nothing.
  void haulWreck(std::int64_t markIndex, TileCoord at);
  // A pack item whose card is tagged "treasure_map".
  bool isWreckNote(const InventorySlot& slot) const;
  // Reads the bottle note at a pack index: marks a wreck in the water some
  // way off, or says why not.
  void readWreckNote(std::int64_t inventoryIndex);
  // "north", "south-west", ...: where `to` lies as seen from `from`.
  static std::string compass(TileCoord from, TileCoord to);

  // ---- Dusted cloth ----
  // The pieces of one family the current hero wears; defined in
  // game/items/dusted_set_status.h.
  struct DustedSetStatus;
  // The key of the ascendant-cloth counter in LootProgress::pityKills.
  static constexpr std::string_view ascendantPityKey = "ascendant";
  // The bonus that the worn cloth of a family adds to each of its skills.
  double dustedBonus(DustedSet set) const;
  // The skill bonus of the dusted-cloth family the skill belongs to.
  double dustedBonus(SkillID skill) const;
  // The highest effective value the skill may show (180 ... 200).
  double skillCeiling(SkillID skill) const;
  // Whether worn cloth carries a skill still being learnt to 100, so that
  // training it would teach nothing the hero earned.
  bool clothHoldsBack(SkillID skill, double trained) const;
  // Tells the hero once per skill until the hold ends.
  void noteClothHoldsBack(SkillID skill);
  // How far past the ordinary cap the skill stands, 0 ... 1; the second for
  // a skill value already in hand.
  double overmastery(SkillID skill) const;
  static double overmasteryOf(double value);
  // One use of a skill may wear a worn piece of its family, by the world's
  // ClothWear rule.
  void wearDustedCloth(SkillID skill);
  // One entry per family, in DustedSet order.
  std::vector<DustedSetStatus> dustedSets() const;
  // Tells the hero what a piece just equipped adds.
  void noteDustedEquipped(const Equippable& piece);
  // False only for dusted cloth in a world where it crumbles.
  bool canMend(const Equippable& piece) const;
  // Puts the current hero's name, and the title it holds in `skill`, on made
  // work; the quality tier stays.
  void signWork(Entity item, std::optional<SkillID> skill);
  // The description rows of a dusted piece; empty for other gear.
  std::vector<StatLine> clothStatLines(const Equippable& piece) const;
  // The ascendant-cloth roll of a kill, before the unique roll; a pity
  // counter makes a drop certain after enough eligible kills.
  void rollAscendantCloth(std::int64_t level, bool champion, bool boss, bool legend, TileCoord at,
                          double chanceScale = 1.0);
  // How many of the ascendant items the current hero has found, and how many
  // there are.
  std::pair<std::int64_t, std::int64_t> ascendantFound() const;
  // Rounded half away from zero to two decimals, then "%g": 2.5, 3, 1.26.
  static std::string formatBonus(double value);

  // ---- Inventory ----
  // Largest count of one stack.
  static constexpr std::int64_t maxStack = 60000;
  static constexpr double baseCarryWeight = 40.0;
  static constexpr double carryWeightPerStrength = 1.5;
  // Puts up to `count` items of a card into the current hero's pack at a
  // quality tier, as many as the carry weight allows; returns how many went
  // in. What a stack at its cap cannot hold starts a new stack.
  std::int64_t addToInventory(const std::string& cardID, std::int64_t count, std::int64_t quality, bool recordQuest);
  void sortInventory();
  // Sets a pack stack's count (0 or below removes it). Growth stops at
  // maxStack, or at what a stack held above it already has.
  void setStack(std::int64_t inventoryIndex, std::int64_t count);
  std::optional<InventorySlot> appendSlot(Entity entity);
  std::int64_t fitCount(const std::string& cardID, std::int64_t count) const;
  double weight(const std::string& cardID) const;
  double carriedWeight() const;
  double maxCarryWeight() const;
  // Takes `count` of a card out of the pack; false, with nothing taken, when
  // the pack holds fewer.
  bool removeFromInventory(const std::string& cardID, std::int64_t count);
  // A new item of a card, off the ground; none when the content lacks it.
  std::optional<Entity> spawnItemEntity(const std::string& cardID);
  // Whether an item's whole stack fits the current hero's carry weight.
  bool canFit(Entity item) const;
  // Rebuilds the pack and equipment slots shown for an item (bank slots
  // are rebuilt when the item comes back out).
  void refreshSlot(Entity item);
  // StackCount, 1 without one.
  std::int64_t stackCount(Entity entity) const;
  // False for a card the content lacks.
  bool isStackable(const std::string& cardID) const;
  // How many of a card the pack holds, of every quality.
  std::int64_t count(const std::string& cardID) const;
  std::map<std::string, std::int64_t> inventoryCardCounts() const;
  // The index of the first pack slot of an item id.
  std::optional<std::int64_t> inventoryIndex(EntityID itemID) const;
  double weight(const InventorySlot& slot) const;
  double bagCapacityBonus() const;
  bool isOverloaded() const;
  bool canFit(const std::string& cardID, std::int64_t count) const;
  // Named apart from the skills' free category(SkillID), which a member
  // called category would hide inside every member function.
  ItemCategory itemCategory(const std::string& cardID) const;
  // The sortPack action; on a player's device the host sorts, and the pack
  // arrives sorted with the hero's next update.
  void setInventorySort(InventorySortMode mode);
  // Puts `count` items into the pack whatever they weigh, stacking them by
  // card and quality; returns how many went in. addToInventory is this
  // after the weight test.
  std::int64_t stowInPack(const std::string& cardID, std::int64_t count, std::int64_t quality);
  // No one call makes more item entities than this: a count from content or
  // a save could otherwise, for a weightless card, fill the world with them.
  static constexpr std::int64_t maxNewItemEntities = 1000;

  // ---- Equipping, using, dropping and picking up ----
  static constexpr double dropLifetime = 600;
  static constexpr double campfireLifetime = 600;
  static constexpr std::int64_t throwRange = 6;
  // What an edible item without a Consumable heals.
  static constexpr std::int64_t plainFoodHeal = 2;
  std::optional<EquipSlot> equippableSlot(const InventorySlot& item) const;
  // Wears the pack item at the index; what was worn there takes its place in
  // the pack.
  void equip(std::int64_t inventoryIndex);
  void unequip(EquipSlot slot);
  bool isEdible(const InventorySlot& item) const;
  // The word on an item's use button.
  std::string useVerb(const InventorySlot& item) const;
  void eat(std::int64_t inventoryIndex);
  // Puts the whole stack on the hero's tile, or sets up a kit beside it.
  void dropCard(std::int64_t inventoryIndex);
  void dropPartial(std::int64_t inventoryIndex, std::int64_t count);
  // Picks up the items lying on the tile the current hero steps onto.
  void pickUpCardsAt(TileCoord tile);
  // Names CardIdentity in its elaborated form: the forward declarations at
  // the top of this header do not list it.
  void pickUpCard(Entity entity, const CardIdentity& identity);
  // The card a player means by a tile of the current map: a creature first.
  std::optional<Entity> cardEntityAt(TileCoord tile) const;

  // ---- Gold and the bank ----
  // Adds a positive amount to the current hero's gold.
  void grantGold(std::int64_t amount);
  // Takes the amount when the hero carries that much; a negative amount is
  // refused, so that no caller can pay the hero through it.
  bool spendGold(std::int64_t amount);
  bool depositItemToBank(std::int64_t inventoryIndex);
  bool withdrawItemFromBank(std::int64_t bankIndex);
  bool depositGoldToBank(std::int64_t amount);
  bool withdrawGoldFromBank(std::int64_t amount);
  bool buyBankExpansion();

  // ---- Vendors ----
  const TradesDefinition::Prices& priceTuning() const;
  std::int64_t standingRankIndex() const;
  // The rank reached; none when the content lists no rank.
  std::optional<TradesDefinition::Rank> standingRank() const;
  std::optional<TradesDefinition::Rank> nextStandingRank() const;
  double standingBonus() const;
  void addStanding(std::int64_t points);
  std::int64_t buyPrice(const CardDefinition& card) const;
  const VendorDefinition* activeVendor() const;
  std::vector<ShopItem> activeVendorItems() const;
  // Draws the list on the first ask of a shop key and rotation epoch.
  std::vector<std::string> wantedCardIDs();
  double wantedTimeLeft() const;
  bool isSpecialty(const CardDefinition& card, const VendorDefinition& vendor) const;
  SaleQuote saleQuote(const InventorySlot& slot, std::int64_t quantity);
  std::int64_t sellPrice(const InventorySlot& slot);
  // The first recipe that consumes a named card and whose first output is
  // the card; none otherwise.
  const InteractionRule* recipe(const std::string& making) const;
  bool buyShopItem(const ShopItem& item, std::int64_t quantity);
  // Returns the gold earned.
  std::int64_t sellInventoryItem(std::int64_t inventoryIndex, bool all);
  // Drops the ledger entries whose sold volume has worn off.
  void pruneLedger();

  // ---- Handing out items and placing things ----
  // Puts an entity on a tile of a map. Underground it joins the current
  // hero's level, the only one that can see it, and goes with that level.
  void placeOnMap(Entity entity, TileCoord tile, MapID::Map map);
  // Up to `count` items into the pack; what does not fit falls at the hero's
  // feet. A hero with no tile (away) keeps everything, whatever it weighs.
  // A gift needing more than maxNewItemEntities new entities is refused
  // whole.
  void giveOrDrop(const std::string& cardID, std::int64_t count, std::int64_t quality);
  // At most how many new item entities `count` items of a card take, in the
  // pack and on the ground together.
  std::int64_t newItemEntitiesFor(const std::string& cardID, std::int64_t count) const;
  // How long what dropOnGround puts down stays there.
  static constexpr double groundItemLifetime = 240;
  // New items lying on a tile of the current hero's map; a stack larger
  // than maxStack lies as several stacks. Returns how many were put down.
  std::int64_t dropOnGround(const std::string& cardID, std::int64_t count, std::int64_t quality, TileCoord at);
  // Ground a thing may be put on: passable overworld terrain, or a floor
  // tile of the current hero's cave; the town has none.
  bool isOpenTerrain(TileCoord tile, MapID::Map map) const;
  // Open ground on the current hero's map (any tile of the town) with no
  // obstacle, no hostile creature and not the hero's own tile.
  bool isTileFree(TileCoord tile) const;

  // ===========================================================================
  // ---- Magic, travel and places
  // ===========================================================================

  MagicState magic;
  // The overworld's map and generated chunks.
  OverworldState overworld;

  // The first start of a new world: the first hero's character at the start
  // and its arrival line.
  void generateStartingWorld();
  // Where the current hero is, as a title ("Havenbrook", "The Wilds", ...).
  std::string locationTitle() const;

  // ---- Casting ----
  static constexpr std::int64_t spellRange = 7;
  // Asks to cast a spell of the current hero's spellbook, with a travel
  // destination for the spells that need one.
  void castSpell(const std::string& spellID, const std::optional<TravelTarget>& destination = std::nullopt);
  // Inscribes the spell of a scroll in the pack.
  void learnScroll(std::int64_t inventoryIndex);
  // Advances the current hero's timed cast.
  void tickCasting();
  // Drops the current hero's cast, telling it `message` when given.
  void cancelCast(const std::optional<std::string>& message);
  // A blow may break the current hero's cast.
  void disturbCast();
  // The enemy an "enemy" spell or a thrown potion aims at within `range`;
  // never a hero.
  std::optional<Entity> resolveEnemyTarget(std::int64_t range) const;
  // The hostile creatures within a radius of the current hero.
  std::vector<Entity> hostiles(std::int64_t within) const;
  // Why the current hero cannot cast a spell now; none when it can.
  std::optional<std::string> castBlocker(const SpellDefinition& spell) const;
  // What a cast would act on; none when it is refused (the reason is told).
  std::optional<CastPlan> planCast(const SpellDefinition& spell, const std::optional<TravelTarget>& destination);
  void spendHalfMana(const SpellDefinition& spell);
  // How long the current hero takes to cast a spell: shorter the further
  // magery stands above the spell's minimum, never below half.
  double castDuration(const SpellDefinition& spell) const;
  // A new cast may start only this long after the last one ended.
  static constexpr double spellCooldown = 1.2;
  // The town is safe ground: nothing that strikes or calls up a creature.
  static constexpr std::array<std::string_view, 6> townSpellTargets{"self", "warp", "mark", "gate", "ghost", "allies"};
  // The training grounds are a closed room: no way out but the door.
  static constexpr std::array<std::string_view, 3> travelSpellTargets{"warp", "mark", "gate"};
  // Starts the timed cast; one short enough resolves at once.
  void beginCast(const SpellDefinition& spell, const std::optional<TravelTarget>& destination);
  // The chance that a blow breaks a cast of the spell.
  double interruptChance(const SpellDefinition& spell) const;
  double spellSuccessChance(const SpellDefinition& spell) const;
  // The reagents of the spell the pack lacks, in the spell's order; none in
  // the training grounds, where reagents are free.
  std::vector<ReagentCost> missingReagents(const SpellDefinition& spell) const;
  double spellCooldownRemaining() const;
  std::set<std::string> knownSpellIDs() const;
  bool knowsSpell(const std::string& spellID) const;
  // The slot holds a spell scroll.
  bool isSpell(const InventorySlot& slot) const;

  // ---- Spell resolution ----
  // Resolves the current hero's cast when it completes.
  void finishCast();
  void executeSpellEffect(const EffectDefinition& effect, const SpellDefinition& spell, std::optional<Entity> target,
                          Entity caster, SpellCast& cast);
  // A potion thrown by the current hero at a creature.
  void throwPotion(Entity target, std::int64_t damage, const std::optional<std::string>& status);

  // ---- Summons ----
  // Plans the "summon" and "ghost" target words (and any word but "enemy"
  // and "area"): none refuses the cast (the reason is told), false leaves the
  // caster as the target, true means the plan holds its target.
  std::optional<bool> planSpecialCast(const SpellDefinition& spell, CastPlan& plan);
  // Where a summon of the current hero would appear.
  std::optional<TileCoord> summonTile(bool wild);
  // The "summon" effect.
  void summon(const EffectDefinition& effect, SpellCast& cast);
  std::optional<Summoned> summoned(Entity entity) const;
  // A tame summon: never a spell's target or a hostile.
  bool isPet(Entity entity) const;
  // A summon's own turn; true when it moved.
  bool advanceSummon(Entity creature, const Summoned& summon, CreatureAI& ai, TileCoord at,
                     const BlockedTiles& blocked);
  // The summon a wild creature should fight instead of the hero, when one is
  // nearer.
  std::optional<Entity> summonToFight(Entity creature, TileCoord at, std::int64_t aggroRange,
                                      std::int64_t heroDistance) const;
  // A creature's turn against a summon; true when it moved.
  bool fightSummon(Entity creature, CreatureAI& ai, TileCoord at, Entity target, TileCoord targetTile,
                   const BlockedTiles& blocked);
  // One blow of a creature against another creature.
  void creatureStrike(Entity attacker, Entity target, TileCoord at);
  // Removes a summoned creature, telling its owner.
  void dismissSummon(Entity creature, bool slain);
  // One greedy step toward a goal: the nearest enterable neighbour that is
  // not farther, sideways when none is nearer; no step when none qualifies.
  void summonStep(Entity creature, TileCoord from, TileCoord toward, const TileSet& blocked);

  // ---- Spells among heroes ----
  void healAllies(const SpellDefinition& spell, SpellCast& cast);
  // The other heroes an area spell of the current hero catches.
  void caughtInBlast(const SpellDefinition& spell, SpellCast& cast);
  // Damage to the current hero from something other than a creature's blow;
  // the damage dealt.
  std::int64_t hurtHero(std::int64_t amount, const std::string& by);
  // The "resurrect" effect on a ghost hero's entity.
  void resurrectGhost(std::optional<Entity> target);

  // ---- Travel ----
  static constexpr std::string_view blankRuneID = "rune_blank";
  static constexpr std::string_view markedRuneID = "rune_marked";
  // How long an opened gate stands, in seconds of game time.
  static constexpr double gateSeconds = 30.0;
  std::optional<TravelSpot> travelSpot(const TravelTarget& target) const;
  // Why the current hero cannot mark a rune now; none when it can.
  std::optional<std::string> markBlocker() const;
  std::string markPlaceName(TileCoord tile) const;
  void markRune();
  // Moves the current hero to a tile of a map; true when it moved.
  bool teleport(MapID::Map to, TileCoord tile, const std::string& arrival);
  // Generates the overworld chunks around a tile.
  void prepareOverworld(TileCoord around);
  // The overworld tile just outside the town entrance.
  TileCoord townDoorstep() const;
  // Whether a tile can take a standing hero, a portal or a summon.
  bool isOpenGround(TileCoord tile, MapID::Map on) const;
  // A free tile to put something on: the tile itself when allowed and open,
  // else an open neighbour, else none.
  std::optional<TileCoord> openGround(TileCoord at, MapID::Map on, bool includingCenter) const;
  // Not const: the far end's overworld is generated before its ground is
  // tested.
  std::variant<GatePlan, GateProblem> gatePlan(const TravelTarget& target);
  void openGate(const GatePlan& plan);
  // The gate on a tile of a map (the current map when none is given).
  std::optional<Entity> findGate(TileCoord tile, std::optional<MapID::Map> on = std::nullopt) const;
  void stepThroughGate(Entity gate);
  std::vector<WarpDestination> runeDestinations() const;

  // ---- Interaction and the warp menu ----
  // The current hero uses a landmark it walks into.
  void interact(Entity landmark, TileCoord at);
  std::vector<WarpDestination> warpDestinations() const;
  // Travels to a waystone from the open warp menu.
  void warp(const std::string& waystoneID);
  // A waystone's warp menu closes once the current hero is anywhere but the
  // spot it opened it from: walking off with the menu open would carry the
  // waystone along, into places that allow no travel.
  void closeWarpMenuIfLeft();
  // Opens a vendor's shop for the current hero (the key is the vendor id
  // when absent).
  void openVendor(const std::string& vendorID, const std::optional<std::string>& key);

  // ---- The town ----
  // Builds the town once per world: its floor, exits and seven buildings.
  void generateCityIfNeeded();
  // The training-grounds door, the forge and the anvil, each made only when
  // missing.
  void ensureCityFixtures();
  void transitionToCity();
  void transitionToOverworld();
  bool cityEntranceTile(TileCoord tile) const;
  std::optional<CityBuilding> cityBuildingAt(TileCoord tile) const;
  bool hasCityExit(TileCoord tile) const;
  bool cityExitAt(TileCoord tile) const { return hasCityExit(tile); }

  // ---- Caves ----
  void enterDungeon(const std::string& dungeonID, Entity entrance, TileCoord from);
  void transitionToOverworldFromCave();
  void transitionCaveDeeper();
  void transitionCaveShallower();
  // Destroys the current cave level's entities.
  void clearCaveEntities();
  // Where a hero climbing up arrives on its level.
  std::optional<TileCoord> caveDescentArrival() const;
  bool hasCaveExit(TileCoord tile) const;
  bool hasCaveDescentPassage(TileCoord tile) const;
  std::optional<Entity> caveEntranceEntity(TileCoord tile) const;

  // ---- Cave generation ----
  // Lays out and fills one floor of the current hero's dungeon.
  void buildCaveWorld(std::uint64_t seed, std::int64_t depth, std::int64_t maxDepth);
  static void caveCarveRoom(std::int64_t cx, std::int64_t cy, std::int64_t hw, std::int64_t hh, TileSet& to);

  // ---- Training grounds ----
  static constexpr std::string_view trainingGroundsID = "training_grounds";
  // The town tile of the training grounds' building.
  static constexpr TileCoord trainingDoorTile{-5, -6};
  // A card placed at a fixed tile of the training grounds.
  struct TrainingPlace {
    std::string_view cardID;
    TileCoord tile;
  };
  // The creatures' spots, each the home of the creature that comes back there.
  static constexpr TrainingPlace trainingSpots[] = {
      {"training_dummy", {-3, 7}}, {"training_dummy", {-1, 7}}, {"training_dummy", {-2, 9}},
      {"sparring_rat", {1, 7}},    {"sparring_rat", {3, 7}},    {"sparring_rat", {2, 9}},
  };
  static constexpr TrainingPlace practiceNodes[] = {
      {"practice_post", {-3, 2}}, {"practice_rock", {-1, 2}}, {"practice_shrub", {1, 2}}, {"practice_pool", {3, 2}},
      {"practice_post", {-3, 4}}, {"practice_rock", {-1, 4}}, {"practice_shrub", {1, 4}}, {"practice_pool", {3, 4}},
  };
  // A fallen training creature comes back this long after its spot is first
  // seen empty.
  static constexpr double trainingRespawnDelay = 6;
  bool inTrainingGrounds() const;
  bool isTrainingContent(Entity entity) const;
  // Tells the current hero once per skill that the training grounds teach it
  // no more.
  void noteTrainingOutgrown(SkillID skill);
  void enterTrainingGrounds();
  void leaveTrainingGrounds();
  // Respawns the current hero's training creatures that are due; the world
  // simulation calls it for every hero inside, each made current.
  void tickTrainingGrounds();
  // Keeps magic.trainingRespawnAt as the table of the first hero of the
  // roster who is in the training grounds (empty when none is).
  void mirrorTrainingRespawns();

  // ---- Private levels ----
  // Whether an entity exists for the current hero: anything off the cave
  // map, and on it only what belongs to the hero's own level.
  bool onHeroLevel(Entity entity) const;
  // The same for any hero. A hero's body has no MapID: it stands on its
  // hero's map, so an underground hero's body is on no one else's level.
  bool onLevelOf(const Hero& of, Entity entity) const;
  // The underground hero whose level holds an entity of the cave map; null
  // for anything else, and for what no hero's level holds.
  std::shared_ptr<Hero> levelHolder(Entity entity) const;
  // Whether the current hero can meet another hero: both on one map, and
  // never underground, where every hero is alone on its level.
  bool meets(const Hero& other) const;

  // 64-bit FNV-1a of the text's bytes: the seed of a named place.
  static std::uint64_t stableHash(std::string_view text);

  // ---- Overworld generation ----
  // Chunks are generated once per world, on the overworld whatever map the
  // current hero is on; every draw of a chunk comes from a generator seeded by
  // the chunk and the world layout's seed, so a chunk comes out the same in
  // any order of generation.

  // Nothing in the client role or for a chunk already generated.
  void generateChunkIfNeeded(ChunkCoord chunk);
  void generateChunk(ChunkCoord chunk);
  // generateChunkIfNeeded for the (2 × radius + 1)² chunks around a tile's
  // chunk, rows of x outside and y inside, ascending.
  void generateChunksAround(TileCoord tile, std::int64_t radius = 3);
  // The same around every hero on the overworld, in roster order.
  void generateAroundHeroes(std::int64_t radius = 3);
  void spawnLandmark(const LandmarkDefinition& landmark);
  void spawnDungeonEntrance(const DungeonDefinition& dungeon);
  // One weight per entry of the zone's resources: deeper places favour the
  // kinds that need more skill.
  std::vector<std::int64_t> depthWeights(const ZoneDefinition& zone, double depth) const;
  // A guard spawner beside a node of a guarded richness grade.
  void postGuard(Entity node, TileCoord tile, const ZoneDefinition& zone, std::int64_t allowedLevel, SeededRNG& rng);
  std::vector<WeightedCard> spawnCandidates(const ZoneDefinition& zone, TileCoord tile,
                                            std::int64_t allowedLevel) const;
  // The "level" of a creature card's "creature_info", 1 when absent.
  std::int64_t creatureLevel(std::string_view cardID) const;
  // A resource node of a card on a map, with its richness grade.
  std::optional<Entity> spawnNode(const std::string& cardID, TileCoord at, MapID::Map map);

  // ---- Zones and location texts ----
  const ZoneDefinition* currentZone() const;
  // Greets the zone of an overworld tile when the current hero enters it.
  void updateZone(TileCoord tile);
  ArtRef locationArt() const;
  std::string locationLevelText() const;

  // ===========================================================================
  // ---- Quests, story and loot
  // ===========================================================================

  QuestsState quests;

  // ---- Unique loot ----
  const LootTablesDefinition& loot() const;
  std::int64_t pityThreshold(const LootTablesDefinition::Tier& tier) const;
  // The unique roll of a kill for the current hero, after the ascendant-cloth
  // roll; pity makes an award certain at the tier's threshold.
  void rollUniqueDrop(std::int64_t level, bool champion, bool boss, bool legend, TileCoord at,
                      double chanceScale = 1.0);
  // Awards one unique of the tier; `source` is appended to the journal line.
  void awardUnique(const LootTablesDefinition::Tier& tier, TileCoord at, const std::optional<std::string>& source);
  // Rolls a unique item's bonuses anew from the ranges it carries.
  void rollUniqueBonuses(Entity item);
  // An item into the pack, or onto the ground at the hero's feet.
  void stowOrDrop(Entity item, TileCoord near);
  // How well a unique item's rolls fell, 0 to 1 (unclamped); none for an item
  // that is not a rolled unique.
  std::optional<double> uniqueRollQuality(Entity item) const;

  // ---- Reforging ----
  using ReforgeOutcome = tolvex::ReforgeOutcome;
  // Equipped uniques with rolls in slot order, then those in the pack.
  std::vector<InventorySlot> reforgeableItems() const;
  std::int64_t reforgeCost(const InventorySlot& slot) const;
  ReforgeOutcome reforgeUnique(const InventorySlot& slot);

  // ---- Bounty contracts ----
  using ContractResult = tolvex::ContractResult;
  std::vector<Quest> activeContracts() const;
  bool canBuyContract() const;
  std::int64_t contractCost() const;
  // Possible targets with their creature levels, from the narrowest level
  // window that has any.
  std::vector<std::pair<const CardDefinition*, std::int64_t>> bountyCandidates() const;
  ContractResult buyBountyContract();
  void grantContractRewards(const BountyContract& contract);
  // Drops the current hero's unfinished contracts whose time ran out.
  void expireBountyContracts(const json::Date& now);

  // ---- Quest board ----
  // Brings deliveries up to date and renews the offers when they are stale.
  void refreshQuestBoardIfNeeded();
  void refreshDeliveries();
  // Pack stacks that may be handed in for a card, lowest quality first.
  std::vector<InventorySlot> deliverable(const std::string& cardID, bool exceptional) const;
  // How many items `deliverable` offers, stopping at the integer limit.
  std::int64_t deliverableCount(const std::string& cardID, bool exceptional) const;
  // Takes up to `amount` of those items, lowest quality first; returns how
  // many were taken.
  std::int64_t takeDeliverable(const std::string& cardID, bool exceptional, std::int64_t amount);
  std::int64_t regularActiveQuestCount() const;
  void acceptQuest(const std::string& id);
  void handInQuest(const std::string& id);
  void recordQuestKill(const std::string& cardID);
  void recordQuestCollect(const std::string& cardID, std::int64_t count);
  void recordQuestDepth(std::int64_t depth);
  void recordQuestGoldEarned(std::int64_t amount);

  // ---- Story progress ----
  // A declined offer or donation stays silent this long (game seconds).
  static constexpr double offerCooldown = 120;
  // Points that make a hero a participant of a finished world quest.
  static constexpr std::int64_t worldQuestMinimumShare = 1;
  // A boss or legend hit holds the boss music this long.
  static constexpr double bossMusicHold = 14;
  const StoryDefinition& story() const;
  std::string speakerName(const std::string& id) const;
  ArtRef speakerArt(const std::string& id) const;
  std::int64_t carried(const std::string& cardID) const;
  std::int64_t progress(const StoryObjective& objective, const StoryQuest& quest) const;
  QuestStatus status(const StoryQuest& quest) const;
  std::int64_t mainChapterCount() const;
  std::int64_t mainChaptersDone() const;
  void markHeard(const std::string& key);
  // Whether the current hero has heard the story line of this key.
  bool hasHeard(const std::string& key) const;
  std::string questLabel(const StoryQuest& quest) const;
  void credit(const std::string& questID, const std::string& objectiveID, std::int64_t amount,
              std::optional<std::int64_t> points);
  void announceIfReady(const StoryQuest& quest);
  void startQuest(const std::string& questID);
  void completeQuest(const std::string& questID);
  void grant(const StoryReward& reward, const StoryQuest& quest, const std::string& bannerTitle);

  // ---- Speakers and dialogues ----
  // The story speaker at a town building type, if any.
  std::optional<std::string> npc(const std::string& atBuilding) const;
  // The story speaker placed at an overworld landmark, if any.
  std::optional<std::string> npcAtLandmark(const std::string& landmarkID) const;
  // True when the visit was taken by the story (a dialogue is or was to be
  // opened); false when the speaker only spoke in passing.
  bool meet(const std::string& speaker);
  void speak(const StoryLine& line, bool journal);
  // For a front end that presents the story to its own hero: the host
  // never opens the prologue (a device opens its own).
  void beginStoryIfNeeded();
  // Closes the current hero's dialogue and carries out its outcome. On a
  // device, sends the answer to the host, and only while one is open.
  void finishDialogue(bool accepted);

  // ---- Story triggers and the quest log ----
  void recordStoryKill(const std::string& cardID, const std::vector<std::shared_ptr<Hero>>& members, bool big);
  // A waystone attunement, as the story counts it.
  void recordStoryAttune(const std::string& landmarkID);
  void bossEngaged(const std::string& cardID);
  void bossFell(const std::string& cardID, const std::vector<std::shared_ptr<Hero>>& to);
  void narrateZoneIfNew(const std::string& zoneID);
  // The music follows the current hero's state; nothing on a host.
  void refreshMusic();
  MusicTrack musicForHero() const;
  std::vector<QuestLogEntry> questLog(StoryQuestScope scope) const;
  std::int64_t questsReadyCount() const;

 private:
  // ===========================================================================
  // ---- Players: actions, joining and leaving
  // ===========================================================================

 public:
  // ---- Player actions ----

  // Runs one action for the current hero through the rule it stands for; the
  // step's result for `step`, `none` otherwise. On a player's device the
  // action only goes to sendAction.
  MoveResult perform(const PlayerAction& action);
  // A remote player's action, run as its hero (nothing while the hero is
  // away), with steps and shots paced by the hero's actionReadyAt.
  void performForRemote(const PlayerAction& action, const std::shared_ptr<Hero>& as);
  // The entity id of the current hero's pack slot at an index; none out of
  // range.
  std::optional<EntityID> packItemID(std::int64_t index) const;
  // Turns a bridge built from a welcome into a player's device: the client
  // role, and the hero of that entity first and current.
  void becomeClient(EntityID heroEntityID);
  // The first hero whose entity this is.
  std::shared_ptr<Hero> heroOwning(Entity entity) const;

  // ---- Joining, leaving and returning ----

  // The hero a joining player plays: the first whose playerID matches, put
  // back where it left (or given a fresh body when it has none), else a new
  // hero with this name and template owned by the player.
  std::shared_ptr<Hero> heroForJoining(const std::string& playerID, const std::string& name,
                                       CharacterTemplate characterTemplate);
  // Takes a hero off the board, remembering its tile; " has left for now."
  // unless quietly.
  void heroLeft(const std::shared_ptr<Hero>& leaving, bool quietly = false);
  // Puts an away hero back on its tile; " has returned." unless quietly.
  void heroReturned(const std::shared_ptr<Hero>& returning, bool quietly = false);
  // Every hero with an entity, away or not, in hero order.
  std::vector<RosterEntry> roster() const;

 private:
  // Hands a forwarded action to sendAction when there is one.
  void sendForwarded(const std::optional<PlayerAction>& action);

  // ---- Core ----

  // What both kinds of start give the rules object besides its world.
  struct Identity {
    std::string saveID;
    std::string gameName;
    GameMode gameMode;
    WorldPace pace;
    DeathRule deathRule;
    ClothWear clothWear;
    json::Date createdAt;
    CharacterTemplate characterTemplate;
  };
  GameBridge(World startWorld, Identity identity);

  void setPopupFlag(bool Hero::*flag, bool value);
  void refreshHeroZones();

  std::vector<ChronicleEntry> chronicle_;
};

}  // namespace tolvex
