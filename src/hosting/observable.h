// Observable state for the window and the tray: an owner publishes a new
// value of one of its properties, and every observer hears the property's
// name, but only when the value differs from the old one.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex::hosting {

class Observable {
 public:
  using Observer = std::function<void(std::string_view property)>;

  // Observers stay for the owner's life; the window and the tray each add one.
  void observe(Observer observer) { observers_.push_back(std::move(observer)); }

 protected:
  // Stores the value and tells the observers, unless it is the old value.
  template <class T, class U>
  bool publish(T& field, U&& value, std::string_view property) {
    if (field == value) return false;
    field = std::forward<U>(value);
    notify(property);
    return true;
  }

  // Tells the observers whatever the value; for properties that notify on
  // every assignment.
  void notify(std::string_view property) {
    // An observer may add another while being told; the new one hears the
    // next change.
    const std::size_t count = observers_.size();
    for (std::size_t i = 0; i < count; ++i) {
      const Observer observer = observers_[i];
      observer(property);
    }
  }

 private:
  std::vector<Observer> observers_;
};

}  // namespace tolvex::hosting
