// The process's limit on open descriptors. Every connection, listener and
// file the host opens takes one, and the usual soft limit of 1,024 is far
// below what the system allows: the host raises it at start, so that its
// connection cap (maxSocketConnections) is what limits connections rather
// than a save that cannot open its file.
#pragma once

#include <optional>
#include <string>

namespace tolvex::net {

// Raises the soft limit toward the hard one. A sentence for the log when the
// limit stays below what the connection cap and its reserve want; nothing
// when it is enough.
std::optional<std::string> raiseDescriptorLimit();

}  // namespace tolvex::net
