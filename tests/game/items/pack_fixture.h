// A shipped world whose hero carries and wears nothing and has a chosen
// strength, so that carry weight starts from a known capacity; and a few
// made-up cards for weights the shipped content does not have.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"
#include "game/items/inventory_slot.h"

namespace tolvex::testing {

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge = newWorld();
    GameBridge& b = *bridge;
    for (const auto& slot : b.hero->inventory) b.world.destroyEntity(slot.entity);
    b.hero->inventory.clear();
    for (const auto& [slot, item] : b.hero->equipped) b.world.destroyEntity(item.entity);
    b.hero->equipped.clear();
    b.hero->inventorySortMode = InventorySortMode::manual;
    setStrength(0);
  }

  GameBridge& b() { return *bridge; }

  // Capacity becomes 40 + 1.5 × str.
  void setStrength(std::int64_t str) {
    auto stats = b().world.getComponent<Stats>(heroEntity(b())).value_or(Stats{});
    stats.str = str;
    b().world.setComponent(stats, heroEntity(b()));
  }

  // A resource card with the given weight and value, stackable unless told.
  void addCard(const std::string& id, const std::string& name, double weight, std::int64_t value = 1,
               bool stackable = true) {
    CardDefinition card;
    card.id = id;
    card.name = name;
    card.type = CardType::resource;
    card.weight = weight;
    card.value = value;
    card.stackable = stackable;
    b().content.cards[id] = card;
  }

  // Items put in whatever they weigh; the new (or grown) slot's entity.
  Entity stow(const std::string& cardID, std::int64_t count, std::int64_t quality = 0) {
    EXPECT_EQ(b().stowInPack(cardID, count, quality), count) << cardID;
    for (const auto& slot : b().hero->inventory) {
      if (slot.cardID == cardID && slot.qualityTier == quality) return slot.entity;
    }
    ADD_FAILURE() << "No slot of " << cardID << " at quality " << quality << ".";
    return Entity{};
  }

  std::vector<std::int64_t> packCounts() const {
    std::vector<std::int64_t> counts;
    for (const auto& slot : bridge->hero->inventory) counts.push_back(slot.count);
    return counts;
  }

  std::vector<std::string> packNames() const {
    std::vector<std::string> names;
    for (const auto& slot : bridge->hero->inventory) names.push_back(slot.name);
    return names;
  }

  std::unique_ptr<GameBridge> bridge;
};

}  // namespace tolvex::testing
