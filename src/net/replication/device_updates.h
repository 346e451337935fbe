// A player's device brings its copy of the world up to date with what the
// host sends: the world's changes and its own hero's.
#pragma once

namespace tolvex {
class GameBridge;
}

namespace tolvex::net {

struct WorldDelta;
struct HeroUpdate;

// Applies one world delta. Never fails: a patch that does not decode leaves
// its entity as it was.
void applyWorldDelta(GameBridge& bridge, const WorldDelta& delta);
// Applies the player's own hero update to the bridge's current hero.
void applyHeroUpdate(GameBridge& bridge, const HeroUpdate& update);

}  // namespace tolvex::net
