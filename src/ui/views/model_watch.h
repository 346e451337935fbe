// Redraws views when the model moves: after any observed property of the
// application model, its world host or its world library changes, each
// attached view's refresh runs once on the next turn of the event loop,
// however many changes came before it.
#pragma once

#include <functional>

#include "hosting/host_model.h"

class QObject;

namespace tolvex::ui {

class ModelWatch {
 public:
  // `refresh` runs for as long as `owner` lives.
  static void attach(hosting::HostModel& model, QObject* owner, std::function<void()> refresh);
};

}  // namespace tolvex::ui
