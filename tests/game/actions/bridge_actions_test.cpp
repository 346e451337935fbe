// Player actions run on a started world with the shipped content: dispatch by
// item id, the pacing of remote steps and shots, the device side's guard and
// the hostile amounts a remote player may send.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ecs/world_changes.h"
#include "game/actions/player_action.h"
#include "game/combat/combat_fixture.h"
#include "game/core/game_save.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"
#include "game/items/vendor_records.h"
#include "int64_limits.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

using testing::int64Max;
using testing::int64Min;

// Each test gets a freshly started host world with its clock at 50, so a pause of 0.234 shows up
// as actionReadyAt 50.234. The helpers write hero state and components directly, and tests then
// send a PlayerAction through remote() or perform(). b() and body() look the bridge and its
// current hero up on each call, so they still hold after a test calls SetUp again.
class Actions : public ::testing::Test {
 protected:
  // Replaces the whole bridge, so a table test can call it once per case to shed the last case's
  // hero, items and pauses. References and entities taken from the earlier world must not be used
  // afterwards.
  void SetUp() override {
    bridge = newWorld();
    bridge->role = NetRole::host;
    bridge->gameTime = 50;
    bridge->discardSceneEvents();
  }

  GameBridge& b() { return *bridge; }
  Entity body() const { return heroEntity(*bridge); }

  // The hero alone in a cave whose floor is the square of radius 3 around
  // `at`: the walkable tiles are exactly those.
  void enterCave(TileCoord at) {
    // Offsets of -3 to 3 on both axes give 7 by 7, or 49 tiles. Around {0, 0}, a target of {3, 0}
    // is the last tile still on the floor.
    std::set<TileCoord> floor;
    for (std::int64_t dx = -3; dx <= 3; ++dx) {
      for (std::int64_t dy = -3; dy <= 3; ++dy) floor.insert({at.x + dx, at.y + dy});
    }
    b().hero->currentMap = MapID::Map::cave;
    b().hero->caveFloorTiles = std::move(floor);
    b().world.setComponent(Position{at}, body());
  }

  // Something a step bumps into without any draw of the rules.
  Entity boulderAt(TileCoord tile) {
    // The tile stays part of the cave floor, so a hero that fails to enter it was stopped by the
    // rock and not by missing ground.
    const Entity rock = b().world.createEntity();
    b().world.addComponent(Position{tile}, rock);
    b().world.addComponent(MapID{MapID::Map::cave}, rock);
    b().hero->currentCaveEntities.push_back(rock);
    b().world.addComponent(Durability{9, 9, 0}, rock);
    return rock;
  }

  void setStats(std::int64_t str, std::int64_t dex) { b().world.setComponent(Stats{str, dex, 10}, body()); }
  void setGold(std::int64_t amount) { b().world.setComponent(Gold{amount}, body()); }

  // A new item appended to the pack; its entity id.
  EntityID carry(const std::string& card, std::int64_t count = 1) {
    // The result is dereferenced without a check, so the card must be one the content can spawn.
    // The overload case below therefore registers its anvil in content.cards before it carries
    // one.
    const Entity item = *b().spawnItemEntity(card);
    if (count > 1) b().world.setComponent(StackCount{count}, item);
    // The mode stays manual after the call, so a test that needs another sort mode has to set it
    // after carrying items.
    b().hero->inventorySortMode = InventorySortMode::manual;
    b().appendSlot(item);
    return item.id;
  }

  // A new item put straight into the bank, as a restored save holds it.
  EntityID bank(const std::string& card) {
    const Entity item = *b().spawnItemEntity(card);
    // Goes round the deposit rule: the entity gets a bank slot and never passes through the pack,
    // which lets a test tell a lookup in one from a lookup in the other.
    b().hero->bankItems.push_back(*b().makeSlot(item.id));
    return item.id;
  }

  bool packHolds(EntityID id) const { return bridge->inventoryIndex(id).has_value(); }

  void remote(const PlayerAction& action) { b().performForRemote(action, b().hero); }

  std::unique_ptr<GameBridge> bridge;
};

