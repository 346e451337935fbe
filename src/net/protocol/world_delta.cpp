/*
 * Judges emptiness by the lists and optionals alone; a present but empty roster counts.
 */
#include "net/protocol/world_delta.h"

namespace tolvex::net {

bool WorldDelta::isEmpty() const {
  return created.empty() && destroyed.empty() && patches.empty() && events.empty() && chronicle.empty() &&
         newChunks.empty() && !roster && !storyWorld;
}

}  // namespace tolvex::net
