// One JSON sample per registered component, shared by the component tests
// and the save round trip, and a type-erased way to read and write any
// registered component. The tests go through the registry and the stores
// (instantiated once, in the library) instead of instantiating the coding of
// 53 types again in every test file.
//
//  - minimal: exactly the keys the record requires (nothing else), so that
//    leaving out any one of them must fail;
//  - written: what the record decoded from `minimal` writes back: defaults
//    filled in, absent optionals left out, keys sorted;
//  - full: every key, optionals present, as written back (sorted).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ecs/component_bootstrap.h"
#include "ecs/component_registry.h"
#include "ecs/world.h"
#include "json/json.h"

namespace tolvex::samples {

// What the library writes is compared with these texts byte for byte, so written and full must be
// in its exact form: no spaces, keys in order, and a decimal point on floating-point values even
// when whole (1.0, not 1). The views point into string literals, which live as long as the
// program, so a sample can be copied freely.
struct ComponentSample {
  // Must equal the componentKey of one registered type. The coverage test compares the two sets of
  // keys, so a misspelt, missing or repeated key fails there.
  std::string_view key;
  // Only parsed, not compared as text, so a value may be spelled in a way the library does not
  // write: the spawner's respawnAt of 0 comes back as 0.0. The tests remove each top-level key or
  // set it to null and expect a decode error, so a key with a default does not belong here.
  std::string_view minimal;
  // Has to be stable too: reading this text and writing it again must give the same text. For
  // tags, the values b, a, b become a, b and then stay so.
  std::string_view written;
  // Must come back unchanged, which a dropped optional would break. Each top-level value is also
  // swapped for one of another JSON kind, which decoding must refuse.
  std::string_view full;
};

// Rows are found by key, so their order does not matter, but a newly registered component needs a
// row. Some values show that decoding keeps what it reads instead of correcting it: health with
// current 25 above max 20, a unique_item roll with min 4 above max 2, a skill named not_a_skill.
// The spawner's currentEntityID of 18446744073709551615 is the largest unsigned 64-bit number,
// which a signed integer or a double could not hold exactly.
inline constexpr ComponentSample componentSamples[] = {
    {"position", R"({"tile":{"x":1,"y":-2}})", R"({"tile":{"x":1,"y":-2}})", R"({"tile":{"x":-9,"y":40}})"},
    {"name", R"({"value":"Wolf"})", R"({"value":"Wolf"})", R"({"value":"Grey Wolf"})"},
    {"description", R"({"value":"A wolf."})", R"({"value":"A wolf."})", R"({"value":"A hungry wolf."})"},
    {"tags", R"({"values":["b","a","b"]})", R"({"values":["a","b"]})", R"({"values":["hostile","training"]})"},
    {"sprite_info", R"({"cardType":"creature","emoji":"W"})", R"({"cardType":"creature","emoji":"W"})",
     R"({"artAsset":"wolf_art","cardType":"creature","emoji":"W"})"},
    {"card_identity", R"({"cardType":"resource","definitionID":"wood"})",
     R"({"cardType":"resource","definitionID":"wood"})", R"({"cardType":"event","definitionID":"storm"})"},
    {"draggable", R"({"enabled":false})", R"({"enabled":false})", R"({"enabled":true})"},
    {"stackable", R"({"maxStackSize":5})", R"({"maxStackSize":5})", R"({"maxStackSize":60})"},
    {"inventory", R"({"cardIDs":[],"maxSlots":3})", R"({"cardIDs":[],"maxSlots":3})",
     R"({"cardIDs":["b","a","b"],"maxSlots":10})"},
    {"player_controlled", R"({"placeholder":true})", R"({"placeholder":true})", R"({"placeholder":false})"},
    {"equippable", R"({"slot":"weapon"})",
     R"({"attack_max_bonus":0,"attack_min_bonus":0,"cloth_power":0.0,"defense_bonus":0,"inventory_bonus":0,)"
     R"("range":1,"skill_bonus":{},"slot":"weapon","stat_bonus":{},"strong_vs":[],"tool_tier":0,)"
     R"("weak_vs":[],"wear_current":0,"wear_max":0})",
     R"({"attack_max_bonus":4,"attack_min_bonus":2,"cloth_power":1.5,"cloth_set":"dusted_mage","defense_bonus":1,)"
     R"("inventory_bonus":3,"range":2,"skill_bonus":{"archery":2.5},"slot":"ring","stat_bonus":{"dex":2},)"
     R"("strong_vs":["undead"],"tool_tier":1,"weak_vs":["golem","beast"],"weapon_skill":"archery",)"
     R"("wear_current":7,"wear_max":40})"},
    {"ai", R"({})", R"({"aggro_range":4,"attack_interval":1.0,"chase_interval":0.8,"wander_interval":3.0})",
     R"({"aggro_range":0,"attack_interval":2.5,"chase_interval":0.5,"wander_interval":6.0})"},
    {"consumable", R"({})", R"({"damage_nearest":0,"heal":2,"restore_mana":0})",
     R"({"apply_status":"strength","apply_status_target":"frozen","damage_nearest":6,"heal":0,)"
     R"("remove_status":"poisoned","restore_mana":5})"},
    {"gold", R"({"amount":0})", R"({"amount":0})", R"({"amount":1250})"},
    {"gold_value", R"({"amount":3})", R"({"amount":3})", R"({"amount":25})"},
    {"health", R"({"current":5,"max":20})", R"({"current":5,"max":20})", R"({"current":25,"max":20})"},
    {"attack", R"({"max":3,"min":1})", R"({"crit_chance":0.0,"max":3,"min":1,"modifier":0})",
     R"({"crit_chance":0.05,"max":9,"min":4,"modifier":-2})"},
    {"defense", R"({"base":2})", R"({"base":2,"modifier":0,"reduction_percent":0.0})",
     R"({"base":3,"modifier":1,"reduction_percent":12.5})"},
    {"durability", R"({"current":3,"max":5})", R"({"armor":0,"current":3,"max":5})",
     R"({"armor":2,"current":1,"max":1})"},
    {"status_effects", R"({"active":[{"remaining_turns":3,"status_id":"poisoned"}]})",
     R"({"active":[{"remaining_turns":3,"stacks":1,"status_id":"poisoned"}]})",
     R"({"active":[{"remaining_turns":5,"stacks":2,"status_id":"poisoned"},)"
     R"({"remaining_turns":1,"stacks":1,"status_id":"blessed"}]})"},
    {"experience", R"({})", R"({"current":0,"level":1,"xp_multiplier":1.0})",
     R"({"current":150,"level":3,"xp_multiplier":1.5})"},
    {"mana", R"({})", R"({"current":10,"max":10})", R"({"current":3,"max":40})"},
    {"movement_speed", R"({})", R"({"multiplier":1.0})", R"({"multiplier":0.5})"},
    {"tile_info", R"({"biomeID":"cave_floor","explored":true})", R"({"biomeID":"cave_floor","explored":true})",
     R"({"biomeID":"plains","explored":false})"},
    {"chunk_info", R"({"coord":{"cx":-1,"cy":2},"generated":true})", R"({"coord":{"cx":-1,"cy":2},"generated":true})",
     R"({"coord":{"cx":4,"cy":-7},"generated":false})"},
    {"city_entrance", R"({"level":1})", R"({"level":1})", R"({"level":3})"},
    {"map_id", R"({"map":"cave"})", R"({"map":"cave"})", R"({"map":"city"})"},
    {"city_building", R"({"buildingName":"Bank","buildingType":"bank","emoji":"B"})",
     R"({"buildingName":"Bank","buildingType":"bank","emoji":"B"})",
     R"({"buildingName":"Quest Board","buildingType":"quest_board","emoji":"Q"})"},
    {"city_exit", R"({})", R"({})", R"({})"},
    {"cave_entrance", R"({})", R"({})", R"({})"},
    {"cave_exit", R"({})", R"({})", R"({})"},
    {"cave_treasure_room", R"({})", R"({})", R"({})"},
    {"cave_max_depth", R"({"maxDepth":3})", R"({"maxDepth":3})", R"({"maxDepth":7})"},
    {"cave_descent_passage", R"({})", R"({})", R"({})"},
    {"skills", R"({"values":{}})", R"({"values":{}})", R"({"values":{"mining":12.5,"not_a_skill":3.0,"tactics":0.0}})"},
    {"stats", R"({"dex":10,"int":11,"str":12})", R"({"dex":10,"int":11,"str":12})", R"({"dex":50,"int":70,"str":100})"},
    {"spellbook", R"({"known":[]})", R"({"known":[]})", R"({"known":["heal","gate","mark"]})"},
    {"resource_node", R"({"skill":"mining"})",
     R"({"hidden":false,"max_skill":40.0,"min_skill":0.0,"respawn":90.0,"richness":"normal","skill":"mining",)"
     R"("tool":""})",
     R"({"hidden":true,"max_skill":80.0,"min_skill":40.0,"respawn":120.0,"richness":"rich","skill":"lumberjacking",)"
     R"("tool":"axe"})"},
    {"creature_info", R"({})",
     R"({"archetype":"beast","boss":false,"champion":false,"gold_max":0,"gold_min":0,"legend":false,)"
     R"("legend_phase":0,"level":1,"poison_chance":0.0})",
     R"({"archetype":"undead","boss":true,"champion":false,"gold_max":90,"gold_min":30,"home_tile":{"x":5,"y":-3},)"
     R"("lair_id":"lair_bog","legend":true,"legend_phase":2,"level":12,"poison_chance":0.25,"spawner_id":77})"},
    {"spawner", R"({"candidates":["wolf"],"respawnAt":0,"weights":[1]})",
     R"({"candidates":["wolf"],"respawnAt":0.0,"weights":[1]})",
     R"({"candidates":["wolf","bear"],"currentEntityID":18446744073709551615,"respawnAt":61.5,"weights":[3,1]})"},
    {"landmark", R"({"kind":"waystone","landmarkID":"ws1"})", R"({"kind":"waystone","landmarkID":"ws1"})",
     R"({"kind":"trader","landmarkID":"stall_3","vendor":"general"})"},
    {"despawn_timer", R"({"expiresAt":12.5})", R"({"expiresAt":12.5})", R"({"expiresAt":3600.0})"},
    {"spell_scroll", R"({"spell":"heal"})", R"({"spell":"heal"})", R"({"spell":"gate"})"},
    {"treasure_chest", R"({"level":2})", R"({"level":2})", R"({"level":9})"},
    {"stack_count", R"({"count":4})", R"({"count":4})", R"({"count":60000})"},
    {"item_quality", R"({"tier":4})", R"({"tier":4})", R"({"crafter":"Ann","crafterTitle":"Grandmaster","tier":5})"},
    {"unique_item", R"({})", R"({"reforges":0,"rolls":[],"tier":1})",
     R"({"reforges":2,"rolls":[{"key":"stat.str","max":5,"min":1},{"key":"defense","max":2,"min":4}],"tier":3})"},
    {"rune_mark", R"({"map":"overworld","place":"Havenbrook","tile":{"x":0,"y":-1}})",
     R"({"map":"overworld","place":"Havenbrook","tile":{"x":0,"y":-1}})",
     R"({"map":"cave","place":"Deep Mine","tile":{"x":-4,"y":9}})"},
    {"gate_portal", R"({"closesAt":30.0,"destMap":"city","destName":"Town","destTile":{"x":1,"y":1}})",
     R"({"closesAt":30.0,"destMap":"city","destName":"Town","destTile":{"x":1,"y":1}})",
     R"({"closesAt":95.25,"destMap":"overworld","destName":"Deep Mine","destTile":{"x":-4,"y":9}})"},
    {"ghost", R"({"diedAt":4.5})", R"({"diedAt":4.5})", R"({"corpse":12,"diedAt":4.5})"},
    {"corpse", R"({"decaysAt":100.0,"equipped":{},"gold":0,"items":[],"owner":1,"ownerName":"Ann"})",
     R"({"decaysAt":100.0,"equipped":{},"gold":0,"items":[],"owner":1,"ownerName":"Ann"})",
     R"({"decaysAt":100.0,"equipped":{"head":9,"weapon":8},"gold":40,"items":[7,3,5],"owner":1,"ownerName":"Ann"})"},
    {"summoned", R"({"owner":1,"ownerName":"Ann","wild":false})", R"({"owner":1,"ownerName":"Ann","wild":false})",
     R"({"owner":2,"ownerName":"Bo","wild":true})"},
    {"action_timer", R"({"elapsed":0,"totalDuration":2})", R"({"elapsed":0.0,"totalDuration":2.0})",
     R"({"elapsed":0.5,"interactionRuleID":"smelt","sourceEntity":4,"totalDuration":2.0})"},
};

// Stands in for the C++ type: enough to add a component through the registry by key and to find
// its store in a world by type id.
struct RegisteredType {
  std::string_view key;
  // Picks the store that writeBack reads from. It must belong to the same type as key, or the
  // component would be added to one store and looked for in another; registeredTypes takes both
  // from one T.
  ComponentTypeID type;
  // True for types whose coding ignores the JSON value: the tests expect them to accept a number,
  // null or an array and to write {}. Other types must refuse an array.
  bool marker;
};

// The canonical list, in registration order.
inline std::vector<RegisteredType> registeredTypes() {
  std::vector<RegisteredType> out;
  // The RegisteredComponents value is passed only so that the lambda can deduce its type list. The
  // fold over the comma operator runs push_back from left to right, which keeps the vector in the
  // order of the list.
  [&]<class... T>(ComponentTypeList<T...>) {
    (out.push_back({T::componentKey, componentTypeID<T>(), json::Marker<T>}), ...);
  }(RegisteredComponents{});
  return out;
}

// Gives the first row with this key, or null if there is none, so the caller has to check before
// using it. The pointer refers to the constant table and stays valid for the whole program.
inline const ComponentSample* sampleFor(std::string_view key) {
  for (const auto& s : componentSamples) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

// Reads `value` as the component of `key` (throwing like the registry) and
// gives its one-component encoding: compact, keys sorted.
inline std::string writeBack(const ComponentRegistry& registry, const RegisteredType& type, const json::Value& value) {
  // A new world for each call keeps components from earlier calls out of the result, even when a
  // call throws halfway.
  World world(1);
  const Entity e = world.createEntity();
  registry.addComponent(std::string(type.key), value, e, world);
  const auto bytes = world.store(type.type)->encodeOne(e);
  // An empty string means that the store gave no encoding for the entity. It cannot be mistaken
  // for a marker, which writes {}. The text is copied because the bytes belong to this call.
  return bytes ? std::string(json::asText(*bytes)) : std::string();
}

}  // namespace tolvex::samples
