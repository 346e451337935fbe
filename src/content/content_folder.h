// Where the content files live and how one of them is read.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvex {

// The content folder of this installation: a "resources" folder beside the
// executable or up to contentFolderSearchDepth folders above it (the build
// copies resources/ into the build folder), else the one beside the
// executable. The result may not exist; loading then finds no files.
std::filesystem::path defaultContentFolder();

// The location of the content file `name` (without extension) in `folder`.
std::filesystem::path contentFilePath(const std::filesystem::path& folder, std::string_view name);

// Thrown when a content file exists but cannot be read whole.
class ContentReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a whole content file. The size is checked against
// maxContentFileBytes before anything is allocated; a file that cannot be
// opened, is not a regular file or is too large throws ContentReadError with
// a sentence naming the file.
std::string readContentFile(const std::filesystem::path& path);

}  // namespace tolvex
