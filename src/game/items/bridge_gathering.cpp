// The rules of gathering: a newly placed node's richness grade, scaled
// durability and name; one strike at a node with its yield, rare finds and
// woken guardians; and the regrowth of worked-out overworld nodes.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/items/node_richness.h"
#include "game/world/world_map.h"
#include "json/text.h"

namespace tolvex {
namespace {

// A guardian must not wake right beside the start: the zone's safe radius is
// widened by this much.
constexpr std::int64_t guardianSafeMargin = 4;
// Game time a guardian stays on the overworld. In the town and the caves it gets no timer.
constexpr double guardianLifetime = 240;
// A woken guardian has been disturbed at its work and seeks the hero out.
constexpr std::int64_t guardianAggroRange = 8;
// Counts only from the node's minimum skill upward: a tier 4 tool then adds 0.08 to the success
// chance.
constexpr double toolChancePerTier = 0.02;
constexpr double highestGatherChance = 0.98;
// Regrowth is at most about thirty years of game time away, so that a
// content file's absurd respawn cannot put an infinity into a saved world.
constexpr double longestRegrowth = 1e9;

// What a skill says of a node: worked out, the short float of that, a
// failed strike within the band, and the float of a ruinous one.
struct NodeTexts {
  // The members point to string literals, so nothing here has to be freed or outlived.
  const char* workedOut;
  const char* workedOutFloat;
  const char* failed;
  const char* ruinedFloat;
};

NodeTexts nodeTexts(SkillID skill) {
  switch (skill) {
    case SkillID::mining:
      return {"There is no metal here to mine. Give the rock time.", "Mined out",
              "You loosen some rock but fail to find any useable ore.", "Rubble"};
    case SkillID::lumberjacking:
      return {"There's not enough wood here to harvest. It will grow back.", "Cut back",
              "You hack at the tree but fail to produce any useable wood.", "Ruined"};
    case SkillID::fishing:
      return {"This spot has been picked clean. It will grow back.", "Picked clean",
              "You fish a while, but fail to catch anything.", "Ruined"};
    default:
      return {"This spot has been picked clean. It will grow back.", "Picked clean",
              "You search but fail to gather anything useful.", "Ruined"};
  }
}

std::string counted(std::int64_t count, const std::string& name) { return std::to_string(count) + " " + name; }

// The whole part of a content number for a message, 0 for what is no number.
std::string wholePart(double value) { return std::to_string(std::isfinite(value) ? truncatedInt(value) : 0); }

// The skill bonus of a strike or a catch: it grows over `span` skill points
// above the minimum up to `most`. A span of 0 or less (a broken tuning)
// gives no skill bonus rather than a division by zero.
double skillBonus(double skill, double minSkill, double span, double most) {
  // Written as a negation so that a span that is not a number is caught as well. Otherwise skill
  // 70 over minimum 40 with span 60 gives 0.5, then held to the limit.
  if (!(span > 0)) return 0;
  return std::min(std::max((skill - minSkill) / span, 0.0), most);
}

}  // namespace

const TradesDefinition::Gathering& GameBridge::gatherTuning() const { return content.trades.gathering; }

// The grade is worked out from seed, tile and depth, not rolled. Outside the overworld the current
// hero's cave seed takes part, so the same tile can be graded differently in another cave.
std::string GameBridge::richnessID(TileCoord at, MapID::Map map) const {
  std::uint64_t seed = overworld.map.definition().seed;
  if (map == MapID::Map::overworld) {
    seed += richness::overworldSeedOffset;
  } else {
    seed += hero->activeCaveSeed + richness::caveSeedOffset;
  }
  return richness::gradeID(gatherTuning(), seed, at, zoneDepth(at, map));
}

// Only the overworld looks at the tile. In a cave the whole level shares one depth, taken from the
// current hero, so that hero must be the one on the level in question.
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

// Meant to run once per node, when it is placed: a second call would scale the already scaled
// durability again. The grade is stored first because revealedName reads it from the resource.
void GameBridge::applyRichness(Entity node, TileCoord at, MapID::Map map) {
  auto resource = world.getComponent<ResourceNode>(node);
  if (!resource) return;
  const auto& grade = gatherTuning().richnessGrade(richnessID(at, map));
  resource->richness = grade.id;
  world.setComponent(*resource, node);

  // Components are fetched as copies and have to be set again to take effect. A grade of exactly
  // 1.0 leaves the node's wear alone; any other sets it to full at the new maximum.
  if (auto durability = world.getComponent<Durability>(node); durability && grade.uses != 1.0) {
    const std::int64_t scaled = richness::scaledDurability(durability->max, grade.uses);
    durability->current = scaled;
    durability->max = scaled;
    world.setComponent(*durability, node);
  }

  // A hidden vein must not give away its metal or grade by name. gather puts in the real name at
  // the first successful strike.
  if (resource->hidden) {
    world.setComponent(Name{richness::hiddenVeinName}, node);
    world.setComponent(Description{richness::hiddenVeinDescription}, node);
  } else if (auto name = revealedName(node, *resource)) {
    world.setComponent(Name{std::move(*name)}, node);
  }
}

// Empty if the node has no known card. A grade with no prefix for this skill gives the plain card
// name; with the prefix "Rich", a card named "Iron Vein" becomes "Rich Iron Vein".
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

// A node without durability cannot be worked out, and neither can an entity that is no resource
// node.
bool GameBridge::isDepleted(Entity entity) const {
  if (!world.hasComponent<ResourceNode>(entity)) return false;
  const Durability* durability = world.findComponent<Durability>(entity);
  return durability != nullptr && durability->current <= 0;
}

// Refusals come first, then practice and tool wear, then the success roll. A success reveals a
// hidden vein, hands out the yield and any rare find, and only then uses up the node, because that
// last step may destroy the entity. A guardian wakes at the very end.
MoveResult GameBridge::gather(Entity node, TileCoord at) {
  const ResourceNode* found = world.findComponent<ResourceNode>(node);
  if (found == nullptr) return MoveResult::none();
  const auto skillID = found->skillID();
  if (!skillID) return MoveResult::none();
  // A copy, as are the name and the card ID below: the component is rewritten on reveal and the
  // entity may be destroyed before they are last used.
  ResourceNode resource = *found;
  const NodeTexts texts = nodeTexts(*skillID);
  const Name* nameComponent = world.findComponent<Name>(node);
  const std::string name = nameComponent ? nameComponent->value : std::string("that");
  const CardIdentity* identity = world.findComponent<CardIdentity>(node);
  const std::string cardID = identity ? identity->definitionID : std::string();

  if (isDepleted(node)) {
    // Striking a worked-out node again and again repeats only the floating text; the journal gets
    // the line once as long as nothing else is logged in between.
    const auto& lines = journal();
    if (lines.empty() || lines.back().text != texts.workedOut) log(texts.workedOut, JournalKind::info);
    floatText(texts.workedOutFloat, at, FloatingTextStyle::info);
    return MoveResult::none();
  }

  // No required slot means bare hands will do: the tier stays 0 and nothing is worn.
  const auto slot = resource.requiredSlot();
  std::int64_t toolTier = 0;
  if (slot) {
    const auto worn = hero->equipped.find(*slot);
    const Equippable* tool =
        worn == hero->equipped.end() ? nullptr : world.findComponent<Equippable>(worn->second.entity);
    if (tool == nullptr || tool->isBroken()) {
      const std::string toolWord = *slot == EquipSlot::axe ? "an axe" : "a pickaxe";
      log("You need " + toolWord + " equipped to harvest the " + name + ".", JournalKind::warning);
      floatText("Need " + toolWord, at, FloatingTextStyle::warning);
      return MoveResult::bumped(at, node, 0, false, DamageKind::gather);
    }
    toolTier = tool->toolTier;
  }

  const double skill = skillValue(*skillID);
  const bool training = isTrainingContent(node);
  const auto& grade = gatherTuning().richnessGrade(resource.richness);
  // Below the minimum the tool adds nothing. With a base chance of 0.95 and a tier 4 tool the sum
  // of 1.03 is held at 0.98.
  const double toolChance = skill >= resource.minSkill ? toolChancePerTier * static_cast<double>(toolTier) : 0.0;
  const double chance =
      std::min(highestGatherChance, gatherSuccessChance(skill, resource.minSkill, resource.maxSkill) + toolChance);

  // Comes before the roll, so failures teach as well. The skill was read above and stays the same
  // for the rest of this strike, even if it rises here.
  attemptSkillGain(*skillID, practiceGainChance(baseSkill(*skillID), resource.maxSkill, chance), training);
  if (slot) wearItem(*slot);

  // A worked-out node stays on the overworld to regrow; in the town and the
  // caves, which are rebuilt, it is gone for good.
  const auto workOut = [&]() -> bool {
    log(texts.workedOut, JournalKind::info);
    if (hero->currentMap == MapID::Map::overworld) {
      // Without a card ID there is nothing to plant again, so no regrowth is recorded.
      if (!cardID.empty()) {
        // A richer node takes longer to return: 600 with a uses factor of 1.5 becomes 900. A
        // factor below 1 does not shorten the wait.
        double delay = resource.respawn * std::max(grade.uses, 1.0);
        // The negated test also turns a delay that is not a number into 0.
        if (!(delay >= 0)) delay = 0;
        items.nodeRespawns.push_back(NodeRespawn{cardID, at, gameTime + std::min(delay, longestRegrowth)});
      }
      dirtyEntities.insert(node);
      return false;
    }
    recentPickups.push_back(node);
    world.destroyEntity(node);
    return true;
  };
  // Takes one use from the node. True means that the entity is gone, not merely worked out: an
  // overworld node at 0 still gives false. Without durability nothing is used up.
  const auto strike = [&]() -> bool {
    auto durability = world.getComponent<Durability>(node);
    if (!durability) return false;
    durability->current = std::max<std::int64_t>(durability->current - 1, 0);
    world.setComponent(*durability, node);
    return durability->current == 0 && workOut();
  };

  if (!world.rng.nextBool(chance)) {
    // Only a failure below the minimum skill costs the node a use. A skilled failure leaves it as
    // it was.
    if (resource.minSkill > skill) {
      const std::string need = std::string(displayName(*skillID)) + " " + wholePart(resource.minSkill);
      std::string line;
      switch (*skillID) {
        case SkillID::lumberjacking:
          line = "You hack the " + name + " into useless splinters. (" + need + " needed)";
          break;
        case SkillID::mining:
          // The wording for a hidden vein admits to metal but must not say which, as the vein
          // stays hidden after a failure.
          line = resource.hidden ? "This rock holds metal beyond your skill (" + need +
                                       "). Your strike leaves only unusable rubble."
                                 : "Your strike shatters the ore into unusable rubble. (" + need + " needed)";
          break;
        default:
          line = "You crush what was here into a useless mess. (" + need + " needed)";
      }
      log(line, JournalKind::warning);
      floatText(texts.ruinedFloat, at, FloatingTextStyle::warning);
      const bool destroyed = strike();
      return MoveResult::bumped(at, node, 1, destroyed, DamageKind::gather);
    }
    log(texts.failed, JournalKind::info);
    return MoveResult::bumped(at, node, 0, false, DamageKind::gather);
  }

  const CardDefinition* card = content.card(cardID);
  if (resource.hidden) {
    // Stored even if the card is unknown, so that the vein counts as revealed either way. The
    // names below do need the card.
    resource.hidden = false;
    world.setComponent(resource, node);
    if (card != nullptr) {
      const std::string revealed = revealedName(node, resource).value_or(card->name);
      world.setComponent(Name{revealed}, node);
      world.setComponent(Description{card->description}, node);
      dirtyEntities.insert(node);
      const bool hasOutputs = card->onHarvest && !card->onHarvest->outputs.empty();
      const std::string ore =
          hasOutputs ? text::lowercased(content.name(card->onHarvest->outputs.front().cardId)) : "ore";
      log("You've struck " + ore + "! This is " + text::withArticle(revealed) + ".", JournalKind::quest);
      if (resource.richness != "normal" && resource.richness != "sparse") {
        showBanner(revealed, "A find worth coming back to", content.cardArt(cardID), false);
      }
    }
  }

  if (resource.minSkill > skill) log("Against the odds, your clumsy work pays off!", JournalKind::quest);

  // Outputs that name the same card are added up here, so each item is handed over and logged
  // once.
  std::map<std::string, std::int64_t> tally;
  if (card != nullptr && card->onHarvest) {
    const auto& outputs = card->onHarvest->outputs;
    for (const auto& output : outputs) {
      // A certain output makes no roll, so it does not use up a random number.
      if (output.resolvedChance() < 1 && !world.rng.nextBool(output.resolvedChance())) continue;
      auto& count = tally[output.cardId];
      // A negative count adds nothing, and the running total is held at one full stack.
      count = std::min(saturating::add(count, std::max<std::int64_t>(output.resolvedCount(), 0)), maxStack);
    }
    if (!outputs.empty()) {
      // The sum is a number of extra items, not a chance: 1.3 gives one for certain and a 30
      // percent chance of a second.
      double bonus = static_cast<double>(toolTier) * gatherTuning().toolBonus +
                     skillBonus(skill, resource.minSkill, gatherTuning().bonusSpan, gatherTuning().bonusMax) +
                     grade.bonus + overmastery(*skillID);
      // Must come before the cap and the truncation: a sum that is infinite or not a number gives
      // no bonus at all.
      if (!std::isfinite(bonus)) bonus = 0;
      bonus = std::min(bonus, static_cast<double>(maxStack));
      const double whole = std::trunc(bonus);
      std::int64_t extra = truncatedInt(whole);
      if (world.rng.nextBool(bonus - whole)) ++extra;
      // Extras go to the first output, even if its own roll failed above. A bonus that comes to
      // less than one whole item leaves the basic yield as it is.
      if (extra >= 1) {
        auto& count = tally[outputs.front().cardId];
        count = std::min(saturating::add(count, extra), maxStack);
      }
    }
  }
  for (const auto& [itemID, count] : tally) {
    if (count <= 0) continue;
    giveOrDrop(itemID, count, 0);
    const std::string itemName = content.name(itemID);
    log("You put " + counted(count, itemName) + " in your backpack.", JournalKind::loot);
    floatText(text::plusCount(count, itemName), at, FloatingTextStyle::loot);
  }

  const auto& tuning = gatherTuning();
  // The grade scales the whole chance, skill share included. Training nodes give no rare finds.
  const double rareChance = training ? 0.0 : (tuning.rarePerSkill * skill + tuning.rareBase) * grade.rare;
  if (world.rng.nextBool(rareChance)) {
    if (const auto find = rollRareFind(*skillID, skill, resource.minSkill)) {
      giveOrDrop(*find, 1, 0);
      const std::string findName = content.name(*find);
      const char* opening = *skillID == SkillID::lumberjacking ? "Inside the trunk you find "
                            : *skillID == SkillID::mining      ? "Something glints in the rubble: "
                                                               : "Hidden among the leaves you find ";
      log(opening + text::withArticle(findName) + "!", JournalKind::quest);
      const CardDefinition* findCard = content.card(*find);
      // A card without a value counts as worth 0.
      if (findCard != nullptr && findCard->value.value_or(0) >= chronicledFindValue) {
        chronicle(hero->name + " found " + text::withArticle(findName) + ".", ChronicleEntry::Kind::find);
      }
      floatText(findName + "!", at, FloatingTextStyle::gold);
    }
  }

  // A success on a training node does not use it up. For the others this has to stay behind the
  // reveal and the yield, since the entity may not exist afterwards.
  const bool destroyed = !training && strike();
  // Takes the card ID and the tile, not the node, which may be gone by now.
  maybeWakeGuardian(cardID, at);
  return MoveResult::bumped(at, node, 1, destroyed, DamageKind::gather);
}

// A find has to be within the skill and also within reach of the node's own minimum. With a reach
// of 20 and a node of 30, skill 90 still gets no find that needs 60, so easy nodes do not give a
// master the best finds.
std::optional<std::string> GameBridge::rollRareFind(SkillID skill, double value, double nodeMinSkill) {
  const auto& tuning = gatherTuning();
  const auto list = tuning.rareFinds.find(std::string(json::toText(skill)));
  if (list == tuning.rareFinds.end()) return std::nullopt;
  std::vector<const TradesDefinition::RareFind*> kept;
  std::vector<std::int64_t> weights;
  for (const auto& find : list->second) {
    if (find.minSkill <= value && find.minSkill <= nodeMinSkill + tuning.rareNodeReach) {
      kept.push_back(&find);
      weights.push_back(find.weight);
    }
  }
  // A successful rare roll can therefore still come to nothing; gather then says nothing about it.
  if (kept.empty()) return std::nullopt;
  return kept[world.rng.weightedPick(weights)]->cardId;
}

void GameBridge::maybeWakeGuardian(const std::string& nodeCardID, TileCoord near) {
  const auto creature = gatherTuning().guardian(nodeCardID);
  if (!creature) return;
  if (world.rng.nextBool(gatherTuning().guardianChance))
    wakeGuardian(*creature, near, gatherTuning().guardianLevelMargin);
}

// Shared by gathering and fishing. False means that no creature appeared and nothing was logged,
// which castLine uses to go on with the cast.
bool GameBridge::wakeGuardian(const std::string& creatureCardID, TileCoord near, std::int64_t margin) {
  const auto position = playerPosition();
  if (!position) return false;
  const std::int64_t level = creatureLevel(creatureCardID);
  // With character level 12 and a margin of 3, a level 15 creature may wake and a level 16 one may
  // not.
  if (level > saturating::add(characterLevel(), margin)) return false;
  const MapID::Map map = hero->currentMap;
  if (map == MapID::Map::overworld) {
    // Measured from the world's origin to the hero, not to the node: with a safe radius of 20
    // nothing wakes within 24 tiles.
    const ZoneDefinition* zone = overworld.map.zone(*position);
    if (zone != nullptr && zone->safeRadius &&
        TileCoord::origin().distance(*position) <= saturating::add(*zone->safeRadius, guardianSafeMargin)) {
      return false;
    }
  }

  std::optional<TileCoord> spawnTile;
  std::int64_t best = 0;
  // The rings lie around the hero, but the free tile nearest to the disturbed spot wins, even if
  // it is in the outer ring. On a tie the first one found stays.
  for (const std::int64_t radius : {1, 2}) {
    for (const TileCoord tile : ringTiles(*position, radius)) {
      if (!isTileFree(tile)) continue;
      const std::int64_t distance = tile.distance(near);
      if (!spawnTile || distance < best) {
        spawnTile = tile;
        best = distance;
      }
    }
  }
  if (!spawnTile) return false;

  const auto guardian = spawnCreature(creatureCardID, *spawnTile, map, std::nullopt, std::nullopt, false);
  if (!guardian) return false;
  if (map == MapID::Map::overworld) world.setComponent(DespawnTimer{gameTime + guardianLifetime}, *guardian);
  // Only ever raised: a creature that already notices the hero from farther away keeps its own
  // range.
  if (auto ai = world.getComponent<CreatureAI>(*guardian); ai && ai->aggroRange < guardianAggroRange) {
    ai->aggroRange = guardianAggroRange;
    world.setComponent(*ai, *guardian);
  }

  const std::string name = content.name(creatureCardID);
  log("Your work has woken " + text::withArticle(name) + "!", JournalKind::warning);
  showBanner(name, "Lv " + std::to_string(level) + " · It guards what you came for", content.cardArt(creatureCardID),
             true);
  return true;
}

// Regrowth belongs to the overworld whichever map the current hero is on:
// asking the current map would, for a hero underground or in town, miss the
// worked-out node and plant a second one on its tile, or restore a cave node
// that happens to share the tile's coordinates.
void GameBridge::regrowNodes(const std::vector<TileCoord>& heroTiles) {
  // Records to keep are gathered here and replace the old list at the end. Whatever is not copied
  // over is settled.
  std::vector<NodeRespawn> remaining;
  for (const NodeRespawn& record : items.nodeRespawns) {
    if (record.at > gameTime) {
      remaining.push_back(record);
      continue;
    }
    const auto obstacle = findObstacle(record.tile, MapID::Map::overworld);
    // Any resource node on the tile settles the record. It is refilled to its own maximum, which
    // already includes its grade, so the grade is not applied again.
    if (obstacle && world.hasComponent<ResourceNode>(*obstacle)) {
      if (auto durability = world.getComponent<Durability>(*obstacle)) {
        durability->current = durability->max;
        world.setComponent(*durability, *obstacle);
        dirtyEntities.insert(*obstacle);
      }
      continue;
    }
    // A node must not grow on top of a hero. The record stays due and is tried again at the next
    // call.
    if (std::find(heroTiles.begin(), heroTiles.end(), record.tile) != heroTiles.end()) {
      remaining.push_back(record);
      continue;
    }
    if (!obstacle && !findHostile(record.tile, MapID::Map::overworld)) {
      spawnNode(record.cardID, record.tile, MapID::Map::overworld);
      continue;
    }
    // Something else blocks the tile, an obstacle that is no node or a hostile creature, so the
    // record waits until it has gone.
    remaining.push_back(record);
  }
  // Replaces the whole list, so nothing called in the loop may add a record: it would be lost here
  // and could upset the iteration.
  items.nodeRespawns = std::move(remaining);
}

}  // namespace tolvex
