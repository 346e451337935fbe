// The Connection tab: the network checks, direct connections and the guide to forwarding the player port by hand.
#pragma once

#include <QLabel>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "hosting/host_model.h"
#include "ui/views/view_parts.h"

class QPushButton;
class QTimer;

namespace tolvex::ui {

// The outcome of one check.
enum class CheckState { good, info, bad, pending, idle };

// A small turning arc, shown while something is under way; it turns only
// while it is on screen.
class CheckSpinner : public TurningWidget {
 public:
  explicit CheckSpinner(int size = 17, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
};

// One check: its state's symbol (or a spinner while pending), a title, one
// sentence below it, and an optional control at the trailing edge. Title
// and sentence are plain text.
class CheckRow : public QWidget {
 public:
  explicit CheckRow(QWidget* accessory = nullptr, QWidget* parent = nullptr);
  void set(CheckState state, const QString& title, const QString& detail);
  CheckState state() const { return state_; }
  QString title() const { return title_->text(); }
  QString detail() const { return detail_->text(); }
  // The symbol drawn for a state; empty for pending, which spins instead.
  static const char* symbolName(CheckState state);

 private:
  CheckState state_ = CheckState::idle;
  bool drawn_ = false;
  QLabel* symbol_;
  CheckSpinner* spinner_;
  QLabel* title_;
  QLabel* detail_;
};

// A numbered step of the hand guide: the number in a gold disc, the text
// beside it and an optional accessory below the text.
class GuideStep : public QWidget {
 public:
  GuideStep(int number, const QString& text = QString(), QWidget* accessory = nullptr, QWidget* parent = nullptr);
  int number() const { return number_; }
  // `literal` marks bold spans with double asterisks.
  void setText(std::string_view literal);
  // Rich text already made safe, for steps that mix in values found at run
  // time.
  void setRichText(const QString& html);
  QString text() const { return text_->text(); }

 private:
  int number_;
  QLabel* text_;
};

class ConnectionTab : public QWidget {
 public:
  explicit ConnectionTab(hosting::HostModel& model, QWidget* parent = nullptr);
  void refresh();

  // Whether a graphical firewall tool (gufw, firewall-config) is installed;
  // tests put their own answer here.
  static std::function<bool()> firewallToolExists;
  // Opens a web address; tests put their own here.
  static std::function<void(const QUrl&)> openLink;

  bool checking() const { return checking_; }
  bool showingGuide() const { return showGuide_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void checkAgain();
  void checkEnded();
  void toggleGuide();
  std::uint16_t playerPort() const;
  void refreshChecks();
  void refreshGuide();

  hosting::HostModel& model_;
  bool checking_ = false;
  bool showGuide_ = false;
  bool shown_ = false;
  bool firewallTool_ = false;
  // Guards the answers of runs this tab started against the tab being gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  QPushButton* checkAgain_ = nullptr;
  CheckSpinner* checkSpinner_ = nullptr;
  CheckRow* network_ = nullptr;
  CheckRow* firewall_ = nullptr;
  QPushButton* firewallSettings_ = nullptr;
  CheckRow* relay_ = nullptr;
  CheckRow* joinCode_ = nullptr;
  CheckRow* direct_ = nullptr;
  QPushButton* setUpDirect_ = nullptr;

  QLabel* chevron_ = nullptr;
  QWidget* guide_ = nullptr;
  GuideStep* routerStep_ = nullptr;
  QPushButton* openRouter_ = nullptr;
  GuideStep* ruleStep_ = nullptr;
  QPushButton* copyAddress_ = nullptr;
  GuideStep* reservationStep_ = nullptr;
};

}  // namespace tolvex::ui
