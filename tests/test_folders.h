// The folders the tests read from: the shipped content and the tests' own
// fixture files.
#pragma once

#include <filesystem>

namespace tolvex::test_folders {

// Both are defined in one source file generated at configure time: the
// checkout's location then reaches that file's compile command alone, and a
// clone in another folder still finds every other test file in the cache.
std::filesystem::path shippedContent();
std::filesystem::path fixtures();

}  // namespace tolvex::test_folders