// Everything a rule could change: the world's entities and components (through
// the change log the host's replication reads) and the current hero's state.
class NoChange {
 public:
  // The hero's text is taken while the members are initialised, before the log is attached, so
  // only what happens from here on counts as a change. Set up the scene first and create the guard
  // last. The log replaces whatever world.changes held.
  explicit NoChange(GameBridge& bridge)
      : bridge_(bridge), log_(std::make_shared<WorldChanges>()), hero_(json::encodeText(bridge.heroSave())) {
    bridge_.world.changes = log_;
  }
  // Leaves the world with no log at all instead of putting an earlier one back, so two guards must
  // not overlap on one bridge. Loops create theirs inside the body for that reason.
  ~NoChange() { bridge_.world.changes.reset(); }

  // An entity created and a component rewritten both count, even if the end state looks the same.
  // A field that neither the log nor the save text carries would go unnoticed, so tests that
  // depend on one assert it themselves, as the away-hero test does with actionReadyAt.
  void check() const {
    EXPECT_TRUE(log_->created.empty());
    EXPECT_TRUE(log_->touched.empty());
    EXPECT_TRUE(log_->gone.empty());
    EXPECT_EQ(json::encodeText(bridge_.heroSave()), hero_);
  }

 private:
  // Held by reference and used again in the destructor, so the bridge must outlive the guard;
  // calling SetUp while one is alive would leave it dangling.
  GameBridge& bridge_;
  std::shared_ptr<WorldChanges> log_;
  std::string hero_;
};

// ---- Pacing ----

TEST_F(Actions, TwoStepsInOneFrameMoveOnce) {
  enterCave({0, 0});
  // Being overloaded doubles the pause from 0.234 to 0.468, so the sums below hold only for a hero
  // within the weight limit.
  ASSERT_FALSE(b().isOverloaded());
  remote(PlayerAction::step({3, 0}));
  // The clock is still at 50 while the first step has set actionReadyAt to 50.234. This step is
  // dropped before it can move the hero, extend the pause or record an event.
  remote(PlayerAction::step({3, 0}));
  EXPECT_EQ(heroTile(b()), (TileCoord{1, 0}));
  EXPECT_DOUBLE_EQ(b().hero->actionReadyAt, 50 + 0.234);
  ASSERT_EQ(b().pendingHeroActions.size(), 1u);
  EXPECT_EQ(b().pendingHeroActions[0], (HeroActionEvent{body().id, MoveResult::moved({1, 0})}));

  // The next frame that reaches the pause lets the step through.
  b().gameTime += 0.234;
  // The clock has reached the end of the pause without passing it, so the comparison must accept
  // equality. The hero goes from {1, 0} to {2, 0} and a second event joins the first.
  remote(PlayerAction::step({3, 0}));
  EXPECT_EQ(heroTile(b()), (TileCoord{2, 0}));
  EXPECT_EQ(b().pendingHeroActions.size(), 2u);
}

