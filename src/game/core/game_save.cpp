#include "game/core/game_save.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "ecs/world_save_io.h"
#include "json/reader.h"
#include "json/writer.h"

namespace tolvex {

BridgeSave BridgeSave::fromJson(const json::Value& value) {
  BridgeSave save;
  json::decodeRecordInto(value, save);
  if (!save.heroes) {
    HeroSave one;
    json::decodeRecordInto(value, one, json::Absent::keepsDefault);
    one.entityID = json::optional<EntityID>(value, "playerEntityID");
    save.legacyHero = std::move(one);
  }
  return save;
}

std::vector<HeroSave> BridgeSave::heroSaves(const std::string& name,
                                            const std::optional<std::string>& characterTemplate) const {
  if (heroes) return *heroes;

  HeroSave one = legacyHero.value_or(HeroSave{});
  one.name = name;
  one.characterTemplate = characterTemplate.value_or("warrior");
  // Version 2 kept merchant progress in the world's trade state.
  one.merchant = trade ? trade->legacyMerchant() : MerchantRecord{};
  return {std::move(one)};
}

json::Value encodeGameSaveValue(const GameSave& save, json::DateStyle dates) {
  const json::DateStyleScope scope(dates);
  return json::encode(save);
}

namespace {

[[noreturn]] void tooLargeToSave(std::size_t maxBytes) {
  throw json::EncodeError("The world is too large to save: its saved game would be more than the " +
                          std::to_string(maxBytes) + " bytes a saved game may have, so it could not be opened again.");
}

// The document of `save` written straight from the field tables into one
// buffer; `worldPart(out)` may write the world instead of save.world.
template <class WorldPart>
json::Bytes writeDocument(const GameSave& save, json::DateStyle dates, std::size_t maxBytes, std::size_t expectedBytes,
                          WorldPart&& worldPart) {
  const json::DateStyleScope scope(dates);
  try {
    json::Writer writer(maxBytes);
    // Only reserved: the pages are taken as the text reaches them.
    writer.reserve(std::min(expectedBytes, maxBytes) + 1);
    json::writeRecordWith(writer, save, [&](json::Writer& o, const auto& member) {
      using Member = std::remove_cvref_t<decltype(member)>;
      if constexpr (std::is_same_v<Member, BridgeSave>) {
        // Its hand-written toJson is the field table's own encoding.
        json::writeRecord(o, member);
        return true;
      } else if constexpr (std::is_same_v<Member, WorldSave>) {
        return worldPart(o);
      } else {
        return false;
      }
    });
    return writer.take();
  } catch (const json::OutputTooLarge&) {
    tooLargeToSave(maxBytes);
  }
}

// A guess at the size of a world's document, for the buffer: a world made
// from the shipped cards takes 710 to 860 bytes per entity.
constexpr std::size_t expectedBytesPerEntity = 1024;
constexpr std::size_t expectedBytesBesideTheWorld = std::size_t{1} << 20;

}  // namespace

json::Bytes encodeGameSave(const GameSave& save, json::DateStyle dates, std::size_t maxBytes) {
  std::size_t expected = expectedBytesBesideTheWorld + save.world.livingEntities.size() * 24;
  for (const auto& [key, data] : save.world.components) expected += key.size() + (data.size() + 2) / 3 * 4 + 8;
  return writeDocument(save, dates, maxBytes, expected, [](json::Writer&) { return false; });
}

json::Bytes encodeGameSave(const GameSave& save, const World& world, const ComponentRegistry& registry,
                           json::DateStyle dates, std::size_t maxBytes) {
  const std::size_t expected = expectedBytesBesideTheWorld + world.entityCount() * expectedBytesPerEntity;
  return writeDocument(save, dates, maxBytes, expected, [&](json::Writer& out) {
    writeWorld(out, world, registry);
    return true;
  });
}

GameSave decodeGameSaveValue(const json::Value& value, json::DateStyle dates) {
  const json::DateStyleScope scope(dates);
  return json::decode<GameSave>(value);
}

GameSave decodeGameSave(std::string_view text, json::DateStyle dates, std::size_t maxBytes) {
  if (text.size() > maxBytes) {
    throw json::DecodeError("The saved game is " + std::to_string(text.size()) + " bytes long, more than the " +
                            std::to_string(maxBytes) + " bytes a saved game may have.");
  }
  {
    const json::DateStyleScope scope(dates);
    if (auto save = json::readInOnePass<GameSave>(text)) return std::move(*save);
  }
  // Anything but the plain text the writer produces, faults included, is
  // read through the tree: its outcome and error sentences are the rules.
  return decodeGameSaveValue(json::parse(text), dates);
}

GameSave decodeGameSave(const json::Bytes& bytes, json::DateStyle dates, std::size_t maxBytes) {
  return decodeGameSave(json::asText(bytes), dates, maxBytes);
}

namespace {

[[noreturn]] void couldNotWrite(const std::filesystem::path& file, int error) {
  throw SaveFileError("The world file '" + file.string() +
                      "' could not be written: " + std::error_code(error, std::generic_category()).message() + ".");
}

// The new file of a write is the file's name after a dot, then this, then
// the six letters or digits that mkstemp puts in place of its X's.
constexpr std::string_view newFileMark = ".saving-";
constexpr std::size_t newFileUniqueChars = 6;

std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

std::string newFilePrefix(const std::filesystem::path& file) {
  std::string prefix(1, '.');
  prefix += file.filename().native();
  prefix += newFileMark;
  return prefix;
}

bool isNewFileOf(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + newFileUniqueChars || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

void lockWhole(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Makes the write's new file, locked. A cleaner may have taken a file just
// made for a leftover in the moment before it was locked and unlinked it;
// the write then makes another. A file system without locks gives the write
// its file unlocked, and the cleaner then leaves every file alone.
int makeNewFile(const std::filesystem::path& file, std::string& path) {
  constexpr int attempts = 8;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    path = (folderOf(file) / newFilePrefix(file)).native() + std::string(newFileUniqueChars, 'X');
    const int fd = ::mkstemp(path.data());
    if (fd < 0) couldNotWrite(file, errno);
    lockWhole(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_nlink > 0) return fd;
    ::close(fd);
  }
  couldNotWrite(file, ENOENT);
}

}  // namespace

void removeLeftoverSaves(const std::filesystem::path& file) {
  const std::string prefix = newFilePrefix(file);
  const std::filesystem::path folder = folderOf(file);
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::filesystem::path path = it->path();
    if (!isNewFileOf(path.filename().native(), prefix)) continue;
    // Opened without following a link and without waiting on a FIFO, then
    // examined through the descriptor, so that what is judged is what goes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    // Held by a write under way, here or in another program: not a leftover.
    const bool leftover = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
                          ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Unlinked only while the name is still that file and the lock held, so
    // that a write starting meanwhile finds its file gone and makes another.
    if (leftover && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

void writeSaveFile(const std::filesystem::path& file, const json::Bytes& bytes, std::size_t maxBytes,
                   std::optional<unsigned> mode) {
  if (bytes.size() > maxBytes) tooLargeToSave(maxBytes);

  // Every save killed half way would otherwise leave a copy of the world
  // beside it for good.
  removeLeftoverSaves(file);
  const std::filesystem::path folder = folderOf(file);
  std::string temporary;
  // Locked until renamed into place, so that no cleaner takes it for a
  // leftover; a write killed half way holds nothing any more.
  const int fd = makeNewFile(file, temporary);

  // The new file keeps the permissions of the one it replaces unless told
  // otherwise. mkstemp made it 0600, so a narrower mode asked for holds from
  // the first byte written.
  mode_t wanted = 0644;
  struct stat old {};
  if (mode) {
    wanted = static_cast<mode_t>(*mode & 07777);
  } else if (::stat(file.c_str(), &old) == 0) {
    wanted = old.st_mode & 07777;
  }
  if (::fchmod(fd, wanted) != 0 && mode) {
    const int error = errno;
    ::unlink(temporary.c_str());
    ::close(fd);
    couldNotWrite(file, error);
  }

  int error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      error = errno;
    }
  }
  // On the disk before it takes the old file's place, so that a crash leaves
  // either the old file or the whole new one. Renamed while still open, and
  // so still locked.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    ::close(fd);
    couldNotWrite(file, error);
  }
  // Everything written is on the disk already (fsync above), so a failing
  // close has nothing left to lose.
  ::close(fd);

  // The rename itself reaches the disk with the folder. The file is already
  // in place, so a failure here is not reported as a failed save.
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}

SaveFileRead readSaveFile(const std::filesystem::path& file, std::size_t maxBytes) {
  SaveFileRead result;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    result.outcome = SaveFileRead::Outcome::failed;
    result.error = errno;
    return result;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result.outcome = SaveFileRead::Outcome::notRegular;
    return result;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size < 0 ? 0 : info.st_size);
  if (size > maxBytes) {
    result.outcome = SaveFileRead::Outcome::tooLarge;
    result.size = size;
    return result;
  }
  result.text.assign(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  // The file may shrink while it is read: what was read is all there is. It
  // may also grow: the extra is never read.
  while (done < result.text.size()) {
    const ssize_t n = ::read(fd, result.text.data() + done, result.text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      result.outcome = SaveFileRead::Outcome::failed;
      result.error = errno;
      result.text.clear();
      return result;
    }
  }
  result.text.resize(done);
  return result;
}

}  // namespace tolvex
