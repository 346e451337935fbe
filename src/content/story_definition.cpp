/*
 * Gives an objective's first card, if any, and a shared empty story whose reference stays valid.
 */
#include "content/story_definition.h"

namespace tolvex {

std::optional<std::string> StoryObjective::card() const {
  if (!cards || cards->empty()) return std::nullopt;
  return cards->front();
}

const StoryDefinition& StoryDefinition::empty() {
  static const StoryDefinition story;
  return story;
}

}  // namespace tolvex
