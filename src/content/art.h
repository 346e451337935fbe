// How a thing is drawn (an icon and the colour it is tinted with), and the art
// theme: the process-wide table of named art for the user interface and for
// places, read once from theme.json at its first use.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace tolvex {

struct ArtRef {
  std::string icon;
  std::string tint;

  ArtRef() = default;
  ArtRef(std::string icon, std::string tint) : icon(std::move(icon)), tint(std::move(tint)) {}

  // The placeholder drawn whenever neither the content nor the theme has art.
  static const ArtRef& unknown();

  // The theme's `ui` entry for an art key ("ui.arrow", "place.cave", ...), or
  // the placeholder when the theme lacks the key. Reads the theme on first use.
  static ArtRef ui(std::string_view key);

  friend bool operator==(const ArtRef&, const ArtRef&) = default;
  friend auto operator<=>(const ArtRef&, const ArtRef&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("icon", &ArtRef::icon), json::field("tint", &ArtRef::tint));
  }
};

struct TerrainDecorDefinition {
  std::vector<std::string> icons;
  std::string tint;

  friend bool operator==(const TerrainDecorDefinition&, const TerrainDecorDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("icons", &TerrainDecorDefinition::icons),
                      json::field("tint", &TerrainDecorDefinition::tint));
  }
};

// The contents of theme.json. All three keys are required, although the host
// reads only `ui`: a theme without "credits" is invalid as a whole.
struct ArtThemeDefinition {
  std::map<std::string, ArtRef> ui;
  std::map<std::string, TerrainDecorDefinition> terrain;
  std::vector<std::string> credits;

  friend bool operator==(const ArtThemeDefinition&, const ArtThemeDefinition&) = default;

  static constexpr auto jsonFields() {
    return json::fields(json::field("ui", &ArtThemeDefinition::ui), json::field("terrain", &ArtThemeDefinition::terrain),
                      json::field("credits", &ArtThemeDefinition::credits));
  }

  static const ArtThemeDefinition& empty();

  // The theme of this process: read from "theme.json" in the content folder
  // at the first call and never again, whichever world asks first. An absent,
  // unreadable or undecodable file prints "[Content] theme.json missing or
  // invalid" once and gives the empty theme.
  static const ArtThemeDefinition& current();

  // The folder `current()` reads from: by default the installation's content
  // folder (`defaultContentFolder()`). Pointing it elsewhere takes effect
  // only while the theme has not been read yet.
  static void useContentFolder(std::filesystem::path folder);
  static std::filesystem::path contentFolder();

  // Forgets the theme that was read and the folder that was set, so that a
  // test can read another theme. Invalidates references from `current()`.
  static void resetForTesting();

  // Reads and decodes one theme file; throws what the file reader or the JSON
  // decoder reports. `current()` uses it and turns every failure into the
  // empty theme.
  static ArtThemeDefinition readFile(const std::filesystem::path& file);
};

}  // namespace tolvex

template <>
struct std::hash<tolvex::ArtRef> {
  std::size_t operator()(const tolvex::ArtRef& art) const noexcept {
    const std::size_t icon = std::hash<std::string>{}(art.icon);
    return icon ^ (std::hash<std::string>{}(art.tint) + 0x9e3779b97f4a7c15ULL + (icon << 6) + (icon >> 2));
  }
};
