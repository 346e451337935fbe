// The shipped content the benchmarks and the load tool run on.
#pragma once

#include <filesystem>

namespace tolvex::bench {

// Defined in a source file generated at configure time, so that the
// checkout's location reaches that one compile command and no other.
std::filesystem::path shippedContent();

}  // namespace tolvex::bench
