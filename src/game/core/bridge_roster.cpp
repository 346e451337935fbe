// The heroes of a world: a new player's hero joining, its character's body
// from the "villager" card with its template's start, where heroes stand, and
// the inventory slot of an item entity.
#include <array>
#include <utility>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// How far a joining hero's start may lie from the tile it was meant for: a
// bound, so that a join costs the same small work however the land lies.
constexpr std::int64_t startSearchRings = 32;

// The tiles at Manhattan distance `ring` (at least 1) from `centre`, due
// north first and then clockwise, so that every search meets them in the
// same order: at ring 1 the order of TileCoord::neighbors().
template <class Visit>
bool anyOnRing(TileCoord centre, std::int64_t ring, const Visit& visit) {
  // Each side runs from a corner (north, east, south, west) to the next.
  const std::array<std::array<std::int64_t, 4>, 4> sides{{
      {0, -ring, 1, 1},
      {ring, 0, -1, 1},
      {0, ring, -1, -1},
      {-ring, 0, 1, -1},
  }};
  for (const auto& [x, y, dx, dy] : sides) {
    for (std::int64_t k = 0; k < ring; ++k) {
      if (visit(TileCoord{centre.x + x + k * dx, centre.y + y + k * dy})) return true;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<Hero> GameBridge::addHero(std::string name, CharacterTemplate characterTemplate) {
  auto added = std::make_shared<Hero>(std::move(name), characterTemplate);
  auto list = heroes;
  list.push_back(added);
  setHeroes(std::move(list));

  acting(added, [&] {
    const auto index = static_cast<std::int64_t>(heroes.size()) - 1;
    spawnHeroCharacter(joiningStartTile(TileCoord{index, -1}));
    // Without the "villager" card the hero gets no body; the world must not
    // announce the arrival of someone who is not there.
    if (!added->entity) return;
    chronicle(added->name + " the " + std::string(displayName(added->characterTemplate)) + " has joined the world.",
              ChronicleEntry::Kind::arrival);
  });

  syncStats();
  return added;
}

TileCoord GameBridge::joiningStartTile(TileCoord wanted) {
  const auto open = [&](TileCoord tile) {
    generateChunkIfNeeded(tile.chunkCoord());
    return isOpenGround(tile, MapID::Map::overworld);
  };
  if (open(wanted)) return wanted;
  std::optional<TileCoord> found;
  for (std::int64_t ring = 1; ring <= startSearchRings && !found; ++ring) {
    anyOnRing(wanted, ring, [&](TileCoord tile) {
      if (open(tile)) found = tile;
      return found.has_value();
    });
  }
  return found.value_or(wanted);
}

void GameBridge::spawnHeroCharacter(TileCoord at) {
  const auto entity = content.spawnCard("villager", at, world, registry);
  if (!entity) return;
  world.addComponent(PlayerControlled{true}, *entity);
  world.addComponent(Experience{}, *entity);
  hero->entity = *entity;
  applyTemplate(hero->characterTemplate, *entity);
  hero->attunedWaystones.insert("ws_havenbrook");
  const ZoneDefinition* zone = overworld.map.zone(at);
  hero->currentZoneID = zone ? std::optional<std::string>(zone->id) : std::nullopt;
}

void GameBridge::applyTemplate(CharacterTemplate characterTemplate, Entity entity) {
  Skills skills;
  const auto& start = tolvex::skills(characterTemplate);
  for (const SkillID skill : json::allCases<SkillID>()) {
    const auto it = start.find(skill);
    skills.set(skill, it == start.end() ? 0 : it->second);
  }
  world.addComponent(skills, entity);

  const Stats base = stats(characterTemplate);
  world.addComponent(base, entity);
  const std::int64_t health = maxHP(base);
  world.addComponent(Health{health, health}, entity);
  const std::int64_t mana = maxMana(base);
  world.addComponent(Mana(mana, mana), entity);
  world.addComponent(Spellbook{spells(characterTemplate)}, entity);
  world.addComponent(Gold{gold(characterTemplate)}, entity);

  for (const KitEntry& entry : kit(characterTemplate)) {
    addToInventory(entry.cardID, entry.count, 0, true);
    if (!entry.equip) continue;
    // The slot last in the pack: an earlier entry of the same card may
    // already lie there.
    const auto& pack = hero->inventory;
    for (std::size_t i = pack.size(); i-- > 0;) {
      if (pack[i].cardID == entry.cardID) {
        equip(static_cast<std::int64_t>(i));
        break;
      }
    }
  }
}

std::optional<TileCoord> GameBridge::position(const Hero& of) const {
  if (!of.entity) return std::nullopt;
  const Position* at = world.findComponent<Position>(*of.entity);
  return at ? std::optional<TileCoord>(at->tile) : std::nullopt;
}

// Underground every hero is alone on a level of its own: the cave map shows
// the current hero only, never another hero at the same coordinates.
std::vector<std::pair<std::shared_ptr<Hero>, TileCoord>> GameBridge::heroTiles(MapID::Map map) const {
  std::vector<std::pair<std::shared_ptr<Hero>, TileCoord>> out;
  for (const auto& h : heroes) {
    if (h->currentMap != map || (map == MapID::Map::cave && h != hero)) continue;
    if (const auto tile = position(*h)) out.emplace_back(h, *tile);
  }
  return out;
}

bool GameBridge::isHero(Entity entity) const {
  for (const auto& h : heroes) {
    if (h->entity && *h->entity == entity) return true;
  }
  return false;
}

std::optional<InventorySlot> GameBridge::makeSlot(EntityID id) const {
  const Entity entity{id};
  if (!world.isAlive(entity)) return std::nullopt;
  const CardIdentity* identity = world.findComponent<CardIdentity>(entity);
  if (!identity) return std::nullopt;

  InventorySlot slot;
  slot.id = id;
  slot.entity = entity;
  slot.cardID = identity->definitionID;
  const Name* name = world.findComponent<Name>(entity);
  slot.name = name ? name->value : "???";
  slot.art = content.cardArt(identity->definitionID);
  slot.cardType = identity->cardType;
  const StackCount* stack = world.findComponent<StackCount>(entity);
  slot.count = stack ? stack->count : 1;
  const ItemQuality* quality = world.findComponent<ItemQuality>(entity);
  slot.qualityTier = quality ? quality->tier : 0;
  const UniqueItem* unique = world.findComponent<UniqueItem>(entity);
  slot.uniqueTier = unique ? unique->tier : 0;
  return slot;
}

}  // namespace tolvex
