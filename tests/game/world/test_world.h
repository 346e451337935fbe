// A small world built in code for the tests of the places rules, so that
// every rule can be pinned without depending on how the shipped content is
// tuned.
#pragma once

#include <memory>
#include <string>

#include "content/content_manager.h"
#include "ecs/component_bootstrap.h"
#include "ecs/components/all.h"
#include "game/core/game_bridge.h"
#include "game/core/game_save.h"
#include "game/core/hero.h"
#include "game/core/journal_records.h"
#include "game/core/scene_events.h"

namespace tolvex::testworld {

// Going through the JSON decoder instead of setting fields by hand means the test cards depend on
// the card text format as well as on the struct.
inline CardDefinition card(const std::string& text) { return json::decodeText<CardDefinition>(text); }

// Loads the resources and creatures that layout() refers to by id, and a few more cards. Some
// cards form pairs that isolate one rule: iron and copper differ in min_skill (50 against 0) and
// in hidden, while wolf and dummy share level, health and attack and differ in their tag. Altering
// one card of a pair blurs what a comparison of the two can show.
inline void addCards(GameBridge& bridge) {
  const char* cards[] = {
      R"({"id":"villager","name":"Villager","description":"","type":"creature","tags":[],"emoji":"",
            "components":{"health":{"current":30,"max":30}}})",
      R"({"id":"waystone","name":"Waystone","description":"","type":"structure","tags":[],"emoji":"",
            "components":{"durability":{"current":999,"max":999}}})",
      R"({"id":"dungeon_entrance","name":"Entrance","description":"","type":"structure","tags":[],"emoji":""})",
      R"({"id":"oak","name":"Oak","description":"A tree.","type":"resource","tags":[],"emoji":"",
            "components":{"resource_node":{"skill":"lumberjacking","min_skill":0},
                          "durability":{"current":5,"max":5}}})",
      R"({"id":"iron","name":"Iron Vein","description":"Ore.","type":"resource","tags":[],"emoji":"",
            "components":{"resource_node":{"skill":"mining","min_skill":50,"hidden":true},
                          "durability":{"current":10,"max":10}}})",
      R"({"id":"copper","name":"Copper Vein","description":"Ore.","type":"resource","tags":[],"emoji":"",
            "components":{"resource_node":{"skill":"mining","min_skill":0},
                          "durability":{"current":10,"max":10}}})",
      R"({"id":"rat","name":"Rat","description":"","type":"creature","tags":["hostile"],"emoji":"",
            "components":{"creature_info":{"level":1},"health":{"current":25,"max":25},
                          "attack":{"min":4,"max":6},"tags":{"values":["hostile"]}}})",
      R"({"id":"wolf","name":"Wolf","description":"","type":"creature","tags":["hostile"],"emoji":"",
            "components":{"creature_info":{"level":3},"health":{"current":25,"max":25},
                          "attack":{"min":4,"max":6},"tags":{"values":["hostile"]}}})",
      R"({"id":"troll","name":"Troll","description":"","type":"creature","tags":["hostile"],"emoji":"",
            "components":{"creature_info":{"level":8},"health":{"current":80,"max":80},
                          "attack":{"min":9,"max":14},"tags":{"values":["hostile"]}}})",
      R"({"id":"dummy","name":"Dummy","description":"","type":"creature","tags":["training"],"emoji":"",
            "components":{"creature_info":{"level":3},"health":{"current":25,"max":25},
                          "attack":{"min":4,"max":6},"tags":{"values":["training"]}}})",
  };
  for (const char* text : cards) {
    auto definition = card(text);
    // Keyed by the card's own id, so of two texts with the same id just the later one would
    // remain.
    bridge.content.cards[definition.id] = definition;
  }
}

// Builds a grid of 7 by 5 chunks, with cx from -3 to 3 and cy from 2 in the first row down to -2
// in the last. The meadow fills cx -1 to 1 at cy 0 and -1, and forest surrounds it. Zone entries
// are chunk coordinates, while landmarks, dungeons and roads use tiles, eight to a chunk side.
inline WorldDefinition layout() {
  WorldDefinition world;
  world.seed = 987654321;
  world.chunkRows = {"fffffff", "fffffff", "ffmmmff", "ffmmmff", "fffffff"};
  ZoneDefinition meadow;
  meadow.id = "meadow";
  meadow.glyph = "m";
  meadow.name = "Havenbrook Meadows";
  meadow.biome = "grass";
  meadow.levelMin = 1;
  meadow.levelMax = 5;
  meadow.entry = {0, 0};
  meadow.resourceDensity = 0.4;
  meadow.spawnersPerChunk = 1.5;
  meadow.resources = {{"oak", 3}, {"copper", 1}, {"iron", 1}};
  meadow.creatures = {{"rat", 5}, {"wolf", 2}};
  // The copy carries over the density, spawners and resources set above, so editing those meadow
  // lines changes the forest too.
  ZoneDefinition forest = meadow;
  forest.id = "forest";
  forest.glyph = "f";
  forest.name = "Darkwood";
  forest.biome = "forest";
  forest.levelMin = 10;
  forest.levelMax = 20;
  forest.entry = {3, 2};
  forest.water = 0.2;
  forest.creatures = {{"wolf", 1}, {"troll", 1}};
  world.zones = {meadow, forest};
  LandmarkDefinition stone;
  stone.id = "ws_havenbrook";
  stone.kind = "waystone";
  stone.name = "Havenbrook Stone";
  stone.x = 5;
  stone.y = 3;
  LandmarkDefinition shrine = stone;
  shrine.id = "old_shrine";
  shrine.kind = "shrine";
  shrine.x = -9;
  shrine.y = 12;
  world.landmarks = {stone, shrine};
  DungeonDefinition cave;
  cave.id = "mossy_cave";
  cave.name = "Mossy Cave";
  cave.x = 12;
  cave.y = -4;
  cave.levelMin = 2;
  cave.levelMax = 6;
  cave.boss = "troll";
  cave.floors.resize(3);
  world.dungeons = {cave};
  // The road ends on the cave's own tile, so moving the cave means moving this point as well.
  world.roads = {{{0, 0}, {12, -4}}};
  return world;
}

inline std::unique_ptr<GameBridge> makeBridge(const WorldDefinition& world = layout()) {
  auto bridge = std::make_unique<GameBridge>(42, "Tester");
  ComponentBootstrap::registerAll(bridge->registry);
  addCards(*bridge);
  bridge->content.world = world;
  // The content and the map must be given the same definition; setting just one would leave the
  // bridge holding two different worlds.
  bridge->overworld.map = WorldMap(world);
  TradesDefinition::Richness normal;
  TradesDefinition::Richness rich;
  rich.id = "rich";
  rich.uses = 1.5;
  rich.names = {{"lumberjacking", "Ancient"}};
  bridge->content.trades.gathering.richness = {normal, rich};
  return bridge;
}

}  // namespace tolvex::testworld
