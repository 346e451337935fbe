/*
 * Checks what a treasure chest yields: which cards treasureLoot picks for a level, and how
 * openChest pays the gold, hands over the cards and tells of them in the journal and the
 * chronicle. Both draw from the world's random generator, the gold first and the hoard after it,
 * so some tests copy its state to foretell a result or to repeat the draws. The level bands are
 * checked over 300 hoards each, both for cards that must not turn up and for cards that must.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "int64_limits.h"

namespace tolvex {
namespace {

using namespace testing;

using testing::int64Max;
using testing::int64Min;

// Joined to a level's metal these give the gear card ids, as in iron_sword.
const std::vector<std::string> suffixes{"_sword", "_helmet", "_shield", "_armor", "_ring", "_amulet"};

// The spell circle of a scroll card, none for any other card.
std::optional<std::int64_t> scrollCircle(const GameBridge& bridge, const std::string& cardID) {
  // The id of the spell is what follows the seven characters of the prefix.
  if (!cardID.starts_with("scroll_")) return std::nullopt;
  const SpellDefinition* spell = bridge.content.spell(cardID.substr(7));
  // A scroll whose spell is unknown counts as no scroll, so the band test below passes it on to
  // the gem and gear check, where it fails.
  if (spell == nullptr) return std::nullopt;
  return spell->circle;
}

TEST(TreasureLoot, LevelBands) {
  struct Case {
    std::int64_t level;
    std::string metal;
    std::string potion;
    std::string gem;
    std::set<std::string> reagents;
    std::set<std::int64_t> circles;
  };
  const std::set<std::string> listA{"ashroot", "moonpetal", "silkweed"};
  const std::set<std::string> listB{"bloodcap", "glimmer_pearl", "grave_dust"};
  const std::set<std::string> listC{"glimmer_pearl", "frost_lotus", "brimstone"};
  // Levels 10 and 14 differ in their metal alone, so the metal changes at a level where potion,
  // gem, reagents and circles stay the same.
  const Case cases[] = {
      {10, "iron", "lesser_heal_potion", "amber", listA, {1, 2}},
      {14, "copper", "lesser_heal_potion", "amber", listA, {1, 2}},
      {35, "silver", "heal_potion", "sapphire", listC, {3, 4}},
      {54, "mithril", "greater_heal_potion", "diamond", listC, {6, 7}},
      // Out of every band: the lowest and the highest, scrolls of the first
      // and of the last two circles.
      {-5, "iron", "lesser_heal_potion", "amber", listA, {1}},
      {int64Min, "iron", "lesser_heal_potion", "amber", listA, {1}},
      {int64Max, "mithril", "greater_heal_potion", "diamond", listC, {6, 7}},
  };
  // One world serves all the levels and its generator runs on from hoard to hoard, so a case added
  // in the middle changes the draws of those after it.
  auto bridge = newWorld();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    std::set<std::string> seen;
    for (int hoard = 0; hoard < 300; ++hoard) {
      const auto pairs = bridge->treasureLoot(c.level);
      EXPECT_LE(pairs.size(), 4u);
      for (const auto& [card, count] : pairs) {
        seen.insert(card);
        SCOPED_TRACE(card);
        if (c.reagents.contains(card)) {
          EXPECT_TRUE(count >= 3 && count <= 8);
        } else if (card == c.potion) {
          EXPECT_TRUE(count >= 1 && count <= 3);
        } else if (card == c.metal + "_ingot") {
          EXPECT_TRUE(count >= 2 && count <= 5);
        } else if (const auto circle = scrollCircle(*bridge, card)) {
          EXPECT_TRUE(c.circles.contains(*circle));
          EXPECT_EQ(count, 1);
        } else {
          // Whatever is left must be this level's gem or gear of its metal; a reagent, potion or
          // ingot from another band ends up here and fails.
          const bool gear = std::ranges::any_of(suffixes, [&](const auto& s) { return card == c.metal + s; });
          EXPECT_TRUE(card == c.gem || gear);
          EXPECT_EQ(count, 1);
        }
      }
    }
    // The checks above only keep wrong cards out. These make sure the right ones really occur,
    // with the first and last gear suffix standing for the rest.
    for (const auto& expected : c.reagents) EXPECT_TRUE(seen.contains(expected)) << expected;
    for (const auto& expected : {c.potion, c.metal + "_ingot", c.gem, c.metal + "_sword", c.metal + "_amulet"}) {
      EXPECT_TRUE(seen.contains(expected)) << expected;
    }
    std::set<std::int64_t> circles;
    for (const auto& card : seen) {
      if (const auto circle = scrollCircle(*bridge, card)) circles.insert(*circle);
    }
    // Compared as whole sets, so a circle that never turned up fails just as a wrong one does.
    EXPECT_EQ(circles, c.circles);
  }
}

TEST(TreasureLoot, NoEligibleSpellsMeansFewerPairs) {
  auto bridge = newWorld();
  // Emptying the order alone is enough to keep scrolls out of the loot, though the spell
  // definitions stay.
  bridge->content.spellOrder.clear();
  // Starts at the most pairs a hoard can have, so that the minimum can only go down.
  std::size_t fewest = 4;
  for (int hoard = 0; hoard < 300; ++hoard) {
    const auto pairs = bridge->treasureLoot(20);
    fewest = std::min(fewest, pairs.size());
    for (const auto& [card, count] : pairs) EXPECT_FALSE(card.starts_with("scroll_"));
  }
  // At least one hoard in the 300 must have come out with a single pair or none.
  EXPECT_LT(fewest, 2u);
}

// A world with the hero on open ground and room for a chest on the next tile. The bridge is set by
// its initializer, before the constructor body uses it.
struct ChestWorld {
  std::unique_ptr<GameBridge> bridge = newWorld();
  TileCoord at;

  ChestWorld() {
    at = openPatch(*bridge, {20, 0}, 3);
    placeHero(*bridge, at);
  }
  Entity chest(std::optional<std::int64_t> level) {
    const TileCoord tile{at.x + 1, at.y};
    const Entity entity = *bridge->content.spawnCard("treasure_chest", tile, bridge->world, bridge->registry);
    bridge->world.addComponent(MapID{MapID::Map::overworld}, entity);
    bridge->world.addComponent(Landmark{"chest", "chest", std::nullopt}, entity);
    // Without a level the component is left off altogether, which openChest must read as level 1.
    if (level) bridge->world.addComponent(TreasureChest{*level}, entity);
    return entity;
  }
  std::int64_t gold() const { return bridge->playerGold(); }
};

TEST(OpenChest, GoldFollowsTheLevelAndTheChestIsGone) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> level;
    std::int64_t low;
    std::int64_t high;
  };
  // The gold runs from 5 × level to 12 × level + 10, with the level held between 1 and 1,000,000:
  // level 10 gives 50 to 130, level 1 gives 5 to 22.
  const Case cases[] = {
      {"level 10", 10, 50, 130},
      {"no level reads 1", std::nullopt, 5, 22},
      {"a level below 1 reads 1", -5, 5, 22},
      {"the lowest level reads 1", int64Min, 5, 22},
      {"a huge level is capped", int64Max, 5'000'000, 12'000'010},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChestWorld w;
    const Entity chest = w.chest(c.level);
    // Drawing from a copy foretells the gold without moving the world's own generator. It works
    // because the gold is the first draw openChest makes.
    SeededRNG probe = w.bridge->world.rng;
    const std::int64_t expected = probe.nextInt(c.low, c.high);
    const std::int64_t before = w.gold();

    w.bridge->openChest(chest, {w.at.x + 1, w.at.y});
    EXPECT_EQ(w.gold() - before, expected);
    EXPECT_FALSE(w.bridge->world.isAlive(chest));
    // The entity is gone from the world, but its id must still be listed among the recent pickups.
    EXPECT_NE(std::ranges::find(w.bridge->recentPickups, chest), w.bridge->recentPickups.end());
    std::string shown = "+";
    shown += std::to_string(expected);
    shown += " gold";
    EXPECT_TRUE(std::ranges::any_of(w.bridge->pendingFloatingTexts, [&](const FloatingTextEvent& e) {
      return e.text == shown && e.style == FloatingTextStyle::gold;
    }));
  }
}

TEST(OpenChest, HandsOutTheHoardInOrder) {
  ChestWorld w;
  auto& bridge = *w.bridge;
  const Entity chest = w.chest(10);
  const SeededRNG start = bridge.world.rng;
  // Also the index of the first line the chest will write, provided the journal drops no older
  // lines in the meantime.
  const std::size_t lines = bridge.journal().size();
  std::map<std::string, std::int64_t> held;
  // The pack may already hold some of the same cards, perhaps in several slots, so they are summed
  // by card and taken into account at the end.
  for (const auto& slot : bridge.inventory()) held[slot.cardID] += slot.count;

  bridge.openChest(chest, {w.at.x + 1, w.at.y});

  // The same draws again: the gold first, then the hoard.
  const SeededRNG after = bridge.world.rng;
  bridge.world.rng = start;
  // The amount is thrown away; the draw only brings the generator to the point where the hoard
  // begins.
  bridge.world.rng.nextInt(50, 130);
  const auto hoard = bridge.treasureLoot(10);
  // The replay must leave the world's generator where opening the chest left it.
  bridge.world.rng = after;
  ASSERT_FALSE(hoard.empty());

  const auto& journal = bridge.journal();
  ASSERT_GT(journal.size(), lines);
  EXPECT_EQ(journal[lines].text, "You pry open the chest...");
  EXPECT_EQ(journal[lines].kind, JournalKind::loot);
  std::size_t line = lines + 1;
  std::map<std::string, std::int64_t> given;
  for (const auto& [card, count] : hoard) {
    SCOPED_TRACE(card);
    // A hoard may name the same card twice. Each pair has its own journal line, but the pack can
    // only be checked against the sum.
    given[card] += count;
    ASSERT_LT(line, journal.size());
    const CardDefinition* definition = bridge.content.card(card);
    // Gear is announced with an article and wording that varies with the item, so only the start
    // is compared; other goods give count and name.
    if (definition->type == CardType::equipment) {
      EXPECT_TRUE(journal[line].text.starts_with("You loot a"));
    } else {
      EXPECT_EQ(journal[line].text, "You loot " + std::to_string(count) + " " + definition->name + ".");
    }
    ++line;
  }
  for (const auto& [card, count] : given) {
    SCOPED_TRACE(card);
    EXPECT_EQ(packCount(bridge, card), held[card] + count);
  }
}

TEST(OpenChest, GreatFindsAreChronicled) {
  // At the capped level every magic item is Legendary, and so worth the
  // world's chronicle; plain items are not.
  ChestWorld w;
  auto& bridge = *w.bridge;
  std::int64_t magic = 0;
  std::int64_t plain = 0;
  for (int i = 0; i < 20; ++i) {
    // The journal keeps only its newest lines, so each chest's are read at once.
    const std::int64_t seen = bridge.journal().back().id;
    bridge.openChest(w.chest(int64Max), {w.at.x + 1, w.at.y});
    for (const auto& entry : bridge.journal()) {
      // Skips older lines, the opening line and counted goods, which have a number where gear has
      // its article.
      if (entry.id <= seen || !entry.text.starts_with("You loot a")) continue;
      if (entry.text.ends_with("!")) {
        EXPECT_EQ(entry.kind, JournalKind::quest);
        ++magic;
      } else {
        EXPECT_EQ(entry.kind, JournalKind::loot);
        ++plain;
      }
    }
  }
  // Both sorts must have turned up, or the comparison with the chronicle would prove little.
  EXPECT_GT(magic, 0);
  EXPECT_GT(plain, 0);
  const auto finds = std::ranges::count_if(bridge.chronicle(), [&](const ChronicleEntry& entry) {
    return entry.kind == ChronicleEntry::Kind::find && entry.text.starts_with(bridge.hero->name + " looted a");
  });
  // Equal counts mean that each magic find was chronicled once and that plain gear added nothing.
  EXPECT_EQ(finds, magic);
}

}  // namespace
}  // namespace tolvex
