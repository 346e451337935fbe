// The rules of gathering: a newly placed node's richness grade, scaled
// durability and name, for the current hero's maps.
#include <optional>
#include <string>
#include <utility>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"
#include "game/items/node_richness.h"
#include "game/world/world_map.h"

namespace tolvex {

const TradesDefinition::Gathering& GameBridge::gatherTuning() const { return content.trades.gathering; }

std::string GameBridge::richnessID(TileCoord at, MapID::Map map) const {
  std::uint64_t seed = overworld.map.definition().seed;
  if (map == MapID::Map::overworld) {
    seed += richness::overworldSeedOffset;
  } else {
    seed += hero->activeCaveSeed + richness::caveSeedOffset;
  }
  return richness::gradeID(gatherTuning(), seed, at, zoneDepth(at, map));
}

double GameBridge::zoneDepth(TileCoord at, MapID::Map map) const {
  switch (map) {
    case MapID::Map::overworld:
      return richness::overworldDepth(overworld.map, at);
    case MapID::Map::city:
      return 0.0;
    case MapID::Map::cave:
      return richness::caveDepth(hero->caveCurrentDepth, hero->caveMaxDepth);
  }
  return 0.0;
}

void GameBridge::applyRichness(Entity node, TileCoord at, MapID::Map map) {
  auto resource = world.getComponent<ResourceNode>(node);
  if (!resource) return;
  const auto& grade = gatherTuning().richnessGrade(richnessID(at, map));
  resource->richness = grade.id;
  world.setComponent(*resource, node);

  if (auto durability = world.getComponent<Durability>(node); durability && grade.uses != 1.0) {
    const std::int64_t scaled = richness::scaledDurability(durability->max, grade.uses);
    durability->current = scaled;
    durability->max = scaled;
    world.setComponent(*durability, node);
  }

  if (resource->hidden) {
    world.setComponent(Name{richness::hiddenVeinName}, node);
    world.setComponent(Description{richness::hiddenVeinDescription}, node);
  } else if (auto name = revealedName(node, *resource)) {
    world.setComponent(Name{std::move(*name)}, node);
  }
}

std::optional<std::string> GameBridge::revealedName(Entity node, const ResourceNode& resource) const {
  const CardIdentity* identity = world.findComponent<CardIdentity>(node);
  if (identity == nullptr) return std::nullopt;
  const CardDefinition* card = content.card(identity->definitionID);
  if (card == nullptr) return std::nullopt;
  const auto& grade = gatherTuning().richnessGrade(resource.richness);
  const auto prefix = grade.names.find(resource.skill);
  if (prefix == grade.names.end()) return card->name;
  return prefix->second + " " + card->name;
}

// Gathering is not built yet: walking into a node only names the bump.
MoveResult GameBridge::gather(Entity node, TileCoord at) {
  return MoveResult::bumped(at, node, 0, false, DamageKind::gather);
}

bool GameBridge::isDepleted(Entity entity) const {
  if (!world.hasComponent<ResourceNode>(entity)) return false;
  const Durability* durability = world.findComponent<Durability>(entity);
  return durability != nullptr && durability->current <= 0;
}

// Nothing is gathered yet, so nothing regrows.
void GameBridge::regrowNodes(const std::vector<TileCoord>&) {}

}  // namespace tolvex
