// A world of the shipped story for the speaker and dialogue tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/core/bridge_fixture.h"
#include "game/quests/story_records.h"

namespace tolvex::testing {

// A level-1 hero (the artisan's skills are crafts, not combat) in a world of
// the shipped story, with an empty pack of the cards the story asks for.
class StoryWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    setCarried("iron_ingot", 0);
    setCarried("coal", 0);
    ASSERT_EQ(bridge->playerLevel(), 1);
  }

  void startWorld(const std::string& id, std::map<std::string, std::int64_t> counts = {}) {
    QuestProgress progress;
    progress.counts = std::move(counts);
    progress.startedBy = "Someone";
    bridge->quests.storyWorld.active[id] = progress;
  }

  void startPersonal(const std::string& id, std::map<std::string, std::int64_t> counts = {}) {
    QuestProgress progress;
    progress.counts = std::move(counts);
    progress.startedBy = bridge->hero->name;
    bridge->heroStory().active[id] = progress;
  }

  void setCarried(const std::string& card, std::int64_t count) {
    for (int guard = 0; guard < 100 && packIndex(*bridge, card) >= 0; ++guard) {
      bridge->setStack(packIndex(*bridge, card), 0);
    }
    if (count > 0) bridge->giveOrDrop(card, count, 0);
    ASSERT_EQ(packCount(*bridge, card), count);
  }

  std::unique_ptr<GameBridge> bridge = newWorld(CharacterTemplate::artisan);
};

}  // namespace tolvex::testing
