// Keeps the computer from going to sleep while a world is hosted, so that
// players are not dropped when the user walks away. The display may still
// sleep: only system sleep is held off.
#pragma once

#include <memory>

namespace tolvex::hosting {

class KeepAwake {
 public:
  // Asks logind for a sleep inhibitor without waiting for the answer; the
  // inhibitor is held from the answer on until this object goes. Without a
  // system bus or logind nothing is held, and nothing is reported: hosting
  // works the same, the computer may just sleep.
  KeepAwake();
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Whether logind has granted the inhibitor (and it is still held).
  bool holding() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tolvex::hosting
