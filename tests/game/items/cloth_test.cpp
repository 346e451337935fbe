/*
 * Checks the cloth families: the bonus that worn pieces add to their family's skills, the ceiling
 * that bonus may reach, how cloth wears out, and how ascendant pieces drop. Tests put items
 * straight into the hero's equipment, call the bridge and compare skill values, journal lines and
 * banners. The bonus is a quarter of each unbroken piece's power, plus a quarter of the weakest
 * when all three slots hold the family, and many expected numbers follow from it. Where chance
 * decides, the random generator is first moved to a known outcome or the chances are set so that
 * only one result is possible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/items/dusted_set.h"
#include "game/items/dusted_set_status.h"
#include "game/quests/loot_records.h"

namespace tolvex {
namespace {

using testing::advanceUntil;
using testing::newWorld;
using testing::packCount;

// One world serves a whole test. Tests with several cases call SetUp() again to undress the hero,
// but trained skills, journal and generator carry on from the case before.
class ClothTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clothes the hero starts with would take up these slots. Erasing only empties the slots; it
    // does not destroy the items.
    for (const EquipSlot slot : DustedCloth::slots) bridge->hero->equipped.erase(slot);
  }

  // Wears a new item of a card in its own slot; a power or current wear
  // given replaces the card's.
  Entity wear(const std::string& card, std::optional<double> power = std::nullopt,
              std::optional<std::int64_t> wearCurrent = std::nullopt) {
    // Skips the bridge's own equipping, so no journal line or banner comes from here; tests of
    // those call noteDustedEquipped themselves. The card must exist and be wearable, and whatever
    // was in its slot is replaced.
    const auto item = bridge->spawnItemEntity(card);
    EXPECT_TRUE(item) << card;
    auto piece = *bridge->world.getComponent<Equippable>(*item);
    if (power) piece.clothPower = *power;
    if (wearCurrent) piece.wearCurrent = *wearCurrent;
    // Written back before makeSlot, so the slot is made from the item as changed.
    bridge->world.setComponent(piece, *item);
    bridge->hero->equipped[piece.slot] = *bridge->makeSlot(item->id);
    return *item;
  }

  void train(SkillID skill, double value) {
    const Entity body = *bridge->hero->entity;
    // Changes one skill and keeps the rest, so several calls add up to one set of skills.
    auto skills = *bridge->world.getComponent<Skills>(body);
    skills.set(skill, value);
    bridge->world.setComponent(skills, body);
  }

  // Compares whole texts, and counts them so that a test can tell a message given once from one
  // repeated.
  std::int64_t linesSaying(const std::string& text) const {
    return std::count_if(bridge->journal().begin(), bridge->journal().end(),
                         [&](const JournalEntry& entry) { return entry.text == text; });
  }

  // Needs a journal with at least one entry.
  const JournalEntry& lastLine() const { return bridge->journal().back(); }

  // Built with the fixture and not in SetUp, so it is there for a derived SetUp that does not call
  // this one, and a second SetUp() keeps the same world.
  std::unique_ptr<GameBridge> bridge = newWorld();
};

TEST(DustedSet, EverySkillBelongsToExactlyOneFamily) {
  for (const SkillID skill : json::allCases<SkillID>()) {
    SCOPED_TRACE(json::toText(skill));
    int families = 0;
    for (const DustedSet set : json::allCases<DustedSet>()) {
      const auto members = skills(set);
      if (std::find(members.begin(), members.end(), skill) != members.end()) {
        // Counts over all families, so a skill left out (0) fails as well as one listed twice (2).
        // The lookup from skill to family must agree with the lists.
        ++families;
        EXPECT_EQ(dustedSetOf(skill), set);
      }
    }
    EXPECT_EQ(families, 1);
  }
  EXPECT_EQ(displayName(DustedSet::prospector), "Prospector");
  EXPECT_EQ(blurb(DustedSet::warden), "Blades, bows, tactics, shields and bandages");
  // The order within a family matters too: when skills tie, the completion message names the
  // first.
  EXPECT_EQ(skills(DustedSet::warden).front(), SkillID::swordsmanship);
  EXPECT_EQ(skills(DustedSet::warden).size(), 5u);
}

TEST(DustedSet, OnlyAnExactRawTextNamesAFamily) {
  struct Case {
    std::optional<std::string> clothSet;
    std::optional<DustedSet> family;
  };
  // The family is free text on the piece. Other capitals, unknown names, empty text and no text
  // all mean no family, not an error.
  for (const Case& c :
       {Case{"artisan", DustedSet::artisan}, Case{"warden", DustedSet::warden}, Case{"Warden", std::nullopt},
        Case{"weaver", std::nullopt}, Case{"", std::nullopt}, Case{std::nullopt, std::nullopt}}) {
    SCOPED_TRACE(c.clothSet.value_or("(none)"));
    Equippable piece(EquipSlot::shirt);
    piece.clothSet = c.clothSet;
    EXPECT_EQ(dustedSetOf(piece), c.family);
  }
  // Goes by the start of the card id, capitals included, and not by the power of the piece.
  EXPECT_TRUE(DustedCloth::isAscendant("ascendant_artisan_hood"));
  EXPECT_FALSE(DustedCloth::isAscendant("dusted_artisan_hood"));
  EXPECT_FALSE(DustedCloth::isAscendant("Ascendant_artisan_hood"));
}

TEST(DustedCloth, FormatBonus) {
  struct Case {
    double value;
    const char* shown;
  };
  // Two decimals at most, with trailing zeros dropped. 0.125 is exact in binary and so a true tie;
  // it rounds away from zero on both sides, to 0.13 and -0.13.
  for (const Case& c : {Case{2.5, "2.5"}, Case{1.0 / 3.0, "0.33"}, Case{20, "20"}, Case{3.0, "3"}, Case{1.256, "1.26"},
                        Case{0.125, "0.13"}, Case{-0.125, "-0.13"}, Case{0, "0"}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(GameBridge::formatBonus(c.value), c.shown);
  }
}

TEST_F(ClothTest, FamilyBonusFromWornPieces) {
  struct Piece {
    const char* card;
    double power;
    std::int64_t wear;  // current wear; 0 is broken
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    double warden;
  };
  // Worked out: 20 / 4 = 5; (30 + 30) / 4 = 15; (20 + 20 + 40) / 4 = 20 plus 20 / 4 = 25. With the
  // hood broken, (20 + 40) / 4 = 15 and the set no longer counts as full. A piece at wear 9 gives
  // as much as one at 120: only 0 matters.
  const Case cases[] = {
      {"nothing worn", {}, 0},
      {"one piece of 20", {{"dusted_warden_shirt", 20, 120}}, 5},
      {"two equal pieces give half their power",
       {{"dusted_warden_shirt", 30, 120}, {"dusted_warden_boots", 30, 9}},
       15},
      {"a full set adds a quarter of the weakest",
       {{"dusted_warden_shirt", 20, 120}, {"dusted_warden_hood", 20, 120}, {"dusted_warden_boots", 40, 120}},
       25},
      {"a broken piece counts for nothing",
       {{"dusted_warden_shirt", 20, 120}, {"dusted_warden_hood", 20, 0}, {"dusted_warden_boots", 40, 120}},
       15},
      {"another family's pieces add nothing", {{"dusted_artisan_shirt", 20, 120}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undresses the hero; otherwise pieces from the case before would stay on in slots this case
    // leaves empty.
    SetUp();
    for (const Piece& p : c.pieces) wear(p.card, p.power, p.wear);
    EXPECT_DOUBLE_EQ(bridge->dustedBonus(DustedSet::warden), c.warden);
    // Asking by skill must give the same as asking by family, for each member.
    for (const SkillID skill : skills(DustedSet::warden)) {
      EXPECT_DOUBLE_EQ(bridge->dustedBonus(skill), c.warden);
    }
    EXPECT_DOUBLE_EQ(bridge->dustedBonus(DustedSet::arcanist), 0);
  }
}

TEST_F(ClothTest, FamilyBonusRaisesEffectiveSkill) {
  train(SkillID::archery, 40);
  // Read after training and before dressing, so the difference is the cloth alone: 20 / 4 = 5.
  const double before = bridge->skillValue(SkillID::archery);
  const double magery = bridge->skillValue(SkillID::magery);
  wear("dusted_warden_hood", 20);
  EXPECT_DOUBLE_EQ(bridge->skillValue(SkillID::archery), before + 5);
  EXPECT_DOUBLE_EQ(bridge->skillValue(SkillID::magery), magery);
}

TEST_F(ClothTest, ContentPowerThatIsNotFiniteAddsNothing) {
  // Infinity and NaN would spread through the sums into each skill of the family; such a power has
  // to count as 0 before it is added.
  wear("dusted_warden_shirt", std::numeric_limits<double>::infinity());
  wear("dusted_warden_hood", std::nan(""));
  EXPECT_EQ(bridge->dustedBonus(DustedSet::warden), 0);
  EXPECT_FALSE(std::isnan(bridge->skillValue(SkillID::archery)));
}

TEST_F(ClothTest, AscendantPiecesRaiseTheirFamilysCeiling) {
  const char* ascendant[] = {"ascendant_artisan_shirt", "ascendant_artisan_hood", "ascendant_artisan_boots"};
  // Each ascendant piece lifts the ceiling by a third of 20, so one gives about 186.67, two about
  // 193.33 and three 200. Skills outside the family stay at 180.
  const double ceilings[] = {180, 180 + 20.0 / 3, 180 + 40.0 / 3, 200};
  for (int n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    SetUp();
    for (int i = 0; i < n; ++i) wear(ascendant[i]);
    EXPECT_NEAR(bridge->skillCeiling(SkillID::tailoring), ceilings[n], 1e-9);
    EXPECT_NEAR(bridge->skillCeiling(SkillID::cooking), ceilings[n], 1e-9);
    EXPECT_EQ(bridge->skillCeiling(SkillID::mining), 180);
    EXPECT_EQ(bridge->skillCeiling(SkillID::swordsmanship), 180);
  }

  // A broken ascendant piece lifts nothing, and a dusted piece of ascendant
  // power is not ascendant cloth.
  SetUp();
  wear("ascendant_artisan_shirt");
  wear("ascendant_artisan_hood", std::nullopt, 0);
  wear("dusted_artisan_boots", 100);
  // Of the three pieces only the shirt counts, so the lift is that of one piece.
  EXPECT_NEAR(bridge->skillCeiling(SkillID::tailoring), 180 + 20.0 / 3, 1e-9);
}

TEST_F(ClothTest, EffectiveSkillStopsAtTheCeiling) {
  struct Case {
    const char* name;
    std::vector<const char*> cards;
    std::optional<double> power;
    double tailoring;
  };
  // All start from a trained 100. Three pieces of 100 give 75 + 25 = 100, and the sum of 200 is
  // cut to 180 for dusted cloth but fits under the ascendant 200. The mixed set has powers 100,
  // 100 and 12: 212 / 4 + 12 / 4 = 56, so 156, well below its ceiling of about 193.
  const Case cases[] = {
      {"strong crafted cloth stops at 180",
       {"dusted_artisan_shirt", "dusted_artisan_hood", "dusted_artisan_boots"},
       100,
       180},
      {"a full ascendant set reaches 200",
       {"ascendant_artisan_shirt", "ascendant_artisan_hood", "ascendant_artisan_boots"},
       std::nullopt,
       200},
      {"below the ceiling the bonus counts whole",
       {"ascendant_artisan_shirt", "ascendant_artisan_hood", "dusted_artisan_boots"},
       std::nullopt,
       156},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    train(SkillID::tailoring, 100);
    // The case's power goes to dusted pieces only; ascendant ones keep the power of their card.
    for (const char* card : c.cards) wear(card, std::string(card).starts_with("dusted") ? c.power : std::nullopt);
    EXPECT_NEAR(bridge->skillValue(SkillID::tailoring), c.tailoring, 1e-9);
    // Overmastery is the part above 100 as a fraction: 180 gives 0.8 and 156 gives 0.56.
    EXPECT_NEAR(bridge->overmastery(SkillID::tailoring), (c.tailoring - 100) / 100, 1e-9);
  }
}

TEST_F(ClothTest, HoldsBackOnlyTrainingThatClothCarriesTo100) {
  // A full shipped artisan set: 0.25 × 36 + 0.25 × 12 = 12.
  for (const char* card : {"dusted_artisan_shirt", "dusted_artisan_hood", "dusted_artisan_boots"}) wear(card);
  struct Case {
    double trained;
    bool held;
  };
  // With a bonus of 12, 87.9 reaches only 99.9 and still learns, while 88 reaches 100 and is held.
  // A trained 100 is earned, so the cloth holds nothing back there.
  for (const Case& c : {Case{87.9, false}, Case{88, true}, Case{99.9, true}, Case{100, false}, Case{0, false}}) {
    SCOPED_TRACE(c.trained);
    EXPECT_EQ(bridge->clothHoldsBack(SkillID::tailoring, c.trained), c.held);
  }
  // Mining is in another family, so the worn set gives it no bonus and cannot hold it, even at 95.
  EXPECT_FALSE(bridge->clothHoldsBack(SkillID::mining, 95));
}

TEST_F(ClothTest, HeldTrainingIsToldOnceAndResumesWithoutTheCloth) {
  const std::string told =
      "Your dusted cloth carries your Tailoring to 100, so you learn nothing more of it while you wear it. Take it off "
      "to keep training.";
  train(SkillID::tailoring, 90);
  const char* set[] = {"dusted_artisan_shirt", "dusted_artisan_hood", "dusted_artisan_boots"};
  for (const char* card : set) wear(card);

  // 90 + 12 passes 100, so each attempt is refused. Only the first is told, because the skill is
  // then remembered in clothHeldBack.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(bridge->attemptSkillGain(SkillID::tailoring, 1.0, false));
  EXPECT_EQ(bridge->baseSkill(SkillID::tailoring), 90);
  EXPECT_EQ(linesSaying(told), 1);
  EXPECT_TRUE(bridge->hero->clothHeldBack.contains(SkillID::tailoring));
  const auto texts = bridge->pendingFloatingTexts.events();
  // The floating text follows the same rule: five refusals, one text.
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const FloatingTextEvent& e) {
                            return e.text == "Tailoring: cloth holds you back" && e.style == FloatingTextStyle::skill;
                          }),
            1);

  for (const EquipSlot slot : DustedCloth::slots) bridge->hero->equipped.erase(slot);
  bool rose = false;
  for (int i = 0; i < 500 && !rose; ++i) {
    rose = bridge->attemptSkillGain(SkillID::tailoring, 1.0, false);
    // Checked from the first attempt on: the mark goes as soon as training is no longer held,
    // whether or not that attempt brings a gain.
    EXPECT_FALSE(bridge->hero->clothHeldBack.contains(SkillID::tailoring));
  }
  EXPECT_TRUE(rose);

  for (const char* card : set) wear(card);
  EXPECT_FALSE(bridge->attemptSkillGain(SkillID::tailoring, 1.0, false));
  // With the mark cleared, putting the set back on counts as new and is told a second time.
  EXPECT_EQ(linesSaying(told), 2);
}

TEST_F(ClothTest, WearFollowsTheWorldsRule) {
  struct Case {
    ClothWear rule;
    std::int64_t before;
    bool hit;
    std::optional<std::int64_t> after;  // none: the piece is gone
    std::vector<std::string> brokenMessages;
  };
  // A hit takes one point. At 1 it breaks the piece, which stays worn at 0 under repair but is
  // destroyed under crumble; a miss changes nothing.
  const Case cases[] = {
      {ClothWear::never, 1, true, 1, {}},
      {ClothWear::repair, 5, false, 5, {}},
      {ClothWear::repair, 5, true, 4, {}},
      {ClothWear::repair, 1, true, 0, {"Dusted Artisan Shirt has broken!"}},
      {ClothWear::crumble, 5, true, 4, {}},
      {ClothWear::crumble, 1, false, 1, {}},
      {ClothWear::crumble, 1, true, std::nullopt, {"Dusted Artisan Shirt crumbled away!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(json::toText(c.rule)) + " at " + std::to_string(c.before) + (c.hit ? " hit" : " miss"));
    SetUp();
    // The hero is shared by the cases, so messages left from the last one would spoil the
    // comparison.
    bridge->hero->pendingItemBrokenMessages.clear();
    bridge->clothWear = c.rule;
    const Entity shirt = wear("dusted_artisan_shirt", std::nullopt, c.before);
    // Moves the world's generator to where its next wear draw comes out as the case wants, so no
    // case depends on luck.
    advanceUntil(bridge->world.rng, [&](SeededRNG& rng) { return rng.nextBool(DustedCloth::wearChance) == c.hit; });
    // A copy taken after that move; comparing with it later shows whether the call drew anything.
    const SeededRNG untouched = bridge->world.rng;

    bridge->wearDustedCloth(SkillID::cooking);

    if (c.rule == ClothWear::never) {
      EXPECT_EQ(bridge->world.rng, untouched) << "no rule wears, nothing is drawn";
    }
    EXPECT_EQ(bridge->hero->pendingItemBrokenMessages, c.brokenMessages);
    // A crumbled piece leaves both the world and its slot, so there is no component left to read
    // and the case ends here.
    if (!c.after) {
      EXPECT_FALSE(bridge->world.isAlive(shirt));
      EXPECT_FALSE(bridge->hero->equipped.contains(EquipSlot::shirt));
      EXPECT_EQ(lastLine().text, "Your Dusted Artisan Shirt is worn through. It crumbles to glittering dust.");
      EXPECT_EQ(lastLine().kind, JournalKind::warning);
      continue;
    }
    ASSERT_TRUE(bridge->world.isAlive(shirt));
    EXPECT_EQ(bridge->world.getComponent<Equippable>(shirt)->wearCurrent, *c.after);
    // The shirt's power of 12 gives 3 while it holds, and nothing once it is at 0.
    EXPECT_EQ(bridge->dustedBonus(SkillID::cooking), *c.after > 0 ? 3.0 : 0.0);
  }
}

TEST_F(ClothTest, OnlyPiecesOfTheSkillsFamilyThatWearAreCandidates) {
  // Neither piece may wear: the shirt could but is of another family, and the hood is of the right
  // family but has a wearMax of 0.
  wear("dusted_warden_shirt", std::nullopt, 5);
  const Entity hood = wear("dusted_artisan_hood");
  auto everlasting = *bridge->world.getComponent<Equippable>(hood);
  everlasting.wearMax = 0;
  bridge->world.setComponent(everlasting, hood);
  const SeededRNG before = bridge->world.rng;
  bridge->wearDustedCloth(SkillID::cooking);
  // Matters beyond cloth: a draw without need would change later random results of the world.
  EXPECT_EQ(bridge->world.rng, before) << "no candidate, no draw";
  EXPECT_EQ(bridge->world.getComponent<Equippable>(hood)->wearCurrent, everlasting.wearCurrent);
}

TEST_F(ClothTest, OnlyDustedClothInACrumblingWorldCannotBeMended) {
  struct Case {
    std::optional<std::string> clothSet;
    ClothWear rule;
    bool mendable;
  };
  // Mending is refused only when both hold: a known family and a crumbling world. An unknown
  // family name such as "weaver" is treated as ordinary gear.
  for (const Case& c : {Case{"warden", ClothWear::crumble, false}, Case{"warden", ClothWear::repair, true},
                        Case{"warden", ClothWear::never, true}, Case{std::nullopt, ClothWear::crumble, true},
                        Case{"weaver", ClothWear::crumble, true}}) {
    SCOPED_TRACE(c.clothSet.value_or("(none)") + " " + std::string(json::toText(c.rule)));
    bridge->clothWear = c.rule;
    Equippable piece(EquipSlot::shirt, 0, 0, 0, 0, {}, {}, 100);
    piece.clothSet = c.clothSet;
    EXPECT_EQ(bridge->canMend(piece), c.mendable);
  }
}

TEST_F(ClothTest, SetStatusPerFamily) {
  for (const char* card : {"dusted_artisan_shirt", "dusted_artisan_hood", "dusted_artisan_boots"}) wear(card);
  // Families share the slots, so the warden shirt can only be worn in place of the artisan one.
  bridge->hero->equipped.erase(EquipSlot::shirt);
  wear("dusted_warden_shirt");
  const auto sets = bridge->dustedSets();
  // A family without worn pieces is listed too, and the order is fixed, so index 0 is the warden
  // and 3 the artisan in each call.
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[0].id(), "warden");
  EXPECT_EQ(sets[0].pieces.size(), 1u);
  EXPECT_EQ(sets[0].bonus, 3);
  EXPECT_EQ(sets[1].pieces.size(), 0u);
  EXPECT_EQ(sets[3].role, DustedSet::artisan);
  EXPECT_FALSE(sets[3].isComplete());
  // Two shipped pieces of 12 give 24 / 4 = 6; the third would add its own 3 and another 3 for the
  // full set.
  EXPECT_EQ(sets[3].bonus, 6);
  ASSERT_TRUE(sets[3].pieces.contains(EquipSlot::boots));
  EXPECT_EQ(sets[3].pieces.at(EquipSlot::boots).cardID, "dusted_artisan_boots");

  // Pushes the warden shirt out of the slot, which completes the artisan set again.
  wear("dusted_artisan_shirt");
  EXPECT_TRUE(bridge->dustedSets()[3].isComplete());
}

TEST_F(ClothTest, EquippingAPieceTellsWhatTheSetGives) {
  // Chosen for the bonus of 12 to come: tailoring ends highest at 102, cooking lands on exactly
  // 100, and the other two stay below.
  train(SkillID::blacksmithing, 30);
  train(SkillID::carpentry, 60);
  train(SkillID::tailoring, 90);
  train(SkillID::cooking, 88);
  // Dresses first and notes afterwards, since the message counts the pieces already worn, the new
  // one included.
  const auto equip = [&](const char* card) {
    const Entity item = wear(card);
    bridge->noteDustedEquipped(*bridge->world.getComponent<Equippable>(item));
  };

  equip("dusted_artisan_shirt");
  EXPECT_EQ(lastLine().text, "Artisan set 1/3: +3 to its skills. Wear all three for the full bonus.");
  EXPECT_EQ(lastLine().kind, JournalKind::info);
  equip("dusted_artisan_hood");
  EXPECT_EQ(lastLine().text, "Artisan set 2/3: +6 to its skills. Wear all three for the full bonus.");

  const auto lines = bridge->journal().size();
  equip("dusted_artisan_boots");
  // The last piece writes two lines, the completion and then the warning, so the first is read by
  // its index and the second as the last line.
  ASSERT_EQ(bridge->journal().size(), lines + 2);
  const JournalEntry& complete = bridge->journal()[lines];
  EXPECT_EQ(complete.text,
            "The Artisan set is complete: +12 to smithing, carpentry, tailoring and cooking. Your Tailoring is now "
            "102.0.");
  EXPECT_EQ(complete.kind, JournalKind::quest);
  EXPECT_EQ(lastLine().text,
            "While you wear it, Tailoring, Cooking won't improve: the cloth carries them to 100 before you've earned "
            "it.");
  EXPECT_EQ(lastLine().kind, JournalKind::warning);
  ASSERT_TRUE(bridge->hero->zoneBanner);
  EXPECT_EQ(bridge->hero->zoneBanner->title, "Artisan Set");
  EXPECT_EQ(bridge->hero->zoneBanner->subtitle, "+12 to 4 skills");
  EXPECT_EQ(bridge->hero->zoneBanner->art, bridge->content.art("set.artisan"));
  EXPECT_FALSE(bridge->hero->zoneBanner->danger);

  // Ordinary gear, and a family name the rules do not know, say nothing.
  const auto after = bridge->journal().size();
  // One has no family text and the other an unknown one; both must be passed over before any
  // message is made.
  Equippable stray(EquipSlot::shirt);
  bridge->noteDustedEquipped(stray);
  stray.clothSet = "weaver";
  bridge->noteDustedEquipped(stray);
  EXPECT_EQ(bridge->journal().size(), after);
}

TEST_F(ClothTest, CompleteSetNamesTheFirstOfTheBestSkillsAndOneHeldSkill) {
  // Three pieces of 4 give 4: the first three skills all stand at 100.
  train(SkillID::blacksmithing, 96);
  train(SkillID::carpentry, 96);
  train(SkillID::tailoring, 96);
  train(SkillID::cooking, 10);
  // 12 / 4 + 4 / 4 = 4, which takes 96 to 100.
  wear("dusted_artisan_shirt", 4);
  wear("dusted_artisan_hood", 4);
  const Entity boots = wear("dusted_artisan_boots", 4);
  bridge->noteDustedEquipped(*bridge->world.getComponent<Equippable>(boots));
  const auto& journal = bridge->journal();
  ASSERT_GE(journal.size(), 2u);
  // Three skills tie at 100.0, and Blacksmithing is named because it comes first in the family.
  EXPECT_EQ(journal[journal.size() - 2].text,
            "The Artisan set is complete: +4 to smithing, carpentry, tailoring and cooking. Your Blacksmithing is "
            "now 100.0.");
  EXPECT_EQ(
      lastLine().text,
      "While you wear it, Blacksmithing, Carpentry, Tailoring won't improve: the cloth carries them to 100 before "
      "you've earned it.");

  train(SkillID::blacksmithing, 50);
  train(SkillID::carpentry, 50);
  // The set is still on, so noting the same piece again tells the whole message anew from the
  // current skills. Only Tailoring still reaches 100, and the wording changes from "them" to "it".
  bridge->noteDustedEquipped(*bridge->world.getComponent<Equippable>(boots));
  EXPECT_EQ(lastLine().text,
            "While you wear it, Tailoring won't improve: the cloth carries it to 100 before you've earned it.");
}

TEST_F(ClothTest, StatLinesOfAPiece) {
  struct Row {
    std::string icon;
    std::string label;
    std::string value;
  };
  struct Case {
    const char* card;
    std::optional<std::string> clothSet;  // replaces the card's when given
    std::vector<Row> rows;
  };
  // "This piece" is a quarter of its power, and "Full set" assumes three pieces of that same
  // power, which comes to the power itself: 12 gives +3 and +12, 100 gives +25 and +100. The
  // ceiling row is for ascendant cloth alone, and a piece without a known family has no rows.
  const Case cases[] = {
      {"dusted_artisan_hood",
       std::nullopt,
       {{"set.artisan", "Artisan set", "4 skills"},
        {"ui.dusted", "This piece", "+3 each"},
        {"ui.sparkle", "Full set", "+12 each"}}},
      {"ascendant_warden_shirt",
       std::nullopt,
       {{"set.warden", "Warden set", "5 skills"},
        {"ui.dusted", "This piece", "+25 each"},
        {"ui.sparkle", "Full set", "+100 each"},
        {"ui.unique", "Ceiling", "Lifts its skills past 180, toward 200"}}},
      {"dusted_artisan_hood", "weaver", {}},
      {"iron_sword", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    // Read from the card's definition, so the lines depend on the piece alone and not on what the
    // hero wears.
    auto piece = *bridge->definitionComponent<Equippable>(c.card);
    if (c.clothSet) piece.clothSet = c.clothSet;
    const auto lines = bridge->clothStatLines(piece);
    // Must stop the test on a mismatch, since the loop indexes both lists by the same count.
    ASSERT_EQ(lines.size(), c.rows.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].icon, ArtRef::ui(c.rows[i].icon));
      EXPECT_EQ(lines[i].label, c.rows[i].label);
      EXPECT_EQ(lines[i].value, c.rows[i].value);
      EXPECT_FALSE(lines[i].bonus);
    }
  }
}

TEST_F(ClothTest, SigningWorkPutsTheCraftersNameAndTitle) {
  struct Case {
    const char* name;
    std::optional<ItemQuality> before;
    std::optional<SkillID> skill;
    double tailoring;
    std::optional<std::string> title;
    std::int64_t tier;
  };
  // The hero's name replaces any earlier one. The title is worked out from the given skill: 55
  // earns one, 9.9 earns none and clears the old; with no skill given the old title is kept. The
  // tier is never changed, and is 0 where there was no quality.
  const Case cases[] = {
      {"unsigned work gets a title", std::nullopt, SkillID::tailoring, 55, "Journeyman Tailor", 0},
      {"below 10 the title goes", ItemQuality{3, "Someone", "Master Tailor"}, SkillID::tailoring, 9.9, std::nullopt, 3},
      {"without a skill the title stays", ItemQuality{2, "Someone", "Master Tailor"}, std::nullopt, 55, "Master Tailor",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    train(SkillID::tailoring, c.tailoring);
    const Entity item = *bridge->spawnItemEntity("dusted_warden_hood");
    if (c.before) bridge->world.setComponent(*c.before, item);
    // Put in the pack before signing, so that the slot's tier can be compared with the item's
    // afterwards.
    bridge->hero->inventory.push_back(*bridge->makeSlot(item.id));

    bridge->signWork(item, c.skill);

    const auto quality = bridge->world.getComponent<ItemQuality>(item);
    ASSERT_TRUE(quality);
    EXPECT_EQ(quality->crafter, bridge->hero->name);
    EXPECT_EQ(quality->crafterTitle, c.title);
    EXPECT_EQ(quality->tier, c.tier);
    EXPECT_EQ(bridge->hero->inventory.back().qualityTier, c.tier);
  }
}

// Replaces the shipped drop table with a small one whose chances are all 0, so that only pity can
// bring a drop until a test changes it. The hero keeps the starting clothes, because the base
// SetUp is not run.
class AscendantDropTest : public ClothTest {
 protected:
  void SetUp() override {
    LootTablesDefinition::AscendantCloth block;
    block.levelMin = 10;
    block.chance = 0;
    block.championMult = 3;
    block.bossChance = 0;
    block.legendChance = 0;
    block.pity = 50;
    block.items = {"ascendant_warden_shirt"};
    bridge->content.loot.ascendantCloth = block;
    // Points a kill adds to the counter: 1 for a normal one, 2 for a champion, 3 for a boss.
    bridge->content.loot.pityWeight = {1, 2, 3};
  }

  // Valid only while the block is set; after a reset, SetUp() must put it back first.
  LootTablesDefinition::AscendantCloth& block() { return *bridge->content.loot.ascendantCloth; }
  // Tells "never counted" (no value) from a counter that a drop has set back to 0.
  std::optional<std::int64_t> counter() const {
    const auto& kills = bridge->hero->lootProgress.pityKills;
    const auto it = kills.find("ascendant");
    return it == kills.end() ? std::nullopt : std::optional(it->second);
  }
  TileCoord at() const { return testing::heroTile(*bridge); }
};

TEST_F(AscendantDropTest, PityMakesTheFiftiethKillACertainDrop) {
  // 49 kills of weight 1 at exactly the lowest level that counts leave the counter one short of
  // the pity of 50.
  for (int kill = 1; kill < 50; ++kill) bridge->rollAscendantCloth(10, false, false, false, at());
  EXPECT_EQ(counter(), 49);
  EXPECT_EQ(packCount(*bridge, "ascendant_warden_shirt"), 0);
  // The pair is pieces found and pieces there are to find, here one.
  EXPECT_EQ(bridge->ascendantFound(), (std::pair<std::int64_t, std::int64_t>(0, 1)));

  bridge->rollAscendantCloth(10, false, false, false, at());
  EXPECT_EQ(packCount(*bridge, "ascendant_warden_shirt"), 1);
  EXPECT_EQ(counter(), 0);
  // A reference, so the checks after the second drop see the new numbers.
  const LootProgress& progress = bridge->hero->lootProgress;
  EXPECT_EQ(progress.uniquesLooted, 1);
  EXPECT_EQ(progress.uniquesFound, std::vector<std::string>{"ascendant_warden_shirt"});
  EXPECT_EQ(lastLine().text, "Ascendant cloth drops: Ascendant Warden Shirt! Your persistence is rewarded.");
  EXPECT_EQ(lastLine().kind, JournalKind::quest);
  ASSERT_FALSE(bridge->chronicle().empty());
  EXPECT_EQ(bridge->chronicle().back().text, "Testland found Ascendant Warden Shirt, Ascendant cloth.");
  EXPECT_EQ(bridge->chronicle().back().kind, ChronicleEntry::Kind::find);
  ASSERT_TRUE(bridge->hero->zoneBanner);
  EXPECT_EQ(bridge->hero->zoneBanner->title, "Ascendant Cloth!");
  EXPECT_EQ(bridge->hero->zoneBanner->subtitle, "Ascendant Warden Shirt");
  EXPECT_EQ(bridge->hero->zoneBanner->art, bridge->content.cardArt("ascendant_warden_shirt"));
  const auto& floating = bridge->pendingFloatingTexts.events().back();
  EXPECT_EQ(floating.text, "Ascendant Warden Shirt");
  EXPECT_EQ(floating.tile, at());
  EXPECT_EQ(floating.style, FloatingTextStyle::gold);
  EXPECT_EQ(bridge->ascendantFound(), (std::pair<std::int64_t, std::int64_t>(1, 1)));

  // A second find of the same piece is looted, not listed again.
  block().pity = 1;
  bridge->rollAscendantCloth(10, false, false, false, at());
  EXPECT_EQ(progress.uniquesLooted, 2);
  EXPECT_EQ(progress.uniquesFound.size(), 1u);
}

TEST_F(AscendantDropTest, KillsCountByTheirPityWeight) {
  struct Case {
    const char* name;
    std::int64_t level;
    bool champion, boss, legend;
    std::optional<std::int64_t> counter;
  };
  // No chance and no pity can drop here, so the counter shows just the weight of one kill. The
  // legend's 3 × 2.5 = 7.5 is rounded to 8. Level 9 is under the minimum of 10 and creates no
  // counter, whatever the kind of kill.
  const Case cases[] = {
      {"normal", 10, false, false, false, 1},
      {"champion", 12, true, false, false, 2},
      {"boss", 40, false, true, false, 3},
      {"legend counts a boss times 2.5", 40, false, true, true, 8},
      {"below the level nothing counts", 9, true, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bridge->hero->lootProgress.pityKills.clear();
    bridge->rollAscendantCloth(c.level, c.champion, c.boss, c.legend, at());
    EXPECT_EQ(counter(), c.counter);
  }
}

TEST_F(AscendantDropTest, ChanceOfEachKindOfKill) {
  // Out of reach of these few kills, so a drop can only come from the chance.
  block().pity = 1000;
  block().chance = 0.01;
  block().championMult = 100;
  block().legendChance = 1;
  struct Case {
    const char* name;
    bool champion, boss, legend;
    double scale;
    bool drops;
  };
  // A normal kill has 0.01; the champion's multiplier or a scale of 100 makes that 1, a certain
  // drop. A legend uses its own chance of 1 and not the boss's 0, and a scale of 0 cancels even
  // that.
  const Case cases[] = {
      {"normal", false, false, false, 1, false}, {"normal, scaled", false, false, false, 100, true},
      {"champion", true, false, false, 1, true}, {"boss", false, true, false, 1, false},
      {"legend", false, true, true, 1, true},    {"legend, scaled to nothing", false, true, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops of earlier cases stay in the pack, so only the difference counts.
    const auto before = packCount(*bridge, "ascendant_warden_shirt");
    // The first draw clears a chance of 0.01, and so fails it.
    advanceUntil(bridge->world.rng, [](SeededRNG& rng) { return !rng.nextBool(0.01); });
    bridge->rollAscendantCloth(20, c.champion, c.boss, c.legend, at(), c.scale);
    EXPECT_EQ(packCount(*bridge, "ascendant_warden_shirt") - before, c.drops ? 1 : 0);
    if (c.drops) {
      // Without the words on persistence, which belong to a drop that pity forced.
      EXPECT_EQ(lastLine().text, "Ascendant cloth drops: Ascendant Warden Shirt!");
    }
  }
}

TEST_F(AscendantDropTest, NothingWithoutTheBlockItsItemsOrTheirCards) {
  // Taken first, so the last check covers each roll in the test.
  const auto lines = bridge->journal().size();
  block().items.clear();
  bridge->rollAscendantCloth(30, false, true, false, at());
  // With no items to give, the kill is not counted at all, so no pity builds up.
  EXPECT_EQ(counter(), std::nullopt);

  bridge->content.loot.ascendantCloth.reset();
  bridge->rollAscendantCloth(30, false, true, false, at());
  EXPECT_EQ(counter(), std::nullopt);
  EXPECT_EQ(bridge->ascendantFound(), (std::pair<std::int64_t, std::int64_t>(0, 0)));

  // A card the content lacks: the raised counter stays, nothing else happens.
  SetUp();
  block().items = {"ascendant_nothing"};
  block().pity = 1;
  bridge->rollAscendantCloth(30, false, false, false, at());
  // Pity of 1 makes the drop due at once, but the counter is not set back to 0 as it is after a
  // real drop.
  EXPECT_EQ(counter(), 1);
  EXPECT_EQ(bridge->hero->lootProgress.uniquesLooted, 0);
  EXPECT_EQ(bridge->journal().size(), lines);
}

TEST(ShippedCloth, OneFamilyHasAscendantClothInEverySlotAndAllDropsExist) {
  // Uses a plain world and not the drop fixture, whose SetUp would replace the shipped table this
  // test is about.
  auto bridge = newWorld();
  for (const char* card : {"ascendant_artisan_shirt", "ascendant_artisan_hood", "ascendant_artisan_boots"}) {
    SCOPED_TRACE(card);
    const auto piece = bridge->definitionComponent<Equippable>(card);
    ASSERT_TRUE(piece);
    EXPECT_EQ(dustedSetOf(*piece), DustedSet::artisan);
    // A lower bound, so content may make a piece stronger without breaking the rule.
    EXPECT_GE(piece->clothPower, DustedCloth::ascendantPower);
  }
  const auto& cloth = bridge->content.loot.ascendantCloth;
  ASSERT_TRUE(cloth);
  for (const auto& id : cloth->items) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(DustedCloth::isAscendant(id));
    // An id without a card would be a drop that never arrives, while the counter goes on rising.
    EXPECT_NE(bridge->content.card(id), nullptr);
  }
}

}  // namespace
}  // namespace tolvex
