// The shipped content holds everything the combat rules name or need, so
// that every rule can happen in a real world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

// Looks up by id the cards, statuses and art listed here. The lists are written out by hand, so a
// rule that comes to name a new card, status or picture needs its id added here too.
TEST(ShippedCombatContent, EveryCardStatusAndArtTheRulesName) {
  auto bridge = newWorld();
  const ContentManager& content = bridge->content;

  std::vector<std::string> cards{"arrow",
                                 "bandage",
                                 "hero_corpse",
                                 "trader",
                                 "treasure_chest",
                                 "ashroot",
                                 "moonpetal",
                                 "silkweed",
                                 "bloodcap",
                                 "glimmer_pearl",
                                 "grave_dust",
                                 "frost_lotus",
                                 "brimstone",
                                 "amber",
                                 "ruby",
                                 "sapphire",
                                 "emerald",
                                 "diamond",
                                 "lesser_heal_potion",
                                 "heal_potion",
                                 "greater_heal_potion"};
  // Five metals times seven suffixes add 35 ids, from iron_sword to mithril_ingot. Both loop
  // variables are std::string because two string literals could not be joined with +.
  for (const std::string metal : {"iron", "copper", "silver", "gold", "mithril"}) {
    for (const std::string suffix : {"_sword", "_helmet", "_shield", "_armor", "_ring", "_amulet", "_ingot"}) {
      cards.push_back(metal + suffix);
    }
  }
  for (const auto& id : cards) EXPECT_NE(content.card(id), nullptr) << id;
  for (const auto* id : {"poisoned", "burning", "frozen", "weakened", "strengthened", "blessed", "regenerating"}) {
    EXPECT_NE(content.status(id), nullptr) << id;
  }
  for (const auto* key :
       {"ui.arrow", "ui.resurrect", "ui.trophy", "ui.encounter", "ui.trader", "ui.treasure", "ui.shrine"}) {
    // The answer for a key that does not exist is the yardstick: a key that gets the same answer
    // has no art of its own.
    EXPECT_NE(content.art(key), content.art("no.such.key")) << key;
  }
  // Scrolls for every band of a hoard.
  for (std::int64_t circle = 0; circle <= 6; ++circle) {
    bool found = false;
    for (const auto& spell : content.spellOrder) {
      // A band is served by spells of its own circle or the next one up, so band 6 passes with a
      // circle 7 spell. The spell alone is not enough: its scroll must exist as a card as well.
      found = found || ((spell.circle == circle || spell.circle == circle + 1) && content.card(spell.scrollCardID()));
    }
    EXPECT_TRUE(found) << "circle " << circle;
  }
}

TEST(ShippedCombatContent, EveryKindOfFighterAndEncounter) {
  auto bridge = newWorld();
  const ContentManager& content = bridge->content;

  // One pass over the cards gathers these flags, and different cards may set them. A flag once set
  // stays set, so a single example of a kind is enough.
  bool poisonous = false, boss = false, trainee = false, ranged = false, strong = false, weak = false, shield = false;
  for (const auto& [id, card] : content.cards) {
    if (const auto info = bridge->definitionComponent<CreatureInfo>(id)) {
      poisonous = poisonous || info->poisonChance > 0;
      boss = boss || info->boss;
    }
    // The tag counts on creature cards alone; another type of card tagged "training" does not make
    // a trainee.
    trainee = trainee || (card.type == CardType::creature && std::ranges::count(card.tags, "training") > 0);
    if (const auto piece = bridge->definitionComponent<Equippable>(id)) {
      ranged = ranged || piece->range > 1;
      strong = strong || !piece->strongVs.empty();
      weak = weak || !piece->weakVs.empty();
      shield = shield || piece->slot == EquipSlot::shield;
    }
  }
  EXPECT_TRUE(poisonous && boss && trainee && ranged && strong && weak && shield);

  bool hurts = false, heals = false;
  for (const auto& [id, status] : content.statuses) {
    // A status without tick effects has no onTick, and the empty vector makes the loop run zero
    // times for it.
    for (const auto& effect : status.onTick.value_or(std::vector<EffectDefinition>{})) {
      hurts = hurts || effect.type == "deal_damage";
      heals = heals || effect.type == "heal";
    }
  }
  EXPECT_TRUE(hurts && heals);

  // The loop below reads through this optional, and with an empty list it would pass without
  // checking anything, so the test stops here in both cases.
  ASSERT_TRUE(content.world.legends && !content.world.legends->empty());
  for (const auto& legend : *content.world.legends) {
    const auto info = bridge->definitionComponent<CreatureInfo>(legend.creature);
    ASSERT_TRUE(info) << legend.id;
    EXPECT_TRUE(info->legend) << legend.id;
  }

  // A set, because many zones may share a kind. The comparison below is exact: it fails for a kind
  // that no zone offers and also for one that is not among these four.
  std::set<std::string> kinds;
  for (const auto& zone : content.world.zones) {
    for (const auto& encounter : zone.encounters) kinds.insert(encounter.cardId);
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"ambush", "merchant", "treasure", "shrine"}));
}

}  // namespace
}  // namespace tolvex
