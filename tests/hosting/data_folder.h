// The hosting tests' files: a data folder of the running test's own, set as
// XDG_DATA_HOME for the test and removed after it, so that the worlds folder
// and the trash are fresh; and whole files read and written as text.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace tolvex::hosting::testing {

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Overwrites the file in place with as many bytes that are no world, keeping
// its inode, size and modification time: only reading it tells.
inline void spoilUnseen(const std::filesystem::path& file) {
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out << std::string(static_cast<std::size_t>(before.st_size), '#');
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = "tolvex_";
    leaf += test->test_suite_name();
    leaf += '_';
    leaf += test->name();
    leaf += '_';
    leaf += std::to_string(::getpid());
    for (char& c : leaf) {
      if (c == '/') c = '_';
    }
    root_ = std::filesystem::temp_directory_path() / leaf;
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    if (const char* old = std::getenv("XDG_DATA_HOME")) oldDataHome_ = old;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (oldDataHome_) {
      ::setenv("XDG_DATA_HOME", oldDataHome_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path worlds() const { return root_ / "Tolvex Host"; }
  std::filesystem::path trashFiles() const { return root_ / "Trash" / "files"; }
  std::filesystem::path trashInfo() const { return root_ / "Trash" / "info"; }

  std::filesystem::path root_;
  std::optional<std::string> oldDataHome_;
};

}  // namespace tolvex::hosting::testing
