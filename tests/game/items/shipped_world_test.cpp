// The item rules together in the shipped world, as a player meets them: a
// pickaxe from the general store and an iron vein in the hills, the town forge
// and anvil, a bottle fished out of a pond and the wreck it points at, the
// market and the bank, and a reopened save that keeps what the trade left.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/core/game_save.h"
#include "game/items/crafting_records.h"
#include "game/items/inventory_slot.h"
#include "game/items/vendor_records.h"
#include "game/world/world_map.h"

namespace tolvex {
namespace {

using namespace tolvex::testing;

std::vector<std::string> floats(const GameBridge& bridge) {
  std::vector<std::string> texts;
  for (const auto& event : bridge.pendingFloatingTexts) texts.push_back(event.text);
  return texts;
}

// Trained to the cap, a skill makes no gain draw, so that the rules' own
// draws can be lined up in advance.
void trainToCap(GameBridge& bridge, std::initializer_list<SkillID> skills) {
  auto held = bridge.world.getComponent<Skills>(heroEntity(bridge)).value_or(Skills{});
  for (const SkillID skill : skills) held.set(skill, 100);
  bridge.world.setComponent(held, heroEntity(bridge));
}

// A hero trained to the cap in some skills, with gold to spend, at the
// general store's counter.
void atTheStore(GameBridge& bridge, std::initializer_list<SkillID> skills) {
  trainToCap(bridge, skills);
  bridge.world.setComponent(Gold{500}, heroEntity(bridge));
  bridge.openVendor("general", std::nullopt);
}

// Buys one of a card from the open shop's own list and wears it.
void buyAndWear(GameBridge& bridge, const std::string& cardID, EquipSlot slot) {
  const auto offers = bridge.activeVendorItems();
  const auto offer = std::find_if(offers.begin(), offers.end(), [&](const ShopItem& o) { return o.cardID == cardID; });
  ASSERT_NE(offer, offers.end()) << cardID;
  const std::int64_t gold = bridge.playerGold();
  ASSERT_TRUE(bridge.buyShopItem(*offer, 1));
  EXPECT_EQ(bridge.playerGold(), gold - offer->buyPrice);
  bridge.equip(packIndex(bridge, cardID));
  ASSERT_TRUE(bridge.equipped().contains(slot));
  EXPECT_EQ(bridge.equipped().at(slot).cardID, cardID);
}

struct Vein {
  Entity node;
  TileCoord tile;
  TileCoord stand;
};

// The generated iron vein nearest the town with open ground beside it; all
// else around it is cleared away and the hero stands beside it.
Vein nearestIronVein(GameBridge& bridge) {
  bridge.generateChunksAround(TileCoord::origin(), 4);
  std::optional<Vein> best;
  bridge.world.each<ResourceNode, Position, CardIdentity>(
      [&](Entity node, const ResourceNode&, const Position& position, const CardIdentity& identity) {
        const MapID* on = bridge.world.findComponent<MapID>(node);
        if (identity.definitionID != "iron_vein" || (on != nullptr && on->map != MapID::Map::overworld)) return true;
        const TileCoord tile = position.tile;
        if (best && best->tile.distance(TileCoord::origin()) <= tile.distance(TileCoord::origin())) return true;
        for (const TileCoord stand : tile.neighbors()) {
          if (bridge.overworld.map.isPassable(stand) && !bridge.overworld.map.isRoad(stand) &&
              !bridge.findObstacle(stand, MapID::Map::overworld)) {
            best = Vein{node, tile, stand};
            break;
          }
        }
        return true;
      });
  if (!best) {
    ADD_FAILURE() << "No iron vein near the town.";
    return {};
  }
  std::vector<Entity> doomed;
  bridge.world.tileIndex().forEachNear(MapID::Map::overworld, best->tile, 8, [&](Entity entity, TileCoord) {
    if (!bridge.isHero(entity) && entity != best->node) doomed.push_back(entity);
  });
  for (const Entity entity : doomed) {
    if (bridge.world.isAlive(entity)) bridge.world.destroyEntity(entity);
  }
  placeHero(bridge, best->stand);
  return *best;
}

// Walks into the vein until it is worked out; every strike that lands puts
// ore in the pack and floats it over the vein.
void mineOut(GameBridge& bridge, const Vein& vein) {
  const std::string workedOut = "There is no metal here to mine. Give the rock time.";
  for (int swing = 0; swing < 200 && !bridge.isDepleted(vein.node); ++swing) {
    SCOPED_TRACE(swing);
    bridge.discardSceneEvents();
    const std::int64_t ore = packCount(bridge, "iron_ore");
    const MoveResult struck = bridge.movePlayerToward(vein.tile);
    ASSERT_TRUE(struck.isBumped());
    const std::int64_t gained = packCount(bridge, "iron_ore") - ore;
    if (gained == 0) {
      EXPECT_EQ(bridge.journal().back().text, "You loosen some rock but fail to find any useable ore.");
      continue;
    }
    EXPECT_GE(gained, 2);
    const std::string count = std::to_string(gained);
    const auto texts = floats(bridge);
    EXPECT_NE(std::find(texts.begin(), texts.end(), std::string("+").append(count).append(" Iron Ore")), texts.end());
    EXPECT_TRUE(journalHas(bridge, std::string("You put ").append(count).append(" Iron Ore in your backpack.")));
  }
  ASSERT_TRUE(bridge.isDepleted(vein.node));
  EXPECT_EQ(journalCount(bridge, workedOut), 1);
  EXPECT_EQ(heroTile(bridge), vein.stand);

  // Striking worked-out rock floats the news each time but logs it once.
  for (int again = 0; again < 2; ++again) {
    bridge.discardSceneEvents();
    EXPECT_TRUE(bridge.movePlayerToward(vein.tile).isNone());
    EXPECT_EQ(floats(bridge), std::vector<std::string>{"Mined out"});
  }
  EXPECT_EQ(journalCount(bridge, workedOut), 1);
}

std::optional<CraftableRecipe> recipeRow(const GameBridge& bridge, const std::string& id) {
  for (auto& row : bridge.allRecipes(std::nullopt)) {
    if (row.id == id) return row;
  }
  ADD_FAILURE() << "No recipe " << id << ".";
  return std::nullopt;
}

// One craft of a recipe whose success draw comes up, and whatever quality
// draws `then` asks for after it.
bool craftWith(GameBridge& bridge, const CraftableRecipe& row, const std::function<bool(SeededRNG&)>& then) {
  advanceUntil(bridge.world.rng, [&](SeededRNG& r) { return r.nextBool(row.successChance) && then(r); });
  return bridge.craft(row);
}

TEST(ItemsInTheShippedWorld, APickaxeFromTheStoreOreFromTheHillsAndWorkAtTheForge) {
  auto made = newWorld();
  GameBridge& bridge = *made;
  atTheStore(bridge, {SkillID::mining, SkillID::blacksmithing});
  buyAndWear(bridge, "stone_pickaxe", EquipSlot::pickaxe);

  const Vein vein = nearestIronVein(bridge);
  const auto resource = *bridge.world.getComponent<ResourceNode>(vein.node);
  const std::int64_t strikes = bridge.world.getComponent<Durability>(vein.node)->max;
  ASSERT_GE(strikes, 1);
  mineOut(bridge, vein);
  EXPECT_GE(packCount(bridge, "iron_ore"), 2 * strikes);

  // The vein regrows once its time has come, and not a moment before.
  ASSERT_EQ(bridge.items.nodeRespawns.size(), 1u);
  const NodeRespawn due = bridge.items.nodeRespawns.front();
  EXPECT_EQ(due.cardID, "iron_vein");
  EXPECT_EQ(due.tile, vein.tile);
  const double uses = bridge.gatherTuning().richnessGrade(resource.richness).uses;
  EXPECT_DOUBLE_EQ(due.at, bridge.gameTime + resource.respawn * std::max(uses, 1.0));
  bridge.gameTime = due.at - 1;
  bridge.regrowNodes({heroTile(bridge)});
  EXPECT_TRUE(bridge.isDepleted(vein.node));
  bridge.gameTime = due.at;
  bridge.regrowNodes({heroTile(bridge)});
  EXPECT_FALSE(bridge.isDepleted(vein.node));
  EXPECT_EQ(bridge.world.getComponent<Durability>(vein.node)->current, strikes);
  EXPECT_TRUE(bridge.items.nodeRespawns.empty());
  bridge.discardSceneEvents();
  EXPECT_TRUE(bridge.movePlayerToward(vein.tile).isBumped());

  // Coal from the smith, logs from a woodcutter, and into town.
  bridge.openVendor("smith", std::nullopt);
  const auto smithOffers = bridge.activeVendorItems();
  const auto coal =
      std::find_if(smithOffers.begin(), smithOffers.end(), [](const ShopItem& o) { return o.cardID == "coal"; });
  ASSERT_NE(coal, smithOffers.end());
  ASSERT_TRUE(bridge.buyShopItem(*coal, 3));
  bridge.giveOrDrop("pine_log", 3, 0);
  ASSERT_EQ(packCount(bridge, "pine_log"), 3);
  bridge.stowInPack("iron_ore", std::max<std::int64_t>(0, 6 - packCount(bridge, "iron_ore")), 0);

  // Away from the forge nothing can be smelted.
  auto smelt = recipeRow(bridge, "smelt_iron");
  ASSERT_TRUE(smelt);
  EXPECT_FALSE(smelt->nearStation);
  EXPECT_FALSE(bridge.craft(*smelt));
  EXPECT_EQ(packCount(bridge, "coal"), 3);

  bridge.hero->currentMap = MapID::Map::city;
  bridge.world.setComponent(Position{{GameBridge::blacksmithTile.x + 1, GameBridge::blacksmithTile.y}},
                            heroEntity(bridge));
  smelt = recipeRow(bridge, "smelt_iron");
  ASSERT_TRUE(smelt && smelt->canCraft());
  for (int ingot = 0; ingot < 3; ++ingot) {
    SCOPED_TRACE(ingot);
    const std::int64_t ore = packCount(bridge, "iron_ore");
    const std::int64_t coalLeft = packCount(bridge, "coal");
    ASSERT_TRUE(craftWith(bridge, *smelt, [](SeededRNG&) { return true; }));
    EXPECT_EQ(packCount(bridge, "iron_ore"), ore - 2);
    EXPECT_EQ(packCount(bridge, "coal"), coalLeft - 1);
  }
  ASSERT_GE(packCount(bridge, "iron_ingot"), 3);

  // A masterwork dagger at the anvil, and a plain one.
  const auto dagger = recipeRow(bridge, "smith_dagger");
  ASSERT_TRUE(dagger && dagger->canCraft());
  const double margin = bridge.skillValue(SkillID::blacksmithing) - dagger->minSkill;
  const double masterwork = bridge.craftTuning().masterworkChance(margin);
  const double exceptional = bridge.craftTuning().exceptionalChance(margin);
  ASSERT_GT(masterwork, 0);
  ASSERT_TRUE(craftWith(bridge, *dagger, [&](SeededRNG& r) { return r.nextBool(masterwork); }));
  EXPECT_TRUE(journalHas(
      bridge, "Everything you know goes into the work. You create a masterwork, and sign it: Masterwork Dagger!"));
  ASSERT_TRUE(bridge.hero->zoneBanner);
  EXPECT_EQ(bridge.hero->zoneBanner->title, "Masterwork!");
  ASSERT_TRUE(
      craftWith(bridge, *dagger, [&](SeededRNG& r) { return !r.nextBool(masterwork) && !r.nextBool(exceptional); }));
  EXPECT_TRUE(journalHas(bridge, "You create a Dagger."));
  std::optional<InventorySlot> fine;
  std::optional<InventorySlot> plain;
  for (const auto& slot : bridge.inventory()) {
    if (slot.cardID != "dagger") continue;
    (slot.qualityTier == 4 ? fine : plain) = slot;
  }
  ASSERT_TRUE(fine && plain);
  EXPECT_EQ(bridge.world.getComponent<ItemQuality>(fine->entity)->crafter, bridge.hero->name);

  // Worn down in use, then mended at the anvil for half the materials.
  bridge.equip(*bridge.inventoryIndex(fine->entity.id));
  for (int blow = 0; blow < 20; ++blow) bridge.wearItem(EquipSlot::weapon);
  const auto worn = *bridge.world.getComponent<Equippable>(fine->entity);
  EXPECT_EQ(worn.wearCurrent, worn.wearMax - 20);
  const std::int64_t ingots = packCount(bridge, "iron_ingot");
  const std::int64_t logs = packCount(bridge, "pine_log");
  ASSERT_TRUE(bridge.repairItem(fine->entity, "dagger"));
  EXPECT_EQ(bridge.journal().back().text, "You repair the Dagger.");
  EXPECT_EQ(bridge.world.getComponent<Equippable>(fine->entity)->wearCurrent, worn.wearMax);
  EXPECT_EQ(packCount(bridge, "iron_ingot"), ingots - 1);
  EXPECT_EQ(packCount(bridge, "pine_log"), logs - 1);

  // The plain dagger goes back to the anvil for an ingot.
  const auto yield = bridge.salvageYield(*plain);
  ASSERT_TRUE(yield);
  ASSERT_EQ(yield->size(), 1u);
  EXPECT_EQ(yield->front().cardID, "iron_ingot");
  const std::int64_t before = packCount(bridge, "iron_ingot");
  ASSERT_TRUE(bridge.salvage(*bridge.inventoryIndex(plain->entity.id)));
  EXPECT_EQ(packCount(bridge, "iron_ingot"), before + yield->front().count);
  EXPECT_EQ(packCount(bridge, "dagger"), 0);
  EXPECT_EQ(bridge.equipped().at(EquipSlot::weapon).entity, fine->entity);
  EXPECT_EQ(bridge.journal().back().text,
            "You break down the Dagger and recover " + std::to_string(yield->front().count) + " Iron Ingot.");
}

// A fishable pond tile near the town with walkable ground beside it.
std::pair<TileCoord, TileCoord> shoreNearTown(GameBridge& bridge) {
  const WorldMap& map = bridge.overworld.map;
  for (std::int64_t r = 4; r < 200; ++r) {
    for (const TileCoord tile : GameBridge::ringTiles(TileCoord::origin(), r)) {
      if (!bridge.isFishable(tile) || map.terrain(tile).biomeID != "water") continue;
      for (const TileCoord next : tile.neighbors()) {
        if (map.isPassable(next) && !map.isRoad(next)) return {tile, next};
      }
    }
  }
  ADD_FAILURE() << "No shore near the town.";
  return {};
}

// Stands the hero on open ground beside a water tile, nothing else near.
void standBeside(GameBridge& bridge, TileCoord water, TileCoord shore) {
  bridge.generateChunksAround(water, 1);
  clearAround(bridge, water, 8);
  placeHero(bridge, shore);
}

// The chance that a cast at a water tile lands something: the water's own
// band, the rod's tier, and the ceiling of every cast.
double castChance(const GameBridge& bridge, TileCoord at) {
  const auto* water = bridge.water(at);
  if (water == nullptr) {
    ADD_FAILURE() << "No fishable water at " << at.description() << ".";
    return 0;
  }
  const double skill = bridge.skillValue(SkillID::fishing);
  const Entity rod = bridge.equipped().at(EquipSlot::rod).entity;
  const double rodTier = static_cast<double>(bridge.world.getComponent<Equippable>(rod)->toolTier);
  return std::min(0.95, bridge.gatherSuccessChance(skill, water->minSkill, water->minSkill + 40) + 0.03 * rodTier);
}

TEST(ItemsInTheShippedWorld, ABottleAWreckTheMarketAndTheBankAndASaveThatKeepsThem) {
  auto made = newWorld();
  GameBridge& bridge = *made;
  atTheStore(bridge, {SkillID::fishing, SkillID::mining});
  buyAndWear(bridge, "fishing_pole", EquipSlot::rod);
  buyAndWear(bridge, "stone_pickaxe", EquipSlot::pickaxe);

  // Walking into the pond casts; this cast brings up a bottle.
  const auto [pond, shore] = shoreNearTown(bridge);
  standBeside(bridge, pond, shore);
  const auto& tuning = bridge.fishTuning();
  const double skill = bridge.skillValue(SkillID::fishing);
  ASSERT_GE(skill, tuning.bottleMinSkill);
  const double catchChance = castChance(bridge, pond);
  advanceUntil(bridge.world.rng, [&](SeededRNG& r) {
    return r.nextBool(catchChance) && !r.nextBool(tuning.serpentChance) &&
           r.nextBool(tuning.bottlePerSkill * skill + tuning.bottleChance);
  });
  bridge.discardSceneEvents();
  EXPECT_EQ(bridge.movePlayerToward(pond), MoveResult::cast(pond, true));
  EXPECT_EQ(heroTile(bridge), shore);
  EXPECT_EQ(packCount(bridge, tuning.bottle), 1);
  EXPECT_EQ(bridge.journal().back().text, "You pull up a bottle with a note sealed inside!");
  ASSERT_TRUE(bridge.hero->zoneBanner);
  EXPECT_EQ(bridge.hero->zoneBanner->title, "Message in a Bottle");
  const ChunkCoord chunk = pond.chunkCoord();
  const std::string bankKey = std::to_string(chunk.cx) + "," + std::to_string(chunk.cy);
  ASSERT_TRUE(bridge.items.trade.fishBanks.contains(bankKey));
  EXPECT_GE(bridge.items.trade.fishBanks.at(bankKey).left, tuning.bankMin - 1);

  // The note marks a wreck out on the water.
  bridge.readWreckNote(packIndex(bridge, tuning.bottle));
  EXPECT_EQ(packCount(bridge, tuning.bottle), 0);
  ASSERT_EQ(bridge.hero->merchant.wreckMarks.size(), 1u);
  const TileCoord wreck = bridge.hero->merchant.wreckMarks.front();
  EXPECT_TRUE(journalStartsWith(bridge, "The note reads: \"We went down " + std::to_string(shore.distance(wreck)) +
                                            " paces " + GameBridge::compass(shore, wreck) + " of here."));

  // Back in the hills, a vein worked out and not yet regrown.
  const Vein vein = nearestIronVein(bridge);
  mineOut(bridge, vein);
  ASSERT_EQ(bridge.items.nodeRespawns.size(), 1u);

  // The ore goes to the smith, whose demand falls with every sale.
  bridge.openVendor("smith", std::nullopt);
  const std::int64_t ore = packCount(bridge, "iron_ore");
  ASSERT_GE(ore, 2);
  const SaleQuote first = bridge.saleQuote(bridge.inventory()[packIndex(bridge, "iron_ore")], 1);
  const std::int64_t gold = bridge.playerGold();
  EXPECT_EQ(bridge.sellInventoryItem(packIndex(bridge, "iron_ore"), false), first.total);
  EXPECT_EQ(bridge.playerGold(), gold + first.total);
  const SaleQuote second = bridge.saleQuote(bridge.inventory()[packIndex(bridge, "iron_ore")], 1);
  EXPECT_LT(second.rate, first.rate);
  EXPECT_LT(second.demand, first.demand);
  const SaleQuote rest = bridge.saleQuote(bridge.inventory()[packIndex(bridge, "iron_ore")], ore - 1);
  EXPECT_EQ(bridge.sellInventoryItem(packIndex(bridge, "iron_ore"), true), rest.total);
  EXPECT_EQ(packCount(bridge, "iron_ore"), 0);
  ASSERT_TRUE(bridge.items.trade.ledger.contains("smith|iron_ore"));
  EXPECT_DOUBLE_EQ(bridge.items.trade.ledger.at("smith|iron_ore").volume, 2.0 * static_cast<double>(ore));

  // Gold and the pickaxe go into the bank.
  bridge.unequip(EquipSlot::pickaxe);
  const std::int64_t pickaxes = packCount(bridge, "stone_pickaxe");
  const std::int64_t purse = bridge.playerGold();
  ASSERT_TRUE(bridge.depositGoldToBank(100));
  EXPECT_EQ(bridge.playerGold(), purse - 100);
  EXPECT_EQ(bridge.hero->bankGold, 100);
  ASSERT_TRUE(bridge.depositItemToBank(packIndex(bridge, "stone_pickaxe")));
  EXPECT_EQ(packCount(bridge, "stone_pickaxe"), pickaxes - 1);
  ASSERT_EQ(bridge.hero->bankItems.size(), 1u);
  EXPECT_EQ(bridge.hero->bankItems.front().cardID, "stone_pickaxe");

  // Years of trade behind the hero: the merchants know it.
  bridge.addStanding(150);
  const std::int64_t standing = bridge.hero->merchant.standing;
  ASSERT_GT(standing, 0);

  // A reopened save keeps the fish banks, the ledger, the regrowth, the wreck
  // and the standing.
  {
    const GameSave save =
        decodeGameSave(bridge.writeSave(json::DateStyle::iso8601, maxSavedGameBytes), json::DateStyle::iso8601);
    GameBridge reopened(save);
    reopened.contentFolder = bridge.contentFolder;
    reopened.bootstrapForLoad(save);
    EXPECT_EQ(reopened.items.trade.fishBanks, bridge.items.trade.fishBanks);
    EXPECT_EQ(reopened.items.trade.ledger, bridge.items.trade.ledger);
    EXPECT_EQ(reopened.items.nodeRespawns, bridge.items.nodeRespawns);
    EXPECT_EQ(reopened.hero->merchant.wreckMarks, std::vector<TileCoord>{wreck});
    EXPECT_EQ(reopened.hero->merchant.standing, standing);
    EXPECT_EQ(reopened.hero->bankGold, 100);
    ASSERT_EQ(reopened.hero->bankItems.size(), 1u);
    EXPECT_EQ(reopened.hero->bankItems.front().cardID, "stone_pickaxe");
    EXPECT_TRUE(reopened.isDepleted(vein.node));
  }

  // Out at the wreck, a cast hauls its chest.
  std::optional<TileCoord> dock;
  bridge.generateChunksAround(wreck, 1);
  for (const TileCoord next : wreck.neighbors()) {
    if (bridge.overworld.map.isPassable(next)) dock = next;
  }
  ASSERT_TRUE(dock);
  ASSERT_TRUE(bridge.isFishable(wreck));
  standBeside(bridge, wreck, *dock);
  const double wreckChance = castChance(bridge, wreck);
  advanceUntil(bridge.world.rng,
               [&](SeededRNG& r) { return r.nextBool(wreckChance) && r.nextBool(tuning.haulChance); });
  const std::int64_t goldBefore = bridge.playerGold();
  const std::int64_t pearls = packCount(bridge, tuning.pearl);
  EXPECT_EQ(bridge.movePlayerToward(wreck), MoveResult::cast(wreck, true));
  EXPECT_TRUE(journalHas(bridge, "Your line goes taut. Hand over hand, you haul a sunken chest out of the water!"));
  EXPECT_TRUE(bridge.hero->merchant.wreckMarks.empty());
  EXPECT_EQ(bridge.hero->merchant.wrecksHauled, 1);
  EXPECT_GT(bridge.playerGold(), goldBefore);
  // The chest's hoards may hold pearls of their own besides the haul's.
  EXPECT_GE(packCount(bridge, tuning.pearl), pearls + tuning.haulPearls);
  ASSERT_TRUE(bridge.hero->zoneBanner);
  EXPECT_EQ(bridge.hero->zoneBanner->title, "Sunken Treasure");
}

}  // namespace
}  // namespace tolvex
