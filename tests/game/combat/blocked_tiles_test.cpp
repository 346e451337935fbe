// The blocked tiles kept from pass to pass, and a creature pass that leaves
// out the creatures far from every hero before it sorts and passes over
// those with nothing to do, must decide every creature's turn exactly as sets
// walked afresh whenever they are due and a full turn for every creature:
// the same recorded play through both ends in byte-identical saved worlds,
// with pets about and without.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "combat_fixture.h"
#include "game/actions/player_action.h"

namespace tolvex::testing {
namespace {

constexpr int frames = 2000;
constexpr int heroCount = 4;
constexpr int actionEvery = 5;

struct RecordedAction {
  int frame = 0;
  std::size_t hero = 0;
  PlayerAction action;
};

struct Play {
  GameSave save;
  std::vector<RecordedAction> actions;
  std::size_t creatureMoves = 0;
  std::size_t blows = 0;
  std::size_t creaturesGone = 0;
};

std::vector<std::string> cardsWhere(const GameBridge& bridge, const auto& accept) {
  std::vector<std::string> ids;
  for (const auto& [id, card] : bridge.content.cards) {
    if (accept(card) && id != "villager") ids.push_back(id);
  }
  return ids;
}

// The heroes stand whatever the creatures do, so that the fight goes on.
void healHeroes(GameBridge& bridge) {
  for (const auto& h : bridge.heroes) {
    auto health = bridge.world.getComponent<Health>(*h->entity);
    if (health && health->current < health->max) {
      health->current = health->max;
      bridge.world.setComponent(*health, *h->entity);
    }
  }
}

// A fixed scatter of tiles within `reach` on each axis of the centre.
TileCoord scattered(TileCoord centre, std::size_t i, std::int64_t reach) {
  const auto n = static_cast<std::int64_t>(i * 2654435761u % 100000);
  return {centre.x + n % (2 * reach + 1) - reach, centre.y + (n / (2 * reach + 1)) % (2 * reach + 1) - reach};
}

// Four heroes among two dozen hostile creatures (half of
// them with a home to wander round and be drawn from) and two dozen wanderers farther out, two pets that fight
// them (when asked for), and obstacles and loose things in between.
std::unique_ptr<GameBridge> battlefield(bool pets) {
  auto bridge = newWorld(CharacterTemplate::warrior, 31);
  for (int i = 1; i < heroCount; ++i) bridge->addHero("Hero " + std::to_string(i), CharacterTemplate::warrior);
  const TileCoord centre = openPatch(*bridge, {12, 6}, 6);
  const TileCoord corners[heroCount] = {{-5, -5}, {5, -5}, {-5, 5}, {5, 5}};
  for (int i = 0; i < heroCount; ++i) {
    const auto& h = bridge->heroes[static_cast<std::size_t>(i)];
    bridge->acting(h, [&] { placeHero(*bridge, {centre.x + corners[i].x, centre.y + corners[i].y}); });
  }

  const auto hostile = cardsWhere(*bridge, [](const CardDefinition& card) {
    return card.type == CardType::creature && std::ranges::count(card.tags, "hostile") > 0;
  });
  for (std::size_t i = 0; i < 24; ++i) {
    const TileCoord tile = scattered(centre, i, 9);
    creatureAt(*bridge, hostile[i % hostile.size()], tile, i % 2 == 0 ? std::optional(tile) : std::nullopt);
  }
  // Farther out, among what the world generated, wanderers round their homes.
  for (std::size_t i = 0; i < 24; ++i) {
    const TileCoord tile = scattered(centre, i + 50, 16);
    creatureAt(*bridge, hostile[i % hostile.size()], tile, tile);
  }
  for (std::size_t i = 0; pets && i < 2; ++i) {
    const auto& owner = bridge->heroes[i];
    const Entity pet = creatureAt(*bridge, hostile[i], {centre.x + corners[i].x + 1, centre.y + corners[i].y});
    bridge->world.setComponent(Summoned{owner->entity->id, owner->name, false}, pet);
  }
  const auto things = cardsWhere(*bridge, [](const CardDefinition& card) { return card.type != CardType::creature; });
  for (std::size_t i = 0; i < 30; ++i) {
    bridge->content.spawnCard(things[i % things.size()], scattered(centre, i + 100, 10), bridge->world,
                              bridge->registry);
  }
  return bridge;
}

// Each hero in turn walks at the nearest creature within 10 tiles (and
// strikes it once beside it), or else back toward the middle of the field.
PlayerAction chooseAction(const GameBridge& bridge, const Hero& h) {
  const TileCoord at = bridge.world.getComponent<Position>(*h.entity)->tile;
  std::optional<TileCoord> nearest;
  std::int64_t best = 10;
  bridge.world.eachSorted<CreatureAI, Position>([&](Entity entity, const CreatureAI&, const Position& position) {
    if (bridge.world.hasComponent<Summoned>(entity) || at.manhattan(position.tile) > best) return;
    best = at.manhattan(position.tile);
    nearest = position.tile;
  });
  return PlayerAction::step(nearest.value_or(TileCoord{at.x > 0 ? at.x - 3 : at.x + 3, at.y}));
}

// Plays the recorded actions, or, without a record, chooses and records them.
Play play(bool pets, bool rebuildEveryTime, const std::vector<RecordedAction>* record) {
  auto bridge = battlefield(pets);
  bridge->combat.blockedTiles.rebuildEveryTime = rebuildEveryTime;
  std::set<Entity> creaturesAtStart;
  bridge->world.eachSorted<CreatureAI>([&](Entity entity, const CreatureAI&) { creaturesAtStart.insert(entity); });
  bridge->discardSceneEvents();

  Play out;
  std::size_t next = 0;
  for (int frame = 0; frame < frames; ++frame) {
    if (record != nullptr) {
      for (; next < record->size() && (*record)[next].frame == frame; ++next) {
        const RecordedAction& recorded = (*record)[next];
        bridge->acting(bridge->heroes[recorded.hero], [&] { bridge->perform(recorded.action); });
      }
    } else if (frame % actionEvery == 0) {
      for (std::size_t i = 0; i < bridge->heroes.size(); ++i) {
        const auto& h = bridge->heroes[i];
        RecordedAction chosen{frame, i, chooseAction(*bridge, *h)};
        bridge->acting(h, [&] { bridge->perform(chosen.action); });
        out.actions.push_back(std::move(chosen));
      }
    }
    healHeroes(*bridge);
    bridge->update(1.0 / 30);
    out.creatureMoves += bridge->creatureMovements.size();
    out.blows += bridge->pendingCreatureAttacks.size();
    bridge->discardSceneEvents();
  }
  EXPECT_EQ(bridge->world.tick, static_cast<std::uint64_t>(frames)) << "The world stood still during the play.";
  for (const Entity entity : creaturesAtStart) {
    if (!bridge->world.isAlive(entity)) ++out.creaturesGone;
  }
  out.save = bridge->createSave();
  return out;
}

TEST(BlockedTiles, KeptSetsPlayExactlyAsSetsWalkedAfresh) {
  for (const bool pets : {true, false}) {
    SCOPED_TRACE(pets ? "with pets" : "without pets");
    const Play reference = play(pets, true, nullptr);
    Play kept = play(pets, false, &reference.actions);

    // The play is worth comparing: creatures chased and wandered, struck the
    // heroes and died.
    EXPECT_GT(reference.creatureMoves, 300u);
    EXPECT_GT(reference.blows, 300u);
    EXPECT_GT(reference.creaturesGone, 5u);
    EXPECT_EQ(kept.creatureMoves, reference.creatureMoves);
    EXPECT_EQ(kept.blows, reference.blows);

    // Each world has its own id and clock readings; the play is the rest.
    kept.save.metadata.id = reference.save.metadata.id;
    kept.save.metadata.createdAt = reference.save.metadata.createdAt;
    kept.save.metadata.lastSavedAt = reference.save.metadata.lastSavedAt;
    const json::Bytes expected = encodeGameSave(reference.save, json::DateStyle::iso8601);
    const json::Bytes actual = encodeGameSave(kept.save, json::DateStyle::iso8601);
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected) << "The saved worlds differ.";
  }
}

}  // namespace
}  // namespace tolvex::testing
