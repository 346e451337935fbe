// The saved form of a whole World: its id counter, living ids, random state,
// tick and one whole-store encoding per component key. It travels as the
// "world" member of every saved game.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/json.h"

namespace tolvex {

struct WorldSave {
  std::uint64_t nextEntityID = 0;
  std::vector<std::uint64_t> livingEntities;  // each once, ascending
  std::uint64_t rngState = 0;
  std::uint64_t tick = 0;
  // Component key to the whole-store JSON of that type; each travels as
  // Base64 text inside the outer document.
  std::map<std::string, json::Bytes> components;

  friend bool operator==(const WorldSave&, const WorldSave&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("nextEntityID", &WorldSave::nextEntityID),
                        json::field("livingEntities", &WorldSave::livingEntities),
                        json::field("rngState", &WorldSave::rngState), json::field("tick", &WorldSave::tick),
                        json::field("components", &WorldSave::components));
  }
};

// A saved world that decodes but cannot be opened as it stands (a component
// saved for an entity that is not alive, an id counter with no ids left).
class WorldRestoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tolvex
