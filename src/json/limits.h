// Limits of the JSON layer for input that comes from files and the network.
#pragma once

#include <cstddef>

namespace tolvex::json {

// The parser recurses once per nesting level; hostile input with a million
// opening brackets must not exhaust the stack. Real documents (saved games,
// content, messages) nest fewer than 16 levels.
inline constexpr std::size_t maxNestingDepth = 256;

// A parsed tree costs tens of bytes per value (a node, and for every array
// and object a container and its allocation) where the text may spend three
// ("[],"), so a document that is small enough to arrive could still make a
// tree of many gigabytes. Documents are read without a tree wherever they
// can be; the tree is the fallback for text not in our writer's form, and
// real documents that take it (content files, messages, saves of other
// writers) hold far fewer values than this. The cap keeps the worst tree near
// a gigabyte.
inline constexpr std::size_t maxTreeValues = std::size_t{16} * 1024 * 1024;

}  // namespace tolvex::json
