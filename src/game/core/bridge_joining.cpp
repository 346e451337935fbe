// Heroes joining, leaving and returning: a hero belongs to the world for
// good, while its player comes and goes. On the board its entity has a
// Position; away it has none and the hero remembers the tile it left from.
#include <memory>
#include <string>
#include <vector>

#include "ecs/components/all.h"
#include "game/core/chronicle_records.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/core/screen_closing.h"

namespace tolvex {
namespace {

// A hero restored from a save whose body no longer lived has nothing to put
// back on the board, and without a body every join would be refused: it gets
// a new character of its template on the overworld. Trained skills lived on
// the lost body and start again from the template; the pack, equipment and
// bank stay the hero's.
void giveFreshBody(GameBridge& bridge, const std::shared_ptr<Hero>& h) {
  const bool onOverworld = h->currentMap == MapID::Map::overworld;
  // An away tile left in a cave or the town is a coordinate of that map, not
  // of the overworld the new body stands on.
  const TileCoord at = onOverworld && h->awayTile ? *h->awayTile : h->overworldPlayerPosition;
  bridge.acting(h, [&] {
    bridge.spawnHeroCharacter(at);
    if (!h->entity) return;
    if (!onOverworld) {
      // The level the hero was on went with its old body; what is left of it
      // would stand in a cave nobody is in.
      bridge.clearCaveEntities();
      h->activeDungeonID.reset();
      h->currentMap = MapID::Map::overworld;
      h->pendingMapTransition = true;
    }
    h->overworldPlayerPosition = at;
    h->currentTarget.reset();
    h->awayTile.reset();
    bridge.chronicle(h->name + " has returned.", ChronicleEntry::Kind::arrival);
  });
  bridge.syncStats();
}

}  // namespace

std::shared_ptr<Hero> GameBridge::heroForJoining(const std::string& playerID, const std::string& name,
                                                 CharacterTemplate characterTemplate) {
  ++revision;
  for (const auto& h : heroes) {
    if (!h->playerID || *h->playerID != playerID) continue;
    // The player gets its own hero back as it was, whatever name or template
    // the request carries; one still on the board (its old connection not yet
    // gone) is left where it stands.
    if (!h->entity) {
      giveFreshBody(*this, h);
    } else {
      heroReturned(h);
    }
    return h;
  }
  auto added = addHero(name, characterTemplate);
  added->playerID = playerID;
  return added;
}

void GameBridge::heroLeft(const std::shared_ptr<Hero>& leaving, bool quietly) {
  if (!leaving || leaving->isAway() || !leaving->entity) return;
  ++revision;
  const Entity body = *leaving->entity;
  const Position* at = world.findComponent<Position>(body);
  leaving->awayTile = at ? at->tile : leaving->overworldPlayerPosition;
  // Removed rather than moved aside: replication sends the removal, so the
  // players see the hero vanish.
  world.removeComponent<Position>(body);
  leaving->currentTarget.reset();
  // Nobody is at the device to answer a popup, a shop or a dialogue while the
  // hero is away, and a spell must not land after its caster has gone.
  closeEveryScreen(*leaving, false);
  if (quietly) return;
  acting(leaving, [&] { chronicle(leaving->name + " has left for now.", ChronicleEntry::Kind::arrival); });
}

void GameBridge::heroReturned(const std::shared_ptr<Hero>& returning, bool quietly) {
  if (!returning || !returning->awayTile || !returning->entity) return;
  ++revision;
  // The tile is not checked: whatever stands there now, the hero left from it
  // and the rules let it step off again.
  world.setComponent(Position{*returning->awayTile}, *returning->entity);
  returning->awayTile.reset();
  restartCorpseClocks(*returning);
  if (quietly) return;
  acting(returning, [&] { chronicle(returning->name + " has returned.", ChronicleEntry::Kind::arrival); });
}

std::vector<RosterEntry> GameBridge::roster() const {
  std::vector<RosterEntry> entries;
  entries.reserve(heroes.size());
  for (const auto& h : heroes) {
    if (!h->entity) continue;
    entries.push_back(RosterEntry{h->entity->id, h->name, h->characterTemplate, h->currentMap});
  }
  return entries;
}

}  // namespace tolvex
