// Where the build put the tolvex-host program that the program tests run.
#pragma once

#include <filesystem>

namespace tolvex::test_folders {

// Defined in a file generated at configure time, for the same reason as the
// test folders (test_folders.h).
std::filesystem::path hostProgram();

}  // namespace tolvex::test_folders
