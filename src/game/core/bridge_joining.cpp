// Heroes joining, leaving and returning: a hero belongs to the world for
// good, while its player comes and goes.
#include "game/core/game_bridge.h"
#include "game/core/hero.h"

namespace tolvex {

std::shared_ptr<Hero> GameBridge::heroForJoining(const std::string&, const std::string&, CharacterTemplate) {
  return hero;
}

void GameBridge::heroLeft(const std::shared_ptr<Hero>&, bool) {}

void GameBridge::heroReturned(const std::shared_ptr<Hero>&, bool) {}

std::vector<RosterEntry> GameBridge::roster() const { return {}; }

}  // namespace tolvex
