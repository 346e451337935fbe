// One message of every case, filled in so that every record inside holds
// values other than its defaults, for the JSON and codec round trips. The
// samples are built in message_samples.cpp: they instantiate the coding of
// whole saved worlds, which the files that use them need not compile again.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "game/core/game_save.h"
#include "net/protocol/net_message.h"

namespace tolvex::net::testing {

// A real saved world: the fixture of the saved-game tests.
GameSave sampleWorld();

// A delta with one thing set; designated initializers would have to name
// every member before it.
template <class Set>
WorldDelta deltaWith(Set set) {
  WorldDelta delta;
  set(delta);
  return delta;
}

WorldDelta sampleDelta();
HeroUpdate sampleHeroUpdate();
std::vector<std::pair<std::string, NetMessage>> sampleMessages();

// Messages hold saved games, which have no equality of their own; two
// messages are the same when they write the same document.
std::string documentOf(const NetMessage& message);

}  // namespace tolvex::net::testing
