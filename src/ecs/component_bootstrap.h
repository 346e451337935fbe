// The one place that ties the registered component types to their keys.
// Every start of a world's rules registers them all again; each registration
// replaces the earlier one under the same key, so the registry always ends
// up with the same 53.
#pragma once

#include <cstddef>
#include <tuple>

#include "ecs/components/all.h"

namespace tolvex {

class ComponentRegistry;

template <class... T>
struct ComponentTypeList {
  static constexpr std::size_t size = sizeof...(T);
  template <std::size_t I>
  using At = std::tuple_element_t<I, std::tuple<T...>>;
};

// In registration order: the canonical listing of the component keys.
// Contributors is left out on purpose: kill credit is never saved or sent.
using RegisteredComponents =
    ComponentTypeList<Position, Name, Description, Tags, SpriteInfo, CardIdentity, Draggable, Stackable, Inventory,
                      PlayerControlled, Equippable, CreatureAI, Consumable, Gold, GoldValue, Health, Attack, Defense,
                      Durability, StatusEffects, Experience, Mana, MovementSpeed, TileInfo, ChunkInfo, CityEntrance,
                      MapID, CityBuilding, CityExit, CaveEntrance, CaveExit, CaveTreasureRoom, CaveMaxDepth,
                      CaveDescentPassage, Skills, Stats, Spellbook, ResourceNode, CreatureInfo, Spawner, Landmark,
                      DespawnTimer, SpellScroll, TreasureChest, StackCount, ItemQuality, UniqueItem, RuneMark,
                      GatePortal, Ghost, Corpse, Summoned, ActionTimer>;

namespace ComponentBootstrap {

// Registers every type of RegisteredComponents under its componentKey and
// prints "[Bootstrap] Registered <n> component types", n being the number of
// keys the registry then holds.
void registerAll(ComponentRegistry& registry);
// The same on ComponentRegistry::shared().
void registerAll();

}  // namespace ComponentBootstrap

}  // namespace tolvex
