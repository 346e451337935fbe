// The state that the magic, travel and places rules keep on the rules object,
// apart from the heroes' own.
#pragma once

namespace tolvex {

struct MagicState {};

}  // namespace tolvex
