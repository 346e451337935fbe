// The sheet shown while the host waits for a world sent from a device.
#pragma once

#include <QDialog>

#include "hosting/host_model.h"

class QPropertyAnimation;

namespace tolvex::ui {

class ReceiveSheet : public QDialog {
 public:
  explicit ReceiveSheet(hosting::HostModel& model, QWidget* parent = nullptr);

  // "Cancel", Escape and closing the sheet all end the wait; the sheet then
  // hides, as the window would hide it once the wait is over.
  void reject() override;

  // The arrow's pulse, which runs for as long as the sheet lives.
  const QPropertyAnimation* pulse() const { return pulse_; }

 private:
  hosting::HostModel& model_;
  QPropertyAnimation* pulse_;
};

}  // namespace tolvex::ui
