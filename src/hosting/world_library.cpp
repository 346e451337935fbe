#include "hosting/world_library.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "content/content_folder.h"
#include "game/core/game_bridge.h"
#include "game/core/hero.h"
#include "game/limits.h"
#include "hosting/limits.h"
#include "json/reader.h"
#include "json/writer.h"

namespace tolvex::hosting {

namespace fs = std::filesystem;

namespace {

// What the listing reads of a world file; every other key is stepped over.
struct HeroPeek {
  std::string name;
  std::string characterTemplate;
  std::optional<std::string> playerID;
  static constexpr auto jsonFields() {
    using T = HeroPeek;
    return json::fields(json::field("name", &T::name), json::field("template", &T::characterTemplate),
                        json::optionalField("playerID", &T::playerID));
  }
};

struct BridgePeek {
  std::optional<std::string> pace;
  std::optional<std::string> gameMode;
  std::optional<std::string> deathRule;
  std::optional<std::vector<HeroPeek>> heroes;
  static constexpr auto jsonFields() {
    using T = BridgePeek;
    return json::fields(json::optionalField("pace", &T::pace), json::optionalField("gameMode", &T::gameMode),
                        json::optionalField("deathRule", &T::deathRule), json::optionalField("heroes", &T::heroes));
  }
};

struct Peek {
  SaveMetadata metadata;
  BridgePeek bridge;
  static constexpr auto jsonFields() {
    return json::fields(json::field("metadata", &Peek::metadata), json::field("bridge", &Peek::bridge));
  }
};

// The heroes as the listing shows them: the first has a player only when its
// player id is there.
std::vector<WorldLibrary::HeroSummary> summariesOf(const std::vector<HeroPeek>& heroes) {
  std::vector<WorldLibrary::HeroSummary> summaries;
  summaries.reserve(heroes.size());
  for (std::size_t i = 0; i < heroes.size(); ++i) {
    const HeroPeek& hero = heroes[i];
    summaries.push_back({hero.name, templateOrDefault(hero.characterTemplate), hero.playerID || i != 0});
  }
  return summaries;
}

WorldLibrary::Entry entryOf(const fs::path& url, const Peek& peek) {
  WorldLibrary::Entry entry;
  entry.url = url;
  entry.name = peek.metadata.name;
  if (peek.bridge.heroes) entry.heroes = summariesOf(*peek.bridge.heroes);
  entry.pace = paceOrDefault(peek.bridge.pace);
  entry.mode = gameModeOrDefault(peek.bridge.gameMode ? peek.bridge.gameMode : peek.metadata.gameMode);
  entry.deathRule = deathRuleOrDefault(peek.bridge.deathRule);
  entry.playTime = peek.metadata.playTime;
  entry.lastSaved = peek.metadata.lastSavedAt;
  entry.created = peek.metadata.createdAt;
  entry.loadable = peek.metadata.version.value_or(0) >= SaveMetadata::oldestLoadable;
  return entry;
}

// What the listing reads of a saved game's text, read no further than it
// needs: the writer sorts the keys, so "bridge" and "metadata" come before
// the world. Nothing where the one-pass reader gives up before having both.
std::optional<Peek> peekAhead(std::string_view text) {
  try {
    json::Reader in(text);
    if (in.peek() != json::Reader::Kind::object) return std::nullopt;
    std::optional<SaveMetadata> metadata;
    std::optional<BridgePeek> bridge;
    in.beginObject();
    bool first = true;
    std::string_view key;
    while (!(metadata && bridge) && in.nextMember(first, key)) {
      // The tree keeps only the last of two equal keys.
      if (key == "metadata") {
        if (metadata) json::Reader::giveUp();
        metadata = json::read<SaveMetadata>(in);
      } else if (key == "bridge") {
        if (bridge) json::Reader::giveUp();
        bridge = json::read<BridgePeek>(in);
      } else {
        in.skip();
      }
    }
    if (metadata && bridge) return Peek{std::move(*metadata), std::move(*bridge)};
  } catch (const json::Unstreamable&) {
  } catch (const json::DecodeError&) {
  }
  return std::nullopt;
}

std::string systemMessage(int error) { return std::error_code(error, std::generic_category()).message(); }

// The whole of a world's file, in the library's own words when it cannot be
// had.
std::string readBounded(const fs::path& file, std::size_t maxBytes) {
  SaveFileRead read = readSaveFile(file, maxBytes);
  switch (read.outcome) {
    case SaveFileRead::Outcome::read:
      break;
    case SaveFileRead::Outcome::failed:
      throw WorldLibraryError("The file \"" + file.filename().string() +
                              "\" couldn't be read: " + systemMessage(read.error) + ".");
    case SaveFileRead::Outcome::notRegular:
      throw WorldLibraryError("\"" + file.filename().string() + "\" is not a regular file.");
    case SaveFileRead::Outcome::tooLarge:
      throw WorldLibraryError("The file \"" + file.filename().string() + "\" is " + std::to_string(read.size) +
                              " bytes long, more than the " + std::to_string(maxBytes) + " bytes a world may have.");
  }
  return std::move(read.text);
}

// $XDG_DATA_HOME when absolute, else ~/.local/share.
fs::path dataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".local" / "share";
}

void createFolder() {
  std::error_code ignored;
  fs::create_directories(WorldLibrary::folder(), ignored);
}

bool existsAt(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

bool endsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The file name for a world's name: letters, numbers, spaces and hyphens
// kept, every other user-perceived character one "_", spaces trimmed, capped
// so that every file of the world has a name the file system takes.
std::string cleanedBaseName(const std::string& name) {
  const QString text = QString::fromStdString(name);
  std::vector<std::string> pieces;
  QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype next = clusters.toNextBoundary(); next != -1; next = clusters.toNextBoundary()) {
    const QString cluster = text.mid(start, next - start);
    start = next;
    if (cluster.isEmpty()) continue;
    const char32_t first = cluster.toUcs4().front();
    if (cluster == u" " || cluster == u"-" || QChar::isLetterOrNumber(first)) {
      pieces.push_back(cluster.toStdString());
    } else {
      pieces.emplace_back("_");
    }
  }
  auto begin = pieces.begin();
  while (begin != pieces.end() && *begin == " ") ++begin;
  std::string base;
  for (auto it = begin; it != pieces.end(); ++it) {
    if (base.size() + it->size() > maxWorldBaseNameBytes) break;
    base += *it;
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return base.empty() ? "World" : base;
}

// Local time as the trash's DeletionDate wants it: YYYY-MM-DDThh:mm:ss.
std::string localDeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Moves one file into the freedesktop home trash: its info file is created
// first, exclusively, so that the name is ours before the file goes in.
void moveToTrash(const fs::path& file) {
  const fs::path trash = dataHome() / "Trash";
  const fs::path files = trash / "files";
  const fs::path info = trash / "info";
  std::error_code error;
  // A trash made here is private to its user, as the trash's readers expect.
  if (fs::create_directories(trash, error)) {
    fs::permissions(trash, fs::perms::owner_all, fs::perm_options::replace, error);
  }
  fs::create_directories(files, error);
  fs::create_directories(info, error);

  const fs::path absolute = fs::absolute(file, error);
  const std::string stem = file.stem().string();
  const std::string extension = file.extension().string();
  for (std::uint64_t n = 1;; ++n) {
    const std::string name = n == 1 ? file.filename().string() : stem + " " + std::to_string(n) + extension;
    const fs::path infoFile = info / (name + ".trashinfo");
    const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw WorldLibraryError("\"" + file.filename().string() +
                              "\" couldn't be put in the trash: " + systemMessage(errno) + ".");
    }
    if (existsAt(files / name)) {
      ::close(fd);
      ::unlink(infoFile.c_str());
      continue;
    }
    const QByteArray path = QUrl::toPercentEncoding(QString::fromStdString(absolute.string()), "/");
    const std::string content =
        "[Trash Info]\nPath=" + path.toStdString() + "\nDeletionDate=" + localDeletionDate() + "\n";
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const int writeError = errno;
    ::close(fd);
    if (!written) {
      ::unlink(infoFile.c_str());
      throw WorldLibraryError("\"" + file.filename().string() +
                              "\" couldn't be put in the trash: " + systemMessage(writeError) + ".");
    }
    if (::rename(file.c_str(), (files / name).c_str()) != 0) {
      const int moveError = errno;
      ::unlink(infoFile.c_str());
      throw WorldLibraryError("\"" + file.filename().string() +
                              "\" couldn't be put in the trash: " + systemMessage(moveError) + ".");
    }
    return;
  }
}

// Takes the world's lock the way `operation` asks (flock, never waiting):
// the descriptor holding it, or -1. `held` tells whether another program
// holding it was the reason for -1. No lock file means no holder; a lock
// file that cannot be opened or locked for another reason gives no hold and
// no holder, as before there were locks.
int tryWorldLock(const fs::path& world, int operation, bool& held) {
  held = false;
  // Not blocking: a FIFO named like a lock file would wait for a writer.
  const int fd = ::open(WorldLibrary::lockFile(world).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    held = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
  }
  return fd;
}

// The world's lock, held while its files move to the trash so that no other
// program starts hosting it half way.
class TrashHold {
 public:
  explicit TrashHold(const fs::path& world) {
    bool held = false;
    fd_ = tryWorldLock(world, LOCK_EX, held);
    if (held) throw WorldLibraryError(WorldLibrary::hostedElsewhere(world));
  }
  ~TrashHold() {
    if (fd_ >= 0) ::close(fd_);
  }
  TrashHold(const TrashHold&) = delete;
  TrashHold& operator=(const TrashHold&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::filesystem::path WorldLibrary::contentFolder = defaultContentFolder();

WorldLibrary::WorldLibrary() { reload(); }

fs::path WorldLibrary::folder() { return dataHome() / "Tolvex Host"; }

void WorldLibrary::reload() {
  createFolder();
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder(), error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (path.extension() != ".json" || endsWith(name, ".code.json") || endsWith(name, ".host.json")) continue;
    files.push_back(path);
    if (files.size() == maxListedWorldFiles) break;
  }
  if (error) files.clear();

  std::vector<Entry> list;
  std::vector<std::pair<fs::path, FileStamp>> unchanged;
  for (const fs::path& file : files) {
    const auto mark =
        std::find_if(written_.begin(), written_.end(), [&file](const auto& w) { return w.first == file; });
    const auto listed =
        std::find_if(entries_.begin(), entries_.end(), [&file](const Entry& entry) { return entry.url == file; });
    if (mark != written_.end() && listed != entries_.end() && FileStamp::of(file) == mark->second) {
      list.push_back(*listed);
      unchanged.push_back(*mark);
    } else if (auto entry = peek(file)) {
      list.push_back(std::move(*entry));
    }
  }
  written_ = std::move(unchanged);
  setEntries(std::move(list));
}

void WorldLibrary::refresh(const fs::path& url) {
  std::erase_if(written_, [&url](const auto& w) { return w.first == url; });
  replace(url, peek(url));
}

void WorldLibrary::written(const fs::path& url, std::optional<Entry> entry) {
  std::erase_if(written_, [&url](const auto& w) { return w.first == url; });
  if (entry) {
    if (const auto stamp = FileStamp::of(url)) written_.emplace_back(url, *stamp);
  }
  replace(url, std::move(entry));
}

void WorldLibrary::replace(const fs::path& url, std::optional<Entry> entry) {
  std::vector<Entry> list = entries_;
  std::erase_if(list, [&url](const Entry& listed) { return listed.url == url; });
  if (entry) list.push_back(std::move(*entry));
  setEntries(std::move(list));
}

void WorldLibrary::update(Entry entry) {
  std::vector<Entry> list = entries_;
  const auto listed =
      std::find_if(list.begin(), list.end(), [&entry](const Entry& old) { return old.url == entry.url; });
  if (listed == list.end()) return;
  *listed = std::move(entry);
  setEntries(std::move(list));
}

std::optional<WorldLibrary::FileStamp> WorldLibrary::FileStamp::of(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                   static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

void WorldLibrary::setEntries(std::vector<Entry> list) {
  std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.lastSaved > b.lastSaved; });
  if (list == entries_) return;
  entries_ = std::move(list);
  if (onEntriesChanged) onEntriesChanged();
}

std::optional<WorldLibrary::Entry> WorldLibrary::peek(const fs::path& url) {
  try {
    const std::string text = readBounded(url, maxSavedGameBytes);
    const json::DateStyleScope dates(json::DateStyle::iso8601);
    return entryOf(url, json::decodeDocument<Peek>(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<WorldLibrary::Entry> WorldLibrary::summary(const fs::path& url, std::string_view text) {
  try {
    if (text.size() > maxSavedGameBytes) return std::nullopt;
    const json::DateStyleScope dates(json::DateStyle::iso8601);
    if (auto ahead = peekAhead(text)) return entryOf(url, *ahead);
    // Any other text is read whole, as peek() reads it.
    return entryOf(url, json::decodeDocument<Peek>(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<WorldLibrary::HeroSummary> WorldLibrary::heroes(const GameBridge& bridge) {
  std::vector<HeroPeek> heroes;
  heroes.reserve(bridge.heroes.size());
  for (const auto& hero : bridge.heroes) {
    heroes.push_back({hero->name, std::string(json::toText(hero->characterTemplate)), hero->playerID});
  }
  // Through the saver's writer and back, so that every text is listed as the
  // file will give it.
  json::Writer out;
  json::write(out, heroes);
  const json::Bytes text = out.take();
  return summariesOf(json::decodeDocument<std::vector<HeroPeek>>(json::asText(text)));
}

fs::path WorldLibrary::companion(const fs::path& of, const std::string& kind) {
  fs::path path = of;
  path.replace_extension(kind + ".json");
  return path;
}

fs::path WorldLibrary::lockFile(const fs::path& world) {
  fs::path path = world;
  path.replace_extension("lock");
  return path;
}

std::string WorldLibrary::hostedElsewhere(const fs::path& world) {
  return world.stem().string() +
         " is already being hosted by another program on this computer (another copy of Tolvex Host, or tolvex-host "
         "in a terminal). Stop it there first.";
}

bool WorldLibrary::isHostedElsewhere(const fs::path& world) {
  bool held = false;
  // Shared, and let go at once: looking must not keep a host from starting.
  const int fd = tryWorldLock(world, LOCK_SH, held);
  if (fd >= 0) ::close(fd);
  return held;
}

void WorldLibrary::removeLeftovers(const fs::path& world) {
  for (const fs::path& file : {world, companion(world, "code"), companion(world, "host")}) removeLeftoverSaves(file);
}

WorldLibrary::Settings WorldLibrary::settings(const fs::path& world) {
  try {
    return json::decodeText<Settings>(readBounded(companion(world, "host"), maxHostSettingsBytes));
  } catch (const std::exception&) {
    return Settings();
  }
}

void WorldLibrary::save(const Settings& settings, const fs::path& world) {
  try {
    const std::string text = json::encodeText(settings);
    writeSaveFile(companion(world, "host"), json::Bytes(text.begin(), text.end()));
  } catch (const std::exception&) {
  }
}

std::optional<WorldLibrary::Entry> WorldLibrary::write(GameBridge& bridge, const fs::path& url) {
  createFolder();
  // As GameBridge::saveToFile writes it, keeping the bytes: the summary is
  // read from them rather than from the file again.
  const json::Bytes text = bridge.writeSave(json::DateStyle::iso8601, maxSavedGameBytes);
  writeSaveFile(url, text, maxSavedGameBytes);
  return summary(url, json::asText(text));
}

std::unique_ptr<GameBridge> WorldLibrary::open(const fs::path& url) {
  const std::string text = readBounded(url, maxSavedGameBytes);
  const GameSave save = decodeGameSave(text, json::DateStyle::iso8601);
  auto bridge = std::make_unique<GameBridge>(save);
  bridge->contentFolder = contentFolder;
  bridge->bootstrapForLoad(save);
  return bridge;
}

fs::path WorldLibrary::freshURL(const std::string& named) {
  const std::string base = cleanedBaseName(named);
  const fs::path first = folder() / (base + ".json");
  if (!existsAt(first)) return first;
  for (std::uint64_t n = 2;; ++n) {
    fs::path candidate = folder() / (base + " " + std::to_string(n) + ".json");
    if (!existsAt(candidate)) return candidate;
  }
}

fs::path WorldLibrary::create(const std::string& name, WorldPace pace, GameMode mode, DeathRule deathRule,
                              std::optional<std::uint64_t> seed) {
  std::uint64_t chosen = seed.value_or(0);
  while (!seed && chosen == 0) chosen = QRandomGenerator::system()->generate64();

  GameBridge bridge(chosen, name, mode, CharacterTemplate::warrior, pace, deathRule, ClothWear::repair);
  bridge.contentFolder = contentFolder;
  bridge.bootstrap();
  bridge.forgetChronicle();
  if (!bridge.heroes.empty()) bridge.heroLeft(bridge.heroes.front(), true);

  const fs::path url = freshURL(name);
  written(url, write(bridge, url));
  reload();
  return url;
}

fs::path WorldLibrary::importWorld(const fs::path& from) {
  const std::string text = readBounded(from, maxSavedGameBytes);
  const GameSave save = decodeGameSave(text, json::DateStyle::iso8601);
  const fs::path url = freshURL(save.metadata.name);
  writeSaveFile(url, json::Bytes(text.begin(), text.end()));
  reload();
  return url;
}

fs::path WorldLibrary::add(const GameSave& save, const std::string& ownerID) {
  GameBridge bridge(save);
  bridge.contentFolder = contentFolder;
  bridge.bootstrapForLoad(save);
  if (!bridge.heroes.empty() && !bridge.heroes.front()->playerID) bridge.heroes.front()->playerID = ownerID;

  const fs::path url = freshURL(bridge.gameName);
  written(url, write(bridge, url));
  reload();
  return url;
}

void WorldLibrary::trash(const Entry& entry) {
  // A world another program hosts would be saved again when it stops, over
  // whatever world took its name meanwhile.
  const TrashHold hold(entry.url);
  for (const fs::path& file :
       {entry.url, companion(entry.url, "code"), companion(entry.url, "host"), lockFile(entry.url)}) {
    if (existsAt(file)) moveToTrash(file);
  }
  reload();
}

}  // namespace tolvex::hosting
