// The page shown when no world is selected: what the host is for and the
// three ways to get a world.
#pragma once

#include <QWidget>

#include "hosting/host_model.h"

namespace tolvex::ui {

class WelcomeView : public QWidget {
 public:
  explicit WelcomeView(hosting::HostModel& model, QWidget* parent = nullptr);

 private:
  hosting::HostModel& model_;
};

}  // namespace tolvex::ui
