// The main window's content: the world list on the left and, on the right,
// the selected world's detail or the welcome page; the New World and receive
// sheets; and the one alert through which every failed command shows.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <string>

#include "hosting/host_model.h"

class QSplitter;

namespace tolvex::ui {

class NewWorldSheet;
class ReceiveSheet;
class Sidebar;
class WelcomeView;
class WorldDetail;

class ContentView : public QWidget {
 public:
  explicit ContentView(hosting::HostModel& model, QWidget* parent = nullptr);
  ~ContentView() override;
  // Brings every part up to date with the model.
  void refresh();

  QSplitter* splitter() const { return split_; }
  Sidebar* sidebar() const { return sidebar_; }
  WelcomeView* welcome() const { return welcome_; }
  // The shown world's detail; null while the welcome page shows.
  WorldDetail* detail() const { return detail_; }
  // The sheets and the alert while they are shown.
  NewWorldSheet* newWorldSheet() const;
  ReceiveSheet* receiveSheet() const;
  QMessageBox* alert() const { return alert_; }

 private:
  void showDetail();
  void showSheets();
  void showAlert();

  hosting::HostModel& model_;
  QSplitter* split_;
  Sidebar* sidebar_;
  QWidget* column_;
  WelcomeView* welcome_;
  WorldDetail* detail_ = nullptr;
  std::string detailID_;
  QPointer<QDialog> newWorld_;
  QPointer<QDialog> receive_;
  QPointer<QMessageBox> alert_;
};

}  // namespace tolvex::ui
