// Direct connections through the router: set up in the background while a
// world is hosted with them on. Until the router port mapping exists, the
// set-up reports them as closed.
#include "hosting/world_host.h"

namespace tolvex::hosting {

void WorldHost::openDirect() {
  if (!isHosting()) return;
  publish(direct_, DirectState::closed("Direct connections aren't available in this version of Tolvex Host."),
          "direct");
}

void WorldHost::closeDirect() { publish(direct_, DirectState::off(), "direct"); }

}  // namespace tolvex::hosting
