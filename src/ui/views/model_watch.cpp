#include "ui/views/model_watch.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tolvex::ui {

namespace {

struct Watcher {
  QPointer<QObject> owner;
  std::function<void()> refresh;
  bool pending = false;
};

// One list of watchers per model, told by one observer on each of its three
// observables.
struct Hub {
  std::vector<std::shared_ptr<Watcher>> watchers;

  void changed() {
    std::erase_if(watchers, [](const auto& watcher) { return watcher->owner.isNull(); });
    for (const auto& watcher : watchers) {
      if (watcher->pending) continue;
      watcher->pending = true;
      QTimer::singleShot(0, watcher->owner.data(), [weak = std::weak_ptr<Watcher>(watcher)] {
        const auto alive = weak.lock();
        if (!alive) return;
        alive->pending = false;
        if (alive->owner) alive->refresh();
      });
    }
  }
};

std::map<hosting::HostModel*, std::shared_ptr<Hub>>& hubs() {
  static std::map<hosting::HostModel*, std::shared_ptr<Hub>> all;
  return all;
}

}  // namespace

void ModelWatch::attach(hosting::HostModel& model, QObject* owner, std::function<void()> refresh) {
  auto& hub = hubs()[&model];
  if (!hub) {
    hub = std::make_shared<Hub>();
    const std::weak_ptr<Hub> weak = hub;
    const auto tell = [weak](auto&&...) {
      if (const auto alive = weak.lock()) alive->changed();
    };
    model.observe(tell);
    model.host().observe(tell);
    auto previous = std::move(model.library().onEntriesChanged);
    model.library().onEntriesChanged = [previous = std::move(previous), tell] {
      if (previous) previous();
      tell();
    };
  }
  auto watcher = std::make_shared<Watcher>();
  watcher->owner = owner;
  watcher->refresh = std::move(refresh);
  hub->watchers.push_back(watcher);
  // When the last view of a model goes, so does its hub: a model made later
  // at the same address starts with a hub of its own.
  QObject::connect(owner, &QObject::destroyed, [modelAddress = &model, gone = watcher.get()] {
    const auto found = hubs().find(modelAddress);
    if (found == hubs().end()) return;
    auto& watchers = found->second->watchers;
    std::erase_if(watchers, [gone](const auto& watcher) { return watcher.get() == gone; });
    if (watchers.empty()) hubs().erase(found);
  });
}

}  // namespace tolvex::ui
