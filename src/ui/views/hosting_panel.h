// While the world shown is the hosted one: its join code with copy and share,
// the ways in, who plays and the activity log.
#pragma once

#include <QColor>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hosting/host_model.h"
#include "hosting/world_host.h"

class QLabel;
class QHBoxLayout;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace tolvex::ui {

class GoldButton;
class StatusPill;

// One character of the join code on its tile.
class CodeTile : public QWidget {
 public:
  explicit CodeTile(const QString& character, QWidget* parent = nullptr);
  QString text() const { return character_; }
  QSize sizeHint() const override { return {46, 62}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString character_;
};

class HostingPanel : public QWidget {
 public:
  // A status pill's text and colour.
  struct Pill {
    QString text;
    QColor color;
    friend bool operator==(const Pill&, const Pill&) = default;
  };
  static Pill localNetworkPill(bool onLocalNetwork);
  static Pill relayPill(const hosting::WorldHost::RelayState& relay);
  static Pill directPill(const hosting::WorldHost::DirectState& direct);

  // The invitation that "Share" hands on.
  static QString invitation(const std::optional<std::string>& worldName, const std::string& displayCode);
  // Opens a URL on the desktop (the mail composer for "Share"); false when
  // nothing could open it. Tests put their own in.
  static std::function<bool(const QUrl&)> openURL;

  explicit HostingPanel(hosting::HostModel& model, QWidget* parent = nullptr);
  void refresh();

 private:
  void refreshCode();
  void refreshPlayers();
  void refreshLog();
  void share();

  hosting::HostModel& model_;

  // The join-code card.
  QWidget* online_ = nullptr;
  QWidget* shareCopied_ = nullptr;
  QTimer* shareCopiedTimer_ = nullptr;
  QHBoxLayout* tiles_ = nullptr;
  QString shownCode_;
  bool tilesBuilt_ = false;
  QWidget* connecting_ = nullptr;
  QWidget* lost_ = nullptr;
  QWidget* replaced_ = nullptr;
  QLabel* off_ = nullptr;
  StatusPill* localPill_ = nullptr;
  StatusPill* relayPill_ = nullptr;
  StatusPill* directPill_ = nullptr;

  // The players card.
  QLabel* count_ = nullptr;
  QLabel* nobody_ = nullptr;
  QWidget* playerRows_ = nullptr;
  QVBoxLayout* playerList_ = nullptr;
  std::optional<std::vector<std::string>> shownPlayers_;

  // The activity card.
  QScrollArea* logScroll_ = nullptr;
  QVBoxLayout* logList_ = nullptr;
  std::vector<std::pair<std::int64_t, QWidget*>> shownLines_;
  std::optional<std::int64_t> lastLine_;
  bool logShown_ = false;
  // Whether the list keeps to its bottom, where the newest line is: so when
  // first shown, again on a new line, off while scrolled up by hand.
  bool following_ = true;
};

}  // namespace tolvex::ui
