#include "content/content_folder.h"

#include <fstream>
#include <system_error>

#include "content/limits.h"

namespace tolvex {
namespace {

std::filesystem::path executableFolder() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return {};
  return exe.parent_path();
}

bool isFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

// No path of the source tree is compiled in: the compiler cache serves
// checkouts in other folders the same objects.
std::filesystem::path defaultContentFolder() {
  const auto beside = executableFolder();
  auto folder = beside;
  for (int level = 0; !folder.empty() && level <= contentFolderSearchDepth; ++level) {
    const auto candidate = folder / "resources";
    if (isFolder(candidate)) return candidate;
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return beside / "resources";
}

std::filesystem::path contentFilePath(const std::filesystem::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".json");
}

std::string readContentFile(const std::filesystem::path& path) {
  // Built piecewise: GCC 12 reports a false -Wstringop-overflow for the
  // chained operator+ form at -O2.
  std::string shown(1, '"');
  shown += path.filename().string();
  shown += '"';
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    throw ContentReadError("The file " + shown + " couldn't be opened because it is not a regular file.");
  }
  const auto size = std::filesystem::file_size(path, error);
  if (error) throw ContentReadError("The file " + shown + " couldn't be opened.");
  if (size > maxContentFileBytes) {
    throw ContentReadError("The file " + shown + " is " + std::to_string(size) + " bytes, more than the " +
                           std::to_string(maxContentFileBytes) + " a content file may hold.");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ContentReadError("The file " + shown + " couldn't be opened.");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file may have shrunk between the size check and the read; what was
  // read is all there is. It may also have grown: the extra is never read.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) throw ContentReadError("The file " + shown + " couldn't be read.");
  return bytes;
}

}  // namespace tolvex
