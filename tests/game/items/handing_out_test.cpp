/*
 * Checks what happens to items handed to the hero. A gift first fills the pack up to its weight
 * limit, and the rest falls on the hero's tile with a warning in the journal. A gift that needs
 * too many new entities is refused whole, and a hero without a place on the map keeps everything.
 * The last tests check dropping on a chosen tile directly, and the question of whether a tile is
 * free.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/items/pack_fixture.h"

namespace tolvex::testing {
namespace {

// Adds a place to stand to the pack tests: the hero is put at the centre of an opened patch, so
// that what falls has a known tile to land on.
class HandingOut : public PackTest {
 protected:
  void SetUp() override {
    PackTest::SetUp();
    at = openPatch(b(), {-300, 30}, 3);
    placeHero(b(), at);
  }

  // The loose items lying on a tile of a map.
  std::vector<Entity> lyingAt(MapID::Map map, TileCoord tile) {
    std::vector<Entity> found;
    for (const Entity entity : b().world.entitiesAt(map, tile)) {
      // Gifts fall on the hero's own tile, so the hero has to be left out by name or it could be
      // counted among the items.
      if (b().world.hasComponent<CardIdentity>(entity) && !b().isHero(entity)) found.push_back(entity);
    }
    return found;
  }

  TileCoord at;
};

TEST_F(HandingOut, WhatDoesNotFitFallsAtTheHerosFeet) {
  // The pack holds 40 and one ore weighs 1. With 36 stowed, 4 of the 10 fit and 6 fall.
  stow("iron_ore", 36);
  const auto lines = b().journal().size();
  b().giveOrDrop("iron_ore", 10, 0);

  EXPECT_EQ(packCount(b(), "iron_ore"), 40);
  const auto ground = lyingAt(MapID::Map::overworld, at);
  ASSERT_EQ(ground.size(), 1u);
  EXPECT_EQ(b().world.getComponent<CardIdentity>(ground[0])->definitionID, "iron_ore");
  EXPECT_EQ(b().world.getComponent<StackCount>(ground[0])->count, 6);
  EXPECT_EQ(b().world.getComponent<MapID>(ground[0])->map, MapID::Map::overworld);
  EXPECT_DOUBLE_EQ(b().world.getComponent<DespawnTimer>(ground[0])->expiresAt, b().gameTime + 240);

  ASSERT_EQ(b().journal().size(), lines + 1);
  EXPECT_EQ(b().journal().back().text, "Too heavy to carry. 6 Iron Ore fell to the ground.");
  EXPECT_EQ(b().journal().back().kind, JournalKind::warning);

  // All of it fitting: nothing falls and nothing is said.
  b().giveOrDrop("amber", 3, 0);
  EXPECT_EQ(packCount(b(), "amber"), 0);  // 40 carried: not even amber fits
  // Cutting the ore stack to 30 frees 10, so the same gift of amber that found no room before now
  // fits completely.
  b().setStack(0, 30);
  const auto quiet = b().journal().size();
  b().giveOrDrop("amber", 3, 0);
  EXPECT_EQ(packCount(b(), "amber"), 3);
  EXPECT_EQ(b().journal().size(), quiet);
}

TEST_F(HandingOut, TheFallenStackKeepsItsQuality) {
  // A full pack forces the whole gift to the ground, so the potions come as one new stack, which
  // has to carry tier 2 itself.
  stow("iron_ore", 40);
  b().giveOrDrop("heal_potion", 4, 2);
  const auto ground = lyingAt(MapID::Map::overworld, at);
  ASSERT_EQ(ground.size(), 1u);
  EXPECT_EQ(b().world.getComponent<StackCount>(ground[0])->count, 4);
  EXPECT_EQ(b().world.getComponent<ItemQuality>(ground[0])->tier, 2);
  EXPECT_EQ(b().journal().back().text, "Too heavy to carry. 4 Heal Potion fell to the ground.");
}

// One call makes a bounded number of item entities. A gift that would need
// more is refused whole; before, the pack and the ground each took what the
// bound allowed, the rest vanished and the line named the items as fallen.
TEST_F(HandingOut, AGiftArrivesWholeOrNotAtAll) {
  // Pebble and flint do not stack, so each piece needs its own entity; sand stacks. Pebble and
  // sand weigh nothing, which leaves the entity bound as their only limit, while flint meets the
  // weight limit as well.
  addCard("pebble", "Pebble", 0, 1, false);
  addCard("flint", "Flint", 1.0, 1, false);
  addCard("sand", "Sand", 0);
  const std::int64_t bound = GameBridge::maxNewItemEntities;
  struct Case {
    const char* name;
    const char* card;
    std::int64_t give;
    std::int64_t packed;
    std::int64_t fell;
  };
  // For the falling flint, 40 of bound - 10 fit by weight and bound - 50 land on the ground. The
  // sand beyond the bound is one grain more than the permitted number of full stacks can hold.
  for (const Case& c : {
           Case{"weightless, beyond the bound", "pebble", 5'000, 0, 0},
           Case{"weightless, at the bound", "pebble", bound, bound, 0},
           Case{"heavy, beyond the bound", "flint", bound + 1, 0, 0},
           Case{"heavy, most of it falling", "flint", bound - 10, 40, bound - 50},
           Case{"stacks, beyond the bound", "sand", bound * GameBridge::maxStack + 1, 0, 0},
           Case{"stacks, within it", "sand", 3 * GameBridge::maxStack + 5, 3 * GameBridge::maxStack + 5, 0},
           Case{"a card the content lacks", "no_such_card", 5, 0, 0},
       }) {
    SCOPED_TRACE(c.name);
    // Clearing the list alone would leave the item entities in the world, so they are destroyed
    // first.
    for (const auto& slot : b().hero->inventory) b().world.destroyEntity(slot.entity);
    b().hero->inventory.clear();
    for (const Entity e : lyingAt(MapID::Map::overworld, at)) b().world.destroyEntity(e);
    const auto lines = b().journal().size();

    b().giveOrDrop(c.card, c.give, 0);
    EXPECT_EQ(b().count(c.card), c.packed);
    std::int64_t fell = 0;
    for (const Entity e : lyingAt(MapID::Map::overworld, at)) fell += b().stackCount(e);
    EXPECT_EQ(fell, c.fell);
    if (c.fell > 0) {
      ASSERT_EQ(b().journal().size(), lines + 1);
      EXPECT_EQ(b().journal().back().text,
                "Too heavy to carry. " + std::to_string(c.fell) + " Flint fell to the ground.");
    } else {
      // A gift that fits and one that is refused look alike in the journal: neither adds a line.
      EXPECT_EQ(b().journal().size(), lines);
    }
  }
}

// A hero away from the board has nowhere to drop: it keeps the whole gift,
// whatever it weighs, and is told nothing.
TEST_F(HandingOut, AnAwayHeroKeepsEverything) {
  struct Case {
    const char* card;
    std::int64_t give;
    std::int64_t packSlots;
  };
  for (const Case& c : {Case{"iron_ore", 10, 1}, Case{"training_sword", 3, 4}}) {
    SCOPED_TRACE(c.card);
    for (const auto& slot : b().hero->inventory) b().world.destroyEntity(slot.entity);
    b().hero->inventory.clear();
    // The round before took the hero's Position away, so it is put back before the pack is filled.
    placeHero(b(), at);
    stow("iron_ore", 37);  // 3 free
    // Having no Position is what makes the hero count as away.
    b().world.removeComponent<Position>(heroEntity(b()));
    const auto lines = b().journal().size();

    b().giveOrDrop(c.card, c.give, 0);
    // The 37 stowed ore count towards the total only when the gift is ore. It then joins the same
    // stack, 47 in one slot, while three swords take a slot each beside the ore. The std::string
    // makes this a comparison of text and not of pointers.
    EXPECT_EQ(b().count(c.card), c.card == std::string("iron_ore") ? 37 + c.give : c.give);
    EXPECT_EQ(static_cast<std::int64_t>(b().hero->inventory.size()), c.packSlots);
    EXPECT_TRUE(b().isOverloaded());
    EXPECT_EQ(b().journal().size(), lines);
    EXPECT_TRUE(lyingAt(MapID::Map::overworld, at).empty());
  }
}

TEST_F(HandingOut, DropOnGround) {
  const TileCoord spot{at.x + 1, at.y};
  b().dropOnGround("training_sword", 3, 2, spot);
  const auto swords = lyingAt(MapID::Map::overworld, spot);
  ASSERT_EQ(swords.size(), 3u);
  for (const Entity sword : swords) {
    // Swords do not stack, so three of them are three entities without a StackCount, each with its
    // own tier and timer.
    EXPECT_FALSE(b().world.hasComponent<StackCount>(sword));
    EXPECT_EQ(b().world.getComponent<ItemQuality>(sword)->tier, 2);
    EXPECT_EQ(b().world.getComponent<MapID>(sword)->map, MapID::Map::overworld);
    EXPECT_DOUBLE_EQ(b().world.getComponent<DespawnTimer>(sword)->expiresAt, b().gameTime + 240);
  }
  // Only drops made in a cave are entered in this list; those on the overworld rely on their
  // timer.
  EXPECT_TRUE(b().hero->currentCaveEntities.empty());

  // No stack on the ground is larger than one in a pack may be.
  addCard("feather", "Feather", 0);
  const TileCoord heap{at.x + 2, at.y};
  // With at most 60'000 to a stack, 130'000 feathers make two full stacks and one of 10'000.
  b().dropOnGround("feather", 130'000, 0, heap);
  std::vector<std::int64_t> sizes;
  for (const Entity e : lyingAt(MapID::Map::overworld, heap)) sizes.push_back(b().stackCount(e));
  // Sorted because the check is about the sizes, not the order in which the tile lists its
  // entities.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::int64_t>{10'000, 60'000, 60'000}));

  const TileCoord none{at.x + 3, at.y};
  // An unknown card, a count of zero and a negative count each leave the tile empty.
  b().dropOnGround("no_such_card", 3, 0, none);
  b().dropOnGround("iron_ore", 0, 0, none);
  b().dropOnGround("iron_ore", -2, 0, none);
  EXPECT_TRUE(lyingAt(MapID::Map::overworld, none).empty());

  // In a cave what is dropped goes with the level.
  b().hero->currentMap = MapID::Map::cave;
  // The hero's current map decides where the drop lands. The stack must also be listed among the
  // entities of the current cave level.
  b().dropOnGround("iron_ore", 5, 0, {4, 4});
  const auto ore = lyingAt(MapID::Map::cave, {4, 4});
  ASSERT_EQ(ore.size(), 1u);
  EXPECT_EQ(b().stackCount(ore[0]), 5);
  EXPECT_EQ(b().hero->currentCaveEntities, ore);
}

TEST_F(HandingOut, IsTileFree) {
  std::optional<TileCoord> rough;
  // The terrain is searched for an impassable tile instead of naming one. The assertion after the
  // loops protects the later dereference of the result.
  for (std::int64_t x = at.x; x < at.x + 400 && !rough; ++x) {
    for (std::int64_t y = at.y - 20; y <= at.y + 20 && !rough; ++y) {
      if (!b().overworld.map.isPassable({x, y})) rough = TileCoord{x, y};
    }
  }
  ASSERT_TRUE(rough);
  const TileCoord rock{at.x + 1, at.y};
  const Entity stone = b().world.createEntity();
  b().world.setComponent(Position{rock}, stone);
  // A bare entity with only a place and Durability is enough to block a tile; it needs no card.
  b().world.setComponent(Durability{5, 5, 0}, stone);
  const TileCoord den{at.x - 1, at.y};
  creatureAt(b(), "brushwolf", den);
  const TileCoord calm{at.x, at.y + 1};
  const TileCoord open{at.x, at.y - 1};
  b().dropOnGround("iron_ore", 2, 0, open);  // loose items do not block

  struct Case {
    const char* name;
    MapID::Map map;
    TileCoord tile;
    bool free;
  };
  // The hero's own tile is made part of the cave floor, so its refusal below can only come from
  // the hero standing there.
  b().hero->caveFloorTiles = {TileCoord{10, 10}, at};
  for (const Case& c :
       {Case{"open ground", MapID::Map::overworld, calm, true}, Case{"loose items", MapID::Map::overworld, open, true},
        Case{"the hero's tile", MapID::Map::overworld, at, false},
        Case{"an obstacle", MapID::Map::overworld, rock, false},
        Case{"a hostile creature", MapID::Map::overworld, den, false},
        Case{"impassable terrain", MapID::Map::overworld, *rough, false},
        Case{"a cave floor", MapID::Map::cave, {10, 10}, true},
        Case{"off the cave floor", MapID::Map::cave, {11, 10}, false},
        Case{"the hero's tile in a cave", MapID::Map::cave, at, false},
        Case{"the town", MapID::Map::city, {3, 3}, true}}) {
    SCOPED_TRACE(c.name);
    b().hero->currentMap = c.map;
    EXPECT_EQ(b().isTileFree(c.tile), c.free);
  }

  // An away hero has no tile of its own to keep clear.
  b().hero->currentMap = MapID::Map::overworld;
  b().world.removeComponent<Position>(heroEntity(b()));
  // The same tile was refused in the table above while the hero stood on it, so the hero was the
  // only thing blocking it.
  EXPECT_TRUE(b().isTileFree(at));
}

}  // namespace
}  // namespace tolvex::testing