// Runs one step per case in a new world and compares the pause with the outcome. A move has a
// fixed pause that load doubles, a bump has one that shrinks with dexterity, and a step without
// effect sets none.
TEST_F(Actions, ThePauseAfterAStepFollowsWhatTheStepDid) {
  struct Case {
    const char* name;
    std::int64_t dex;
    bool overloaded;
    bool boulder;
    TileCoord toward;
    bool moves;
    std::optional<double> pause;  // none: the earlier value stays
  };
  // Pauses are in game-clock units and are added to 50. The bump pause falls from 0.702 at
  // dexterity 0 to 0.9 * 0.42 = 0.378 at 200, where the floor holds it.
  const Case cases[] = {
      {"a move", 10, false, false, {2, 0}, true, 0.234},
      {"an overloaded move", 10, true, false, {2, 0}, true, 0.468},
      {"a bump at dexterity 0", 0, false, true, {1, 0}, false, 0.702},
      {"a bump at dexterity 200, at the cooldown's floor", 200, false, true, {1, 0}, false, 0.9 * 0.42},
      {"a step onto its own tile does nothing", 10, false, false, {0, 0}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest has already run this once for the test; calling it again per case keeps a
    // boulder, an anvil or a pause from leaking into the next case.
    SetUp();
    enterCave({0, 0});
    setStats(50, c.dex);
    if (c.boulder) boulderAt({1, 0});
    // The anvil weighs 500 against a strength of 50. The assertion after this block confirms that
    // only this case is overloaded, so a change to the weight rules fails there and not in the
    // pause.
    if (c.overloaded) {
      CardDefinition anvil;
      anvil.id = "test_anvil";
      anvil.name = "Anvil";
      anvil.weight = 500;
      b().content.cards[anvil.id] = anvil;
      carry(anvil.id);
    }
    ASSERT_EQ(b().isOverloaded(), c.overloaded);
    // A value before the clock's 50 does not hold the step back, and it differs from every 50 +
    // pause. Finding 7 afterwards therefore means that nothing wrote the field.
    b().hero->actionReadyAt = 7;
    remote(PlayerAction::step(c.toward));
    EXPECT_DOUBLE_EQ(b().hero->actionReadyAt, c.pause ? 50 + *c.pause : 7);
    // The event is recorded whatever the step did, a step that did nothing
    // included.
    ASSERT_EQ(b().pendingHeroActions.size(), 1u);
    EXPECT_EQ(b().pendingHeroActions[0].hero, body().id);
    EXPECT_EQ(b().pendingHeroActions[0].result.isMoved(), c.moves);
    // Only the boulder cases bump. The step onto the hero's own tile is neither moved nor bumped,
    // which is the none result the next test checks by name.
    EXPECT_EQ(b().pendingHeroActions[0].result.isBumped(), c.boulder);
  }
}

TEST_F(Actions, AStepThatDoesNothingLeavesTheNextStepFree) {
  enterCave({0, 0});
  remote(PlayerAction::step({0, 0}));
  // Sent in the same frame as the step above. It succeeds because a step without effect leaves
  // actionReadyAt alone, yet both steps leave an event.
  remote(PlayerAction::step({2, 0}));
  EXPECT_EQ(heroTile(b()), (TileCoord{1, 0}));
  ASSERT_EQ(b().pendingHeroActions.size(), 2u);
  EXPECT_TRUE(b().pendingHeroActions[0].result.isNone());
}

TEST_F(Actions, AShotPacesWhateverItDid) {
  // Dexterity 0 gives the shot the same 0.702 pause as a bump at dexterity 0.
  setStats(0, 0);
  // No such creature: the rule refuses the shot.
  remote(PlayerAction::shoot(987654321));
  EXPECT_DOUBLE_EQ(b().hero->actionReadyAt, 50 + 0.702);
  EXPECT_TRUE(b().pendingHeroActions.empty());

  // Too early: dropped before the rule, with the pause as it was.
  enterCave({0, 0});
  // The clock is still 50 and the hero is not ready until 50.702, so a shot holds back a following
  // step just as a step would.
  remote(PlayerAction::step({2, 0}));
  EXPECT_EQ(heroTile(b()), (TileCoord{0, 0}));
  EXPECT_DOUBLE_EQ(b().hero->actionReadyAt, 50 + 0.702);
}

TEST_F(Actions, AnAwayHeroDoesNothingAtAll) {
  enterCave({0, 0});
  // Having an awayTile is what makes the hero away; the menu flag and the early actionReadyAt set
  // next are there to reveal an action that slips through.
  b().hero->awayTile = TileCoord{0, 0};
  b().hero->pendingShopOpen = true;
  // Lies before the clock's 50, so pacing cannot be what stops the step and the shot; only the
  // away state can.
  b().hero->actionReadyAt = 3;
  const NoChange unchanged(b());
  for (const auto& action : {PlayerAction::closeScreens(), PlayerAction::step({2, 0}), PlayerAction::shoot(1),
                             PlayerAction::target(std::nullopt), PlayerAction::sortPack("name")}) {
    remote(action);
  }
  unchanged.check();
  // closeScreens, the first action in the list, clears this flag for a hero who is present, so its
  // survival shows that even actions without pacing are ignored.
  EXPECT_TRUE(b().hero->pendingShopOpen);
  EXPECT_EQ(b().hero->actionReadyAt, 3);
  EXPECT_TRUE(b().pendingHeroActions.empty());
}

TEST_F(Actions, ARemoteActionRunsAsItsHeroAndLeavesTheCurrentHeroAsItWas) {
  const auto local = b().hero;
  const auto other = b().addHero("Wren", CharacterTemplate::warrior);
  ASSERT_EQ(b().hero, local);
  // The other hero is current only while the action runs. The checks below cover both halves: the
  // sort mode lands on that hero, and b().hero is the local one again afterwards.
  b().performForRemote(PlayerAction::sortPack("name"), other);
  EXPECT_EQ(other->inventorySortMode, InventorySortMode::name);
  EXPECT_NE(local->inventorySortMode, InventorySortMode::name);
  EXPECT_EQ(b().hero, local);
  EXPECT_EQ(local->actionReadyAt, 0);
}

// ---- Dispatch ----

TEST_F(Actions, ItemActionsFindTheirItemByIDInThePackOnly) {
  const EntityID bow = carry("shortbow");
  const EntityID banked = bank("shortbow");
  const Entity sword = b().equipped().at(EquipSlot::weapon).entity;
  struct Case {
    const char* name;
    EntityID item;
    std::optional<EntityID> worn;  // none: the sword stays
  };
  // The order matters: the first three cases expect the sword still in hand, and the last one
  // replaces it. The sword then moves to the pack, which the withdraw check further down relies
  // on.
  for (const Case& c : {Case{"an id in the bank", banked, std::nullopt}, Case{"an id of nothing", 0, std::nullopt},
                        Case{"the largest id", std::numeric_limits<EntityID>::max(), std::nullopt},
                        Case{"an id in the pack", bow, bow}}) {
    SCOPED_TRACE(c.name);
    b().perform(PlayerAction::equip(c.item));
    EXPECT_EQ(b().equipped().at(EquipSlot::weapon).entity.id, c.worn.value_or(sword.id));
  }
  EXPECT_EQ(b().bankItems().size(), 1u);
  EXPECT_TRUE(packHolds(sword.id));

  // The bank's own action finds its item in the bank, not in the pack.
  b().perform(PlayerAction::withdraw(sword.id));
  EXPECT_EQ(b().bankItems().size(), 1u);
  b().perform(PlayerAction::withdraw(banked));
  EXPECT_TRUE(b().bankItems().empty());
  EXPECT_TRUE(packHolds(banked));
}

TEST_F(Actions, TargetSetsAnyIdAndClearsWithoutOne) {
  // The id is stored as given, without asking whether a creature with it exists.
  b().perform(PlayerAction::target(424242));
  EXPECT_EQ(b().currentTarget(), std::optional<Entity>(Entity{424242}));
  b().perform(PlayerAction::target(std::nullopt));
  EXPECT_FALSE(b().currentTarget().has_value());
}

TEST_F(Actions, CloseScreensClosesEveryScreenButNotTheCast) {
  Hero& h = *b().hero;
  // The default vendor is "general" and the default warp source is waystone, so the values set
  // here differ from what closing must restore.
  h.pendingDeathPopup = h.pendingShopOpen = h.pendingBankOpen = h.pendingQuestBoardOpen = h.pendingWarpMenu = true;
  h.goldLostOnDeath = 12;
  h.itemsLostOnDeath = 3;
  h.activeVendorID = h.activeVendorKey = "smith";
  h.warpSource = WarpSource::gate;
  h.dialogue = Dialogue{};
  const ActiveCast cast{"heal", std::nullopt, 49, 52};
  h.casting = cast;
  remote(PlayerAction::closeScreens());
  EXPECT_FALSE(h.isAnyOverlayOpen());
  EXPECT_FALSE(h.pendingDeathPopup || h.pendingShopOpen || h.pendingBankOpen || h.pendingQuestBoardOpen ||
               h.pendingWarpMenu);
  EXPECT_FALSE(h.dialogue.has_value());
  EXPECT_EQ(h.goldLostOnDeath, 0);
  EXPECT_EQ(h.itemsLostOnDeath, 0);
  EXPECT_EQ(h.activeVendorID, "general");
  EXPECT_EQ(h.activeVendorKey, "general");
  EXPECT_EQ(h.warpSource, WarpSource::waystone);
  EXPECT_EQ(h.casting, cast);
}

TEST_F(Actions, SortPackTakesAModesRawTextAndIgnoresOtherTexts) {
  b().hero->inventorySortMode = InventorySortMode::category;
  // "Name" differs from the valid text "name" only in its capital, so the match is case-sensitive.
  // Starting from category makes a wrongly accepted text visible.
  for (const char* text : {"sideways", "Name", ""}) {
    SCOPED_TRACE(text);
    b().perform(PlayerAction::sortPack(text));
    EXPECT_EQ(b().hero->inventorySortMode, InventorySortMode::category);
  }
  b().perform(PlayerAction::sortPack("weight"));
  EXPECT_EQ(b().hero->inventorySortMode, InventorySortMode::weight);
}

TEST_F(Actions, NamesThatMatchNothingChangeNothing) {
  // With a vendor open and gold in hand, the unknown offer id is left as the reason for the
  // refused purchase. Both are set before the guard so that they do not count as changes.
  b().openVendor("general", std::nullopt);
  setGold(1000);
  const NoChange unchanged(b());
  for (const auto& action :
       {PlayerAction::craft("no_such_recipe", 3), PlayerAction::buy("no_such_offer", 1),
        PlayerAction::reforge(987654321), PlayerAction::withdraw(987654321), PlayerAction::sell(987654321, true),
        PlayerAction::repair(987654321, "iron_sword"), PlayerAction::handInQuest("no_such_quest")}) {
    SCOPED_TRACE(json::encodeText(action));
    b().perform(action);
  }
  unchanged.check();
}

TEST_F(Actions, BuyFindsTheOpenVendorsOfferByID) {
  b().openVendor("general", std::nullopt);
  const auto offers = b().activeVendorItems();
  ASSERT_FALSE(offers.empty());
  const ShopItem& offer = offers.front();
  // Exactly enough for two, so ending at 0 shows that the price was charged per unit and that
  // spending the last coin is allowed.
  setGold(offer.buyPrice * 2);
  const std::int64_t before = packCount(b(), offer.cardID);
  b().perform(PlayerAction::buy(offer.id, 2));
  EXPECT_EQ(packCount(b(), offer.cardID), before + 2);
  EXPECT_EQ(b().playerGold(), 0);
}

class CraftActions : public Actions {
 protected:
  // The base must run first, since the skill, the recipes and the emptied pack all belong to the
  // bridge it creates. Skill 100 lies above the recipes' range of 50 to 60.
  void SetUp() override {
    Actions::SetUp();
    // The built-in tuning: at skill 100 a recipe of 50 to 60 never fails.
    b().content.trades.crafting = TradesDefinition::Crafting{};
    auto skills = b().world.getComponent<Skills>(body()).value_or(Skills{});
    skills.set(SkillID::cooking, 100);
    b().world.setComponent(skills, body());
    b().content.interactions.push_back(rule("sure", "raw_meat", true, "cooked_meat"));
    b().content.interactions.push_back(rule("whittle", "carving_knife", false, "arrow"));
    // Clearing the inventory drops only the slots, so the item entities are destroyed first, while
    // the slots still name them.
    for (const auto& slot : b().inventory()) b().world.destroyEntity(slot.entity);
    b().inventory().clear();
  }

  // Builds a cooking recipe with one input and one output, one of each. With consumed false the
  // input acts as a tool and survives the craft.
  static InteractionRule rule(std::string id, std::string input, bool consumed, std::string output) {
    InteractionRule made;
    made.id = std::move(id);
    InteractionRule::InteractionInput in;
    in.id = std::move(input);
    in.count = 1;
    in.consumed = consumed;
    made.inputs = {in};
    InteractionRule::InteractionOutput out;
    out.cardId = std::move(output);
    out.count = 1;
    made.outputs = {out};
    made.minSkill = 50;
    made.maxSkill = 60;
    made.skill = "cooking";
    return made;
  }
};

TEST_F(CraftActions, BelowTwoTimesCraftsOnceAndFromTwoAsABatch) {
  struct Case {
    std::int64_t times;
    std::int64_t made;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{-4, 1}, Case{int64Min, 1}, Case{2, 2}, Case{5, 5}}) {
    SCOPED_TRACE(c.times);
    for (const auto& slot : b().inventory()) b().world.destroyEntity(slot.entity);
    b().inventory().clear();
    ASSERT_EQ(b().addToInventory("raw_meat", 10, 0, false), 10);
    remote(PlayerAction::craft("sure", c.times));
    // Counts the meat used, not the meals made, because a bonus can add to the output. Five crafts
    // leave 10 - 5 = 5 pieces, while 0, 1 or a negative count uses one.
    EXPECT_EQ(packCount(b(), "raw_meat"), 10 - c.made);
  }
}

