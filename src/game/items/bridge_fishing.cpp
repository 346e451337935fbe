// Fishing: which water a rod may fish, the fish banks that empty and refill
// per chunk, what a successful cast brings up, and the wreck hunt that bottle
// notes start and a cast near a mark ends.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "ecs/components/saturating.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/rounding.h"
#include "game/core/scene_events.h"
#include "game/world/world_map.h"
#include "json/text.h"

namespace tolvex {
namespace {

// A water's success curve runs over this many skill points above its
// minimum.
constexpr double waterSkillBand = 40;
// Added per tier of the rod, but only once the skill reaches the water's minimum: a tier 3 rod
// then adds 0.09 to the success chance.
constexpr double rodChancePerTier = 0.03;
// Caps skill and rod together, so even a master fails about one cast in twenty.
constexpr double highestCastChance = 0.95;
// Added to the world layout's seed for the size a chunk's bank refills to.
constexpr std::uint64_t bankSeedOffset = 3861;
// A floor under the skill-dependent junk chance: whatever the tuning's slope gives, a cast that
// gets as far as the junk roll keeps at least this chance of it.
constexpr double lowestJunkChance = 0.02;
constexpr double highestDoubleCatchChance = 0.9;
// A hauled chest's level is this share of the fishing skill, within the
// bounds below.
constexpr double chestLevelPerSkill = 0.55;
// haulWreck clamps to these bounds: skill 50 gives level 27, skill 5 gives 2 and is raised to 6,
// skill 120 gives 66 and is held at 55.
constexpr std::int64_t lowestChestLevel = 6;
constexpr std::int64_t highestChestLevel = 55;
// The chest's loot is drawn a little above its own level.
constexpr std::int64_t chestLootLevelBonus = 5;
constexpr int chestHoards = 2;
constexpr int wreckSearchAttempts = 120;
// Rings searched around each aimed tile, so a mark may end up this many tiles outside the tuned
// distance range.
constexpr std::int64_t wreckSearchRadius = 5;

// The comma keeps pairs apart that would otherwise run together: chunks 1,12 and 11,2 would both
// read 112.
std::string bankKey(ChunkCoord chunk) { return std::to_string(chunk.cx) + "," + std::to_string(chunk.cy); }

}  // namespace

const TradesDefinition::Fishing& GameBridge::fishTuning() const { return content.trades.fishing; }

// Lava is decided by biome alone, while other water is looked up by its zone. A zone without an
// entry of its own fishes like the ocean. Null means the tile cannot be fished, and castLine and
// isFishable both rely on that.
const TradesDefinition::Water* GameBridge::water(TileCoord at) const {
  const Terrain terrain = overworld.map.terrain(at);
  if (terrain.biomeID == "lava") return fishTuning().water("lava");
  if (terrain.biomeID != "water") return nullptr;
  const std::string id = terrain.zone ? terrain.zone->id : std::string("ocean");
  if (const auto* own = fishTuning().water(id)) return own;
  return fishTuning().water("ocean");
}

bool GameBridge::isFishable(TileCoord tile) const { return water(tile) != nullptr; }

// A refusal (no water, no usable rod, too low a tier, an empty bank) returns none before the rod
// wears or the skill is practised. After a successful roll the outcomes are tried in a fixed
// order: wreck, serpent, bottle, junk, pearl, prize, ordinary fish. The first that hits ends the
// cast, so moving one changes the odds of all those behind it.
MoveResult GameBridge::castLine(TileCoord at) {
  const TradesDefinition::Water* found = water(at);
  if (found == nullptr) return MoveResult::none();
  // The tuning may be replaced while the cast runs (a content reload never
  // happens inside a step, but a copy costs little and removes the doubt).
  const TradesDefinition::Water waterHere = *found;
  const auto& tuning = fishTuning();

  const auto worn = hero->equipped.find(EquipSlot::rod);
  const Equippable* rod = worn == hero->equipped.end() ? nullptr : world.findComponent<Equippable>(worn->second.entity);
  if (rod == nullptr || rod->isBroken()) {
    log("You need a fishing pole equipped to fish.", JournalKind::warning);
    floatText("Need a fishing pole", at, FloatingTextStyle::warning);
    return MoveResult::none();
  }
  const std::int64_t rodTier = rod->toolTier;
  if (rodTier < waterHere.rodTier) {
    log("Your " + worn->second.name + " would burn to ash. Only an ironwood rod can fish lava.", JournalKind::warning);
    floatText("Need an ironwood rod", at, FloatingTextStyle::warning);
    return MoveResult::none();
  }

  const double skill = skillValue(SkillID::fishing);
  const ChunkCoord chunk = at.chunkCoord();
  const std::string key = bankKey(chunk);
  std::int64_t left = 0;
  double refillAt = 0;
  // A stored bank counts only while its refill time lies ahead. A missing or expired one is
  // treated as freshly filled, and nothing is stored until a fish is taken, so a cast that takes
  // none does not start the refill clock.
  if (const auto bank = items.trade.fishBanks.find(key);
      bank != items.trade.fishBanks.end() && bank->second.refillAt > gameTime) {
    left = bank->second.left;
    refillAt = bank->second.refillAt;
  } else {
    // Both ends of the range are possible sizes: 5 to 10 makes 6, and a draw of 0.5 gives 5 + 3 =
    // 8. A maximum below the minimum leaves one size, the minimum.
    const std::int64_t sizes =
        saturating::add(std::max<std::int64_t>(saturating::subtract(tuning.bankMax, tuning.bankMin), 0), 1);
    // The size comes from the chunk and the world seed instead of world.rng, so opening a bank
    // does not shift the random rolls that follow.
    const double draw = WorldMap::hash01(chunk.cx, chunk.cy, overworld.map.definition().seed + bankSeedOffset);
    left = saturating::add(tuning.bankMin, truncatedInt(draw * static_cast<double>(sizes)));
    refillAt = gameTime + tuning.refillSeconds;
  }
  // The refill time is written back unchanged: further catches empty the bank but do not push its
  // refill away.
  const auto takeFish = [&] {
    items.trade.fishBanks[key] = TradeState::FishBank{saturating::subtract(left, 1), refillAt};
  };

  if (left <= 0) {
    log("The fish don't seem to be biting here. Try another stretch of water.", JournalKind::info);
    floatText("Fished out", at, FloatingTextStyle::info);
    return MoveResult::none();
  }

  const double top = waterHere.minSkill + waterSkillBand;
  // Below the minimum skill a better rod is no help; the base chance stands alone.
  const double rodChance = skill >= waterHere.minSkill ? rodChancePerTier * static_cast<double>(rodTier) : 0.0;
  const double chance = std::min(highestCastChance, gatherSuccessChance(skill, waterHere.minSkill, top) + rodChance);
  // Practice comes before the roll, so a failed cast teaches too. The skill was read earlier, so a
  // gain made here does not affect this cast. The gain is worked out from the base skill, the
  // success chance from skillValue.
  attemptSkillGain(SkillID::fishing, practiceGainChance(baseSkill(SkillID::fishing), top, chance), false);
  // Every cast that gets this far wears the rod, caught or not. Use the copied rodTier below this
  // line, not the rod pointer, since the worn piece may have changed.
  wearItem(EquipSlot::rod);

  if (!world.rng.nextBool(chance)) {
    // Only a fisher below the water's minimum scares a fish away by failing. A skilled one fails
    // without cost to the bank.
    if (waterHere.minSkill > skill) {
      takeFish();
      log("The fish here are too wily for you, and your clumsy cast scares them off. (Fishing " +
              std::to_string(std::isfinite(waterHere.minSkill) ? truncatedInt(waterHere.minSkill) : 0) + " needed)",
          JournalKind::warning);
      floatText("Scared off", at, FloatingTextStyle::warning);
    } else {
      log("You fish a while, but fail to catch anything.", JournalKind::info);
    }
    return MoveResult::cast(at, false);
  }
  // Any successful roll costs the bank one fish, even if a chest, a serpent or junk comes up
  // instead.
  takeFish();

  // Only the first mark within reach gets a roll. If it misses, the cast goes on to the other
  // outcomes. A haul erases from this same list, so the loop must be left at once after it.
  const auto& marks = hero->merchant.wreckMarks;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].distance(at) > tuning.markRadius) continue;
    if (world.rng.nextBool(tuning.haulChance)) {
      haulWreck(static_cast<std::int64_t>(i), at);
      return MoveResult::cast(at, true);
    }
    log("Your hook scrapes something heavy on the bottom. Keep at it.", JournalKind::quest);
    break;
  }

  // The chance alone is not enough: wakeGuardian may refuse, for its level or for lack of a free
  // tile, and the cast then carries on as if nothing had stirred.
  if (world.rng.nextBool(tuning.serpentChance) && wakeGuardian(waterHere.serpent, at, tuning.serpentLevelMargin)) {
    return MoveResult::cast(at, false);
  }

  // Bottles not yet read count along with the marks. With a limit of 3, two marks and one bottle
  // stop further bottles, so each one found can still become a mark.
  const std::int64_t notes =
      saturating::add(static_cast<std::int64_t>(hero->merchant.wreckMarks.size()), count(tuning.bottle));
  if (skill >= tuning.bottleMinSkill && notes < tuning.maxMarks &&
      world.rng.nextBool(tuning.bottlePerSkill * skill + tuning.bottleChance)) {
    giveOrDrop(tuning.bottle, 1, 0);
    log("You pull up a bottle with a note sealed inside!", JournalKind::quest);
    floatText(text::plusCount(1, content.name(tuning.bottle)), at, FloatingTextStyle::gold);
    showBanner("Message in a Bottle", "Read it to mark a wreck on your map", content.cardArt(tuning.bottle), false);
    return MoveResult::cast(at, true);
  }

  if (!tuning.junk.empty() &&
      world.rng.nextBool(std::max(lowestJunkChance, tuning.junkPerSkill * skill + tuning.junkChance))) {
    // weightedPick returns an index, so the weights must stay in the same order as the list they
    // were taken from.
    std::vector<std::int64_t> weights;
    for (const auto& pick : tuning.junk) weights.push_back(pick.weight);
    const std::string junk = tuning.junk[world.rng.weightedPick(weights)].cardId;
    giveOrDrop(junk, 1, 0);
    const std::string name = content.name(junk);
    log("You reel in " + std::string(text::article(name)) + " " + text::lowercased(name) + ". Not what you hoped for.",
        JournalKind::loot);
    floatText(text::plusCount(1, name), at, FloatingTextStyle::loot);
    return MoveResult::cast(at, true);
  }

  if (world.rng.nextBool(tuning.pearlChance)) {
    giveOrDrop(tuning.pearl, 1, 0);
    log("A shell comes up on your hook, with a pearl inside!", JournalKind::quest);
    floatText(text::plusCount(1, content.name(tuning.pearl)), at, FloatingTextStyle::gold);
    return MoveResult::cast(at, true);
  }

  // May be negative, as a fisher below the minimum can still succeed by luck. The double-catch
  // bonus below raises it to 0 for that reason.
  const double margin = skill - waterHere.minSkill;
  if (margin >= tuning.prizeMinMargin && world.rng.nextBool(tuning.prizePerSkill * margin + tuning.prizeChance)) {
    const std::string name = content.name(waterHere.prize);
    hero->merchant.prizeCatches = saturating::add(hero->merchant.prizeCatches, 1);
    giveOrDrop(waterHere.prize, 1, 0);
    log("The line nearly snaps: you land " + text::withArticle(name) + "! An innkeeper would pay a fortune for it.",
        JournalKind::quest);
    floatText(text::plusCount(1, name), at, FloatingTextStyle::gold);
    showBanner("Prize Catch!", name, content.cardArt(waterHere.prize), false);
    chronicle(hero->name + " landed " + text::withArticle(name) + "!", ChronicleEntry::Kind::find);
    return MoveResult::cast(at, true);
  }

  // The pointers lead into waterHere, the local copy, and stay valid to the end of the cast. Both
  // lists grow together so that an index into one fits the other.
  std::vector<const TradesDefinition::RareFind*> candidates;
  std::vector<std::int64_t> weights;
  for (const auto& fish : waterHere.fish) {
    if (fish.minSkill > skill) continue;
    candidates.push_back(&fish);
    weights.push_back(fish.weight);
  }
  // A lucky cast in water where every fish is above the skill brings up nothing, though the bank
  // has already lost one.
  if (candidates.empty()) return MoveResult::cast(at, false);
  const std::string fish = candidates[world.rng.weightedPick(weights)]->cardId;
  const std::string name = content.name(fish);

  const auto& gathering = gatherTuning();
  double spread = 0;
  // With a span of 30 and a margin of 15 the spread is 0.5, or bonusMax if that is lower. A span
  // of 0 or less skips the division and leaves only the rod's share.
  if (gathering.bonusSpan > 0) spread = std::min(std::max(margin / gathering.bonusSpan, 0.0), gathering.bonusMax);
  const double doubleChance =
      std::min(highestDoubleCatchChance, static_cast<double>(rodTier) * gathering.toolBonus + spread);
  std::int64_t count = 1;
  std::string line;
  if (world.rng.nextBool(doubleChance)) {
    // The second fish is free: the bank was charged for one when the cast succeeded.
    count = 2;
    line = "You pull out 2 " + name + "!";
  } else {
    line = "You pull out " + std::string(text::article(name)) + " " + text::lowercased(name) + ".";
  }
  giveOrDrop(fish, count, 0);
  log(line, JournalKind::loot);
  floatText(text::plusCount(count, name), at, FloatingTextStyle::loot);
  return MoveResult::cast(at, true);
}

