#include "ui/views/desktop.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QString>

namespace tolvex::ui {

std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseSavedGame =
    [](QWidget* parent) -> std::optional<std::filesystem::path> {
  const QString file = QFileDialog::getOpenFileName(parent, QStringLiteral("Choose a Tolvex saved game (.json)"),
                                                    QString(), QStringLiteral("Tolvex saved games (*.json)"));
  if (file.isEmpty()) return std::nullopt;
  return std::filesystem::path(file.toStdString());
};

void importWorld(hosting::HostModel& model, QWidget* parent) {
  if (!chooseSavedGame) return;
  model.importWorld(chooseSavedGame(parent));
}

void installClipboard(hosting::HostModel& model) {
  model.desktop().copy = [](const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
  };
}

}  // namespace tolvex::ui
