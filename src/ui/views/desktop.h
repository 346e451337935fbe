// What the views ask of the desktop beyond the model: the file chooser for
// importing a saved game, and the clipboard the model copies to.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "hosting/host_model.h"

class QWidget;

namespace tolvex::ui {

// Asks for a saved game ("Choose a Tolvex saved game (.json)"); nothing when
// the user cancels. Tests put their own answer here.
extern std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseSavedGame;

// Asks for a saved game and hands it to the model.
void importWorld(hosting::HostModel& model, QWidget* parent);

// Makes the model's copy command put plain text on the system clipboard.
void installClipboard(hosting::HostModel& model);

}  // namespace tolvex::ui