void GameBridge::haulWreck(std::int64_t markIndex, TileCoord at) {
  auto& marks = hero->merchant.wreckMarks;
  // The index belongs to the current hero's mark list and is good only until that list changes.
  if (markIndex < 0 || markIndex >= static_cast<std::int64_t>(marks.size())) return;
  const auto& tuning = fishTuning();
  // The mark goes before any reward is handed out, so one wreck pays once.
  marks.erase(marks.begin() + markIndex);
  hero->merchant.wrecksHauled = saturating::add(hero->merchant.wrecksHauled, 1);

  const std::int64_t level =
      std::clamp(truncatedInt(skillValue(SkillID::fishing) * chestLevelPerSkill), lowestChestLevel, highestChestLevel);
  log("Your line goes taut. Hand over hand, you haul a sunken chest out of the water!", JournalKind::quest);
  showBanner("Sunken Treasure", "The wreck gives up its chest", content.art("ui.treasure"), false);
  chronicle(hero->name + " hauled a sunken chest out of a wreck.", ChronicleEntry::Kind::find);

  // The bounds grow with the level: 48 and 140 at level 6, 440 and 1120 at level 55.
  const std::int64_t gold = world.rng.nextInt(8 * level, 20 * level + 20);
  grantGold(gold);
  floatText(text::plusCount(gold, "gold"), at, FloatingTextStyle::gold);

  // Each hoard asks treasureLoot anew at the chest's own level; only the awarding uses the raised
  // one, so a level 27 chest awards its cards at 32.
  for (int hoard = 0; hoard < chestHoards; ++hoard) {
    for (const auto& [cardID, count] : treasureLoot(level)) {
      awardLoot(cardID, count, level + chestLootLevelBonus, false, at);
    }
  }
  giveOrDrop(tuning.pearl, tuning.haulPearls, 0);
  // The roll is made first; a level for which the loot tables name no tier then yields no unique.
  if (world.rng.nextBool(tuning.haulUniqueChance)) {
    if (const auto tier = content.loot.tierForLevel(level))
      awardUnique(*tier, at, "It lay in the wreck all this time.");
  }
}