// ---- Hostile amounts ----

TEST_F(CraftActions, AHugeBatchStopsAtTheCap) {
  // The knife is not used up, so no shortage of ingredients can end the batch early; only the cap
  // can.
  carry("carving_knife");
  remote(PlayerAction::craft("whittle", int64Max));
  // One arrow an attempt, two on a bonus.
  EXPECT_GE(packCount(b(), "arrow"), GameBridge::maxCraftBatch);
  EXPECT_LE(packCount(b(), "arrow"), 2 * GameBridge::maxCraftBatch);
}

TEST_F(Actions, AbsurdAmountsAreRefusedWithoutOverflow) {
  b().openVendor("general", std::nullopt);
  const auto offers = b().activeVendorItems();
  ASSERT_FALSE(offers.empty());
  const std::string offer = offers.front().id;
  const EntityID meat = carry("raw_meat", 5);
  setGold(1000);
  b().hero->bankGold = 1000;
  // int64Max / 2 + 1 is 2^62. Multiplied by a price of just 2 it gives 2^63, one past int64Max, so
  // it catches a total computed before its range is checked.
  for (const std::int64_t amount : {std::int64_t{0}, std::int64_t{-1}, int64Min, int64Max, int64Max / 2 + 1}) {
    SCOPED_TRACE(amount);
    const NoChange unchanged(b());
    remote(PlayerAction::buy(offer, amount));
    remote(PlayerAction::depositGold(amount));
    remote(PlayerAction::withdrawGold(amount));
    // Huge amounts are left out here because dropping more than the stack holds is legal and drops
    // all of it; the lines after the loop test that.
    if (amount < 1) remote(PlayerAction::dropSome(meat, amount));
    unchanged.check();
    EXPECT_EQ(b().playerGold(), 1000);
    EXPECT_EQ(b().hero->bankGold, 1000);
    EXPECT_EQ(packCount(b(), "raw_meat"), 5);
  }
  // More than the stack drops the whole stack, and no more.
  remote(PlayerAction::dropSome(meat, int64Max));
  EXPECT_FALSE(packHolds(meat));
  // The same entity keeps its count of 5 and now has a Position, so the stack was moved to the
  // ground and not copied or split.
  EXPECT_EQ(b().stackCount(Entity{meat}), 5);
  EXPECT_EQ(b().world.getComponent<Position>(Entity{meat})->tile, heroTile(b()));
}

