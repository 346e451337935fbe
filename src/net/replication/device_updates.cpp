#include "net/replication/device_updates.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ecs/component_registry.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/items/inventory_slot.h"
#include "net/protocol/hero_screens.h"
#include "net/protocol/net_message.h"
#include "net/protocol/world_delta.h"

namespace tolvex::net {

namespace {

// The heroes a device will know of. A world's heroes are the players who
// ever joined it, a few dozen at most; a roster past this comes from a broken
// or hostile host, and each hero it made would be kept for the whole session.
constexpr std::size_t maxKnownHeroes = 4096;

void queueEvent(GameBridge& bridge, const SceneEvent& event) {
  std::visit(
      [&](const auto& c) {
        using Case = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<Case, SceneEvent::Attack>) {
          bridge.pendingCreatureAttacks.push_back(c.event);
        } else if constexpr (std::is_same_v<Case, SceneEvent::Move>) {
          bridge.creatureMovements.push_back(c.event);
        } else if constexpr (std::is_same_v<Case, SceneEvent::Heal>) {
          bridge.pendingHealEvents.push_back(c.event);
        } else if constexpr (std::is_same_v<Case, SceneEvent::Spell>) {
          bridge.pendingSpellCasts.push_back(c.event);
        } else if constexpr (std::is_same_v<Case, SceneEvent::Projectile>) {
          bridge.pendingProjectiles.push_back(c.event);
        } else if constexpr (std::is_same_v<Case, SceneEvent::FloatingText>) {
          bridge.pendingFloatingTexts.push_back(c.event);
        } else {
          static_assert(std::is_same_v<Case, SceneEvent::HeroAction>);
          bridge.pendingHeroActions.push_back(c.event);
        }
      },
      event.value);
}

void applyPatch(GameBridge& bridge, const WorldDelta::Patch& patch) {
  const Entity entity{patch.entity};
  if (!bridge.world.isAlive(entity)) bridge.world.adoptEntity(entity);
  try {
    if (patch.data) {
      bridge.registry.addComponent(patch.key, *patch.data, entity, bridge.world);
    } else {
      bridge.registry.removeComponent(patch.key, entity, bridge.world);
    }
  } catch (const std::exception&) {
    // The host's JSON for a component this device cannot read: the entity
    // keeps what it had until a later patch it can read.
  }
  bridge.dirtyEntities.insert(entity);
}

// A hero's pack, bank and worn items are lists of slots that copy their
// item's count, name and quality. The host sends the hero's save only when
// the list of item ids changes, so a stack that shrank or grew reaches the
// device as a patch of its item alone: the slots of patched items are made
// again from the world.
void refreshSlots(GameBridge& bridge) {
  const auto fresh = [&](const InventorySlot& slot) -> std::optional<InventorySlot> {
    if (!bridge.dirtyEntities.contains(slot.entity)) return std::nullopt;
    return bridge.makeSlot(slot.id);
  };
  const auto refresh = [&](InventorySlot& slot) {
    if (auto made = fresh(slot)) slot = std::move(*made);
  };
  for (const auto& h : bridge.heroes) {
    for (InventorySlot& slot : h->inventory) refresh(slot);
    for (InventorySlot& slot : h->bankItems) refresh(slot);
    // Only a piece that changed counts as a change of the equipment.
    for (const auto& [equipSlot, slot] : h->equipped) {
      if (auto made = fresh(slot)) h->equipped[equipSlot] = std::move(*made);
    }
  }
}

void applyRoster(GameBridge& bridge, const std::vector<RosterEntry>& roster) {
  std::vector<std::shared_ptr<Hero>> added;
  for (const RosterEntry& entry : roster) {
    const Entity entity{entry.entity};
    if (const auto known = bridge.heroOwning(entity)) {
      // The device's own hero moves between maps by its own hero update,
      // which also starts the map transition; the roster must not beat it.
      if (known != bridge.hero) known->currentMap = entry.map;
      continue;
    }
    const auto listed = std::find_if(added.begin(), added.end(), [&](const auto& h) { return h->entity == entity; });
    if (listed != added.end()) {
      (*listed)->currentMap = entry.map;
      continue;
    }
    if (bridge.heroes.size() + added.size() >= maxKnownHeroes) continue;
    auto h = std::make_shared<Hero>(entry.name, entry.characterTemplate);
    h->entity = entity;
    h->currentMap = entry.map;
    added.push_back(std::move(h));
  }
  if (added.empty()) return;
  std::vector<std::shared_ptr<Hero>> heroes = bridge.heroes;
  heroes.insert(heroes.end(), added.begin(), added.end());
  bridge.setHeroes(std::move(heroes));
}

}  // namespace

void applyWorldDelta(GameBridge& bridge, const WorldDelta& delta) {
  bridge.gameTime = delta.gameTime;
  bridge.world.adoptEntityCounter(delta.nextEntityID);
  for (const EntityID id : delta.created) bridge.world.adoptEntity(Entity{id});

  for (const WorldDelta::Patch& patch : delta.patches) applyPatch(bridge, patch);
  if (!delta.patches.empty()) refreshSlots(bridge);

  for (const EntityID id : delta.destroyed) {
    const Entity entity{id};
    if (!bridge.world.isAlive(entity)) continue;
    if (bridge.currentTarget() == entity) bridge.currentTarget().reset();
    bridge.world.destroyEntity(entity);
    bridge.recentPickups.push_back(entity);
    bridge.dirtyEntities.erase(entity);
  }

  for (const SceneEvent& event : delta.events) queueEvent(bridge, event);

  if (delta.roster) applyRoster(bridge, *delta.roster);

  // The welcome's saved world already holds every line up to the moment the
  // player joined, and the first delta after it can carry the newest of them
  // again (the joining hero's own arrival line): each line is shown once.
  std::int64_t newest = bridge.chronicle().empty() ? 0 : bridge.chronicle().back().id;
  for (const ChronicleEntry& entry : delta.chronicle) {
    if (entry.id <= newest) continue;
    newest = entry.id;
    bridge.appendChronicle(entry);
  }

  bridge.overworld.generatedChunks.insert(delta.newChunks.begin(), delta.newChunks.end());
  if (delta.storyWorld) bridge.quests.storyWorld = *delta.storyWorld;
  bridge.magic.cityGenerated = delta.cityGenerated;
}

void applyHeroUpdate(GameBridge& bridge, const HeroUpdate& update) {
  Hero& hero = *bridge.hero;
  if (update.save) {
    const MapID::Map mapBefore = hero.currentMap;
    bridge.restoreHero(*update.save);
    if (hero.currentMap != mapBefore) hero.pendingMapTransition = true;
  }
  if (update.screens && update.screens->deathPopup && !hero.pendingDeathPopup) hero.playerJustDied = true;
  for (const JournalEntry& entry : update.journal) hero.log(entry.text, entry.kind, entry.time);
  if (update.banner) hero.zoneBanner = *update.banner;
  if (update.caption) hero.caption = *update.caption;
  if (update.screens) update.screens->apply(hero);
}

}  // namespace tolvex::net
