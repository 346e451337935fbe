// Limits of the content layer for the files it reads. Content files come with
// the application, but a world folder may be copied from anywhere, so every
// file is treated as untrusted input.
#pragma once

#include <cstdint>

namespace tolvex {

// The largest shipped content file (all the cards of one list) is well under
// one megabyte; sixteen times that leaves room for authored growth while a
// stray or hostile file can never make the host allocate without bound.
inline constexpr std::uintmax_t maxContentFileBytes = 16u * 1024u * 1024u;

// The default content folder is looked for beside the executable and in a few
// folders above it: test and benchmark programs sit in sub-folders of the
// build folder (build/<dir>/tests/content/), while the content is copied to
// build/<dir>/resources. Looking further up could pick an unrelated folder.
inline constexpr int contentFolderSearchDepth = 3;

}  // namespace tolvex