// Each case has two heroes, the host's own and a remote one. Only the remote hero's own menu state
// and warp source may decide, and the case with the local menu open shows that the host's screen
// does not count.
TEST(ActionWarp, ARemoteWarpIsObeyedOnlyFromItsHerosOpenWaystoneMenu) {
  struct Case {
    const char* name;
    bool menuOpen;
    WarpSource source;
    bool localMenuOpen;
    bool travels;
  };
  const Case cases[] = {
      {"from the hero's open waystone menu", true, WarpSource::waystone, false, true},
      {"with its menu closed", false, WarpSource::waystone, false, false},
      {"with its menu opened by a spell", true, WarpSource::spell, false, false},
      {"with its menu opened by a gate spell", true, WarpSource::gate, false, false},
      {"while only the host's own hero has the menu open", false, WarpSource::waystone, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    bridge->role = NetRole::host;
    const auto local = bridge->hero;
    const auto player = bridge->addHero("Wren", CharacterTemplate::warrior);
    local->pendingWarpMenu = c.localMenuOpen;
    local->warpSource = WarpSource::waystone;
    const TileCoord start = bridge->acting(player, [&] {
      const TileCoord at = openPatch(*bridge, {-300, 30}, 2);
      placeHero(*bridge, at);
      return at;
    });
    // Both waystones are known to the hero in every case, so a refusal comes from the menu and not
    // from a missing destination.
    player->attunedWaystones = {"ws_havenbrook", "ws_greyhollow"};
    player->pendingWarpMenu = c.menuOpen;
    player->warpSource = c.source;

    bridge->performForRemote(PlayerAction::warp("ws_greyhollow"), player);

    const TileCoord now = bridge->acting(player, [&] { return heroTile(*bridge); });
    EXPECT_EQ(now, (c.travels ? TileCoord{28, 3} : start));
    // Travelling closes the menu, while a refused warp leaves it as it was: a menu opened by a
    // spell is still open afterwards.
    EXPECT_EQ(player->pendingWarpMenu, c.menuOpen && !c.travels);
    EXPECT_EQ(local->pendingWarpMenu, c.localMenuOpen);
  }
}

// ---- A player's device ----

TEST_F(Actions, OnADeviceEveryRuleSendsItsActionAndChangesNothing) {
  const EntityID banked = bank("shortbow");
  ASSERT_GE(b().inventory().size(), 1u);
  const EntityID first = b().inventory().front().id;
  const std::int64_t last = static_cast<std::int64_t>(b().inventory().size()) - 1;
  const EntityID lastID = b().inventory().back().id;
  b().hero->dialogue = Dialogue{};
  CraftableRecipe recipe;
  recipe.id = "cook_meat";
  ShopItem offer;
  offer.id = "offer_7";
  InventorySlot unique;
  unique.entity = Entity{31};
  const auto destination = TravelTarget::waystone("ws_greyhollow");

  // The ids and the banked item above are prepared while the bridge is still a host; from here on
  // its rules only send.
  b().role = NetRole::client;
  std::vector<PlayerAction> sent;
  b().sendAction = [&](const PlayerAction& action) { sent.push_back(action); };

  using A = PlayerAction;
  struct Case {
    const char* name;
    std::function<void(GameBridge&)> call;
    std::optional<PlayerAction> expected;
  };
  // Pack and bank rules take a slot index, but the action carries the item's entity id, so index 0
  // expects `first`. Indexes are checked on the device; amounts are not, which is why withdrawing
  // -25 is still sent for the host to judge.
  const Case cases[] = {
      {"shoot", [](GameBridge& g) { g.shoot(Entity{77}); }, A::shoot(77)},
      {"bandage", [](GameBridge& g) { g.applyBandage(); }, A::bandage()},
      {"equip", [](GameBridge& g) { g.equip(0); }, A::equip(first)},
      {"equip the last slot", [&](GameBridge& g) { g.equip(last); }, A::equip(lastID)},
      {"equip past the pack", [&](GameBridge& g) { g.equip(last + 1); }, std::nullopt},
      {"equip before the pack", [](GameBridge& g) { g.equip(-1); }, std::nullopt},
      {"eat", [](GameBridge& g) { g.eat(0); }, A::eat(first)},
      {"eat past the pack", [](GameBridge& g) { g.eat(int64Max); }, std::nullopt},
      {"learn", [](GameBridge& g) { g.learnScroll(0); }, A::learn(first)},
      {"learn past the pack", [](GameBridge& g) { g.learnScroll(int64Min); }, std::nullopt},
      {"drop", [](GameBridge& g) { g.dropCard(0); }, A::drop(first)},
      {"drop past the pack", [](GameBridge& g) { g.dropCard(-1); }, std::nullopt},
      {"drop some", [](GameBridge& g) { g.dropPartial(0, 3); }, A::dropSome(first, 3)},
      {"drop some past the pack", [](GameBridge& g) { g.dropPartial(-1, 3); }, std::nullopt},
      {"salvage", [](GameBridge& g) { g.salvage(0); }, A::salvage(first)},
      {"salvage past the pack", [](GameBridge& g) { g.salvage(int64Max); }, std::nullopt},
      {"deposit", [](GameBridge& g) { g.depositItemToBank(0); }, A::deposit(first)},
      {"deposit past the pack", [](GameBridge& g) { g.depositItemToBank(-1); }, std::nullopt},
      {"sell", [](GameBridge& g) { g.sellInventoryItem(0, true); }, A::sell(first, true)},
      {"sell one", [](GameBridge& g) { g.sellInventoryItem(0, false); }, A::sell(first, false)},
      {"sell past the pack", [](GameBridge& g) { g.sellInventoryItem(-1, true); }, std::nullopt},
      {"unequip", [](GameBridge& g) { g.unequip(EquipSlot::weapon); }, A::unequip(EquipSlot::weapon)},
      {"sort", [](GameBridge& g) { g.setInventorySort(InventorySortMode::value); }, A::sortPack("value")},
      {"cast", [](GameBridge& g) { g.castSpell("heal"); }, A::castSpell("heal")},
      {"cast toward", [&](GameBridge& g) { g.castSpell("recall", destination); },
       A::castSpellAt("recall", destination)},
      {"craft", [&](GameBridge& g) { g.craft(recipe); }, A::craft("cook_meat", 1)},
      {"craft a batch", [&](GameBridge& g) { g.craftBatch(recipe, 5); }, A::craft("cook_meat", 5)},
      {"repair", [](GameBridge& g) { g.repairItem(Entity{55}, "iron_sword"); }, A::repair(55, "iron_sword")},
      {"reforge", [&](GameBridge& g) { g.reforgeUnique(unique); }, A::reforge(31)},
      {"buy", [&](GameBridge& g) { g.buyShopItem(offer, 4); }, A::buy("offer_7", 4)},
      {"withdraw", [](GameBridge& g) { g.withdrawItemFromBank(0); }, A::withdraw(banked)},
      {"withdraw past the bank", [](GameBridge& g) { g.withdrawItemFromBank(1); }, std::nullopt},
      {"withdraw before the bank", [](GameBridge& g) { g.withdrawItemFromBank(-1); }, std::nullopt},
      {"deposit gold", [](GameBridge& g) { g.depositGoldToBank(25); }, A::depositGold(25)},
      {"withdraw gold", [](GameBridge& g) { g.withdrawGoldFromBank(-25); }, A::withdrawGold(-25)},
      {"expand the bank", [](GameBridge& g) { g.buyBankExpansion(); }, A::expandBank()},
      {"warp", [](GameBridge& g) { g.warp("ws_greyhollow"); }, A::warp("ws_greyhollow")},
      {"accept a quest", [](GameBridge& g) { g.acceptQuest("q1"); }, A::acceptQuest("q1")},
      {"hand in a quest", [](GameBridge& g) { g.handInQuest("q1"); }, A::handInQuest("q1")},
      {"buy a contract", [](GameBridge& g) { g.buyBountyContract(); }, A::buyContract()},
      {"a step through perform",
       [](GameBridge& g) {
         g.perform(A::step({1, 1}));
       },
       A::step({1, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    const NoChange unchanged(b());
    c.call(b());
    unchanged.check();
    ASSERT_EQ(sent.size(), c.expected ? 1u : 0u);
    if (c.expected) {
      EXPECT_EQ(sent[0], *c.expected);
    }
  }

  // The answer to a dialogue goes to the host, and the device's own copy
  // closes at once.
  sent.clear();
  // Kept out of the table because it does change the device's hero: the dialogue closes locally
  // without waiting for the host.
  b().finishDialogue(true);
  EXPECT_EQ(sent, std::vector<PlayerAction>{A::finishDialogue(true)});
  EXPECT_FALSE(b().hero->dialogue.has_value());
  // A second tap finds nothing open and sends nothing: the host would carry
  // out whatever it offered next, unread.
  sent.clear();
  b().finishDialogue(false);
  EXPECT_TRUE(sent.empty());
}

TEST_F(Actions, OnADeviceWithoutASenderActionsAreLost) {
  b().role = NetRole::client;
  enterCave({0, 0});
  const NoChange unchanged(b());
  // sendAction was never set, so the action has nowhere to go. It must not fall back to running
  // locally, and perform still returns a plain none result.
  EXPECT_EQ(b().perform(PlayerAction::step({2, 0})), MoveResult::none());
  b().equip(0);
  b().depositGoldToBank(5);
  unchanged.check();
}

TEST_F(Actions, PackItemIDNamesOnlySlotsThatExist) {
  const auto& pack = b().inventory();
  ASSERT_GE(pack.size(), 1u);
  const auto size = static_cast<std::int64_t>(pack.size());
  EXPECT_EQ(b().packItemID(0), pack.front().id);
  EXPECT_EQ(b().packItemID(size - 1), pack.back().id);
  // The size itself is the first index past the end. The two extremes catch a conversion or sum
  // that would wrap an index back into range.
  for (const std::int64_t index : {size, std::int64_t{-1}, int64Max, int64Min}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(b().packItemID(index).has_value());
  }
}

TEST_F(Actions, BecomingAClientPutsItsHeroFirst) {
  const auto first = b().hero;
  const auto second = b().addHero("Wren", CharacterTemplate::warrior);
  const auto third = b().addHero("Ash", CharacterTemplate::warrior);
  ASSERT_TRUE(third->entity.has_value());

  // No hero has this id. The role still changes, but the order and the current hero stay as they
  // were.
  b().becomeClient(987654321);
  EXPECT_EQ(b().role, NetRole::client);
  EXPECT_EQ(b().heroes, (std::vector<std::shared_ptr<Hero>>{first, second, third}));
  EXPECT_EQ(b().hero, first);

  b().becomeClient(third->entity->id);
  // The chosen hero moves to the front and the others keep their order; a plain swap with the
  // first would have given third, second, first.
  EXPECT_EQ(b().heroes, (std::vector<std::shared_ptr<Hero>>{third, first, second}));
  EXPECT_EQ(b().hero, third);
}

}  // namespace
}  // namespace tolvex
