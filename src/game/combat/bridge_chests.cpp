// Treasure: the hoard a chest or a wreck holds at a level, and opening a
// chest, which pays gold, hands out the hoard (equipment with a chance of
// magic quality) and takes the chest off the board.
//
// A chest's level is read from the world, which may have come from any saved
// file: a level below 1 opens as level 1, since the gold range 5 × L ...
// 12 × L + 10 would turn around below it, and a level past maxChestLevel opens
// as that level, which keeps the gold and quality arithmetic exact.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/content_manager.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex {
namespace {

// Far above any level a world gives its creatures (a few dozen); every hoard
// band and the highest quality odds are reached long before it.
constexpr std::int64_t maxChestLevel = 1'000'000;

// A chest's items roll their magic quality as a plain kill's drops would,
// as if the level were this much higher.
constexpr std::int64_t chestLevelLift = 5;

constexpr std::int64_t highestScrollCircle = 6;

constexpr std::array<std::string_view, 6> equipmentSuffixes{"_sword", "_helmet", "_shield",
                                                            "_armor", "_ring",   "_amulet"};
constexpr std::array<std::string_view, 3> reagentsLow{"ashroot", "moonpetal", "silkweed"};
constexpr std::array<std::string_view, 3> reagentsMid{"bloodcap", "glimmer_pearl", "grave_dust"};
constexpr std::array<std::string_view, 3> reagentsHigh{"glimmer_pearl", "frost_lotus", "brimstone"};

std::string_view metalFor(std::int64_t level) {
  if (level < 14) return "iron";
  if (level < 24) return "copper";
  if (level < 36) return "silver";
  if (level < 48) return "gold";
  return "mithril";
}

std::string_view potionFor(std::int64_t level) {
  if (level < 15) return "lesser_heal_potion";
  if (level < 40) return "heal_potion";
  return "greater_heal_potion";
}

std::string_view gemFor(std::int64_t level) {
  if (level < 15) return "amber";
  if (level < 28) return "ruby";
  if (level < 40) return "sapphire";
  if (level < 52) return "emerald";
  return "diamond";
}

const std::array<std::string_view, 3>& reagentsFor(std::int64_t level) {
  if (level < 15) return reagentsLow;
  if (level < 35) return reagentsMid;
  return reagentsHigh;
}

}  // namespace

std::vector<std::pair<std::string, std::int64_t>> GameBridge::treasureLoot(std::int64_t level) {
  const std::string metal(metalFor(level));
  const std::string potion(potionFor(level));
  const std::string gem(gemFor(level));
  const auto& reagents = reagentsFor(level);
  // Below level 9 the circle is 0 whatever the sign of the level.
  const std::int64_t circle = std::clamp<std::int64_t>(level / 9, 0, highestScrollCircle);
  std::vector<std::string> scrolls;
  for (const auto& spell : content.spellOrder) {
    if (spell.circle == circle || spell.circle == circle + 1) scrolls.push_back(spell.scrollCardID());
  }

  std::vector<std::pair<std::string, std::int64_t>> hoard;
  const std::int64_t rolls = world.rng.nextInt(2, 4);
  for (std::int64_t roll = 0; roll < rolls; ++roll) {
    switch (world.rng.nextInt(0, 9)) {
      case 0:
      case 1:
      case 2: {
        const auto which = world.rng.nextInt(0, static_cast<std::int64_t>(reagents.size()) - 1);
        const std::string reagent(reagents[static_cast<std::size_t>(which)]);
        hoard.emplace_back(reagent, world.rng.nextInt(3, 8));
        break;
      }
      case 3:
      case 4:
        hoard.emplace_back(potion, world.rng.nextInt(1, 3));
        break;
      case 5:
        hoard.emplace_back(metal + "_ingot", world.rng.nextInt(2, 5));
        break;
      case 6:
        hoard.emplace_back(gem, 1);
        break;
      case 7:
        if (const auto pick = world.rng.randomIndex(scrolls.size())) hoard.emplace_back(scrolls[*pick], 1);
        break;
      default: {
        const auto suffix = world.rng.nextInt(0, static_cast<std::int64_t>(equipmentSuffixes.size()) - 1);
        hoard.emplace_back(metal + std::string(equipmentSuffixes[static_cast<std::size_t>(suffix)]), 1);
        break;
      }
    }
  }
  return hoard;
}

void GameBridge::openChest(Entity chest, TileCoord at) {
  if (!world.isAlive(chest)) return;
  const TreasureChest* saved = world.findComponent<TreasureChest>(chest);
  const std::int64_t level = std::clamp<std::int64_t>(saved ? saved->level : 1, 1, maxChestLevel);

  log("You pry open the chest...", JournalKind::loot);
  const std::int64_t gold = world.rng.nextInt(5 * level, 12 * level + 10);
  grantGold(gold);
  // Built piece by piece: "+" + std::to_string(...) trips a false
  // -Wstringop-overflow in g++ 12 at -O3.
  std::string shown = "+";
  shown += std::to_string(gold);
  shown += " gold";
  floatText(std::move(shown), at, FloatingTextStyle::gold);

  // Not a boss kill: a great find from a chest is always chronicled.
  for (const auto& [cardID, count] : treasureLoot(level)) awardLoot(cardID, count, level + chestLevelLift, false, at);

  recentPickups.push_back(chest);
  world.destroyEntity(chest);
}

}  // namespace tolvex