// Recognised by the card's tag, not its ID, so any card tagged this way can be read as a note. An
// unknown card is no note.
bool GameBridge::isWreckNote(const InventorySlot& slot) const {
  const CardDefinition* card = content.card(slot.cardID);
  return card != nullptr && std::find(card->tags.begin(), card->tags.end(), "treasure_map") != card->tags.end();
}

// The caller must pass a slot that isWreckNote accepts, as only the index is checked here. Every
// way of giving up returns before the note is spent.
void GameBridge::readWreckNote(std::int64_t inventoryIndex) {
  if (inventoryIndex < 0 || inventoryIndex >= static_cast<std::int64_t>(hero->inventory.size())) return;
  const auto position = playerPosition();
  if (!position) return;
  if (hero->currentMap != MapID::Map::overworld) {
    log("You need open sky to make sense of the note's bearings.", JournalKind::warning);
    return;
  }
  const auto& tuning = fishTuning();
  auto& marks = hero->merchant.wreckMarks;
  if (static_cast<std::int64_t>(marks.size()) >= tuning.maxMarks) {
    log("You already have " + std::to_string(marks.size()) + " wrecks marked. Haul one up first.",
        JournalKind::warning);
    return;
  }

  const WorldMap& map = overworld.map;
  // A site needs a passable neighbour, so that the hero can get next to it, and must not be marked
  // already, or two notes would share one wreck.
  const auto isWreckSite = [&](TileCoord tile) {
    if (map.terrain(tile).biomeID != "water") return false;
    if (std::find(marks.begin(), marks.end(), tile) != marks.end()) return false;
    const auto around = tile.neighbors();
    return std::any_of(around.begin(), around.end(), [&](TileCoord next) { return map.isPassable(next); });
  };
  const std::int64_t lo = tuning.markDistanceMin;
  // A maximum below the minimum is lifted to it, so that nextInt never gets a reversed range.
  const std::int64_t hi = std::max(tuning.markDistanceMin, tuning.markDistanceMax);
  std::optional<TileCoord> wreck;
  for (int attempt = 0; attempt < wreckSearchAttempts && !wreck; ++attempt) {
    const double angle = world.rng.nextDouble() * 2 * std::numbers::pi;
    const double distance = static_cast<double>(world.rng.nextInt(lo, hi));
    // Angle 0 points east and a quarter turn north, matching compass: a distance of 100 there adds
    // 100 to y.
    const TileCoord aim{saturating::add(position->x, roundedInt(std::cos(angle) * distance)),
                        saturating::add(position->y, roundedInt(std::sin(angle) * distance))};
    if (!map.isInsideWorld(aim.chunkCoord())) continue;
    if (isWreckSite(aim)) {
      wreck = aim;
      break;
    }
    for (std::int64_t radius = 1; radius <= wreckSearchRadius && !wreck; ++radius) {
      for (const TileCoord tile : ringTiles(aim, radius)) {
        if (isWreckSite(tile)) {
          wreck = tile;
          break;
        }
      }
    }
  }
  if (!wreck) {
    log("The ink has run. You can't make out the bearings from here; try somewhere else.", JournalKind::warning);
    return;
  }

  // The count is reduced only now that a site is certain. The index is still good because the pack
  // has not been touched since the check at the top.
  setStack(inventoryIndex, hero->inventory[static_cast<std::size_t>(inventoryIndex)].count - 1);
  marks.push_back(*wreck);
  const std::string paces = std::to_string(position->distance(*wreck)) + " paces " + compass(*position, *wreck);
  log("The note reads: \"We went down " + paces +
          " of here. The chest is still aboard.\" The wreck is marked on your map. Fish there to haul it up.",
      JournalKind::quest);
  showBanner("Wreck Marked", paces, content.art("ui.wreck"), false);
}

std::string GameBridge::compass(TileCoord from, TileCoord to) {
  // In doubles: tiles at the ends of the 64-bit range must not overflow, and
  // the comparison needs no more precision than that gives.
  const double dx = static_cast<double>(to.x) - static_cast<double>(from.x);
  const double dy = static_cast<double>(to.y) - static_cast<double>(from.y);
  // A direction is named if it is at least half as long as the other. 10 east and 5 north is
  // north-east; 10 east and 4 north is plain east. For two equal tiles both tests hold and the
  // answer is south-west.
  const bool northSouth = 2 * std::abs(dy) >= std::abs(dx);
  const bool eastWest = 2 * std::abs(dx) >= std::abs(dy);
  const std::string ns = dy > 0 ? "north" : "south";
  const std::string ew = dx > 0 ? "east" : "west";
  if (northSouth && eastWest) return ns + "-" + ew;
  return northSouth ? ns : ew;
}

}  // namespace tolvex
