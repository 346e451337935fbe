// The shipped mage on a cleared patch of the overworld, with what spell
// tests set up and read back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game/combat/combat_fixture.h"

namespace tolvex::testing {

// The bridge is made by its member initialiser, so it exists before the constructor body places
// the hero and sets the starting values. Setters replace whole components on the hero's entity,
// and readers look at the bridge afresh on each call.
struct MageFixture {
  std::unique_ptr<GameBridge> bridge = newWorld(CharacterTemplate::mage);
  TileCoord centre;

  MageFixture() {
    centre = openPatch(*bridge, {-300, 30}, 10);
    placeHero(*bridge, centre);
    bridge->gameTime = 100;
    // Nothing worn: magery is the trained value and no cloth wears.
    bridge->equipped().clear();
    setMagery(40);
    setMana(100);
    // Comes last, so a test's journal and floating texts start empty whatever the setup reported.
    forgetReports();
  }

  World& world() { return bridge->world; }
  Entity body() const { return heroEntity(*bridge); }
  // Offsets count from the patch's centre, not from where the hero stands now: at(3) stays the
  // same tile after the hero walks.
  TileCoord at(std::int64_t dx, std::int64_t dy = 0) const { return {centre.x + dx, centre.y + dy}; }

  // Changes one skill in a copy of the component and writes it back, so the other skills keep
  // their values.
  void setSkill(SkillID skill, double value) {
    auto skills = world().getComponent<Skills>(body()).value_or(Skills{});
    skills.set(skill, value);
    world().setComponent(skills, body());
  }
  void setMagery(double value) { setSkill(SkillID::magery, value); }
  void setMana(std::int64_t current) { world().setComponent(Mana{current, 100}, body()); }
  std::int64_t mana() const { return bridge->world.getComponent<Mana>(body())->current; }

  // Puts a spell into the content, and into the spellbook unless told not to.
  const SpellDefinition& teach(SpellDefinition spell, bool inBook = true) {
    // Copied before the move below empties spell, since learn and the returned lookup still need
    // the id.
    const std::string id = spell.id;
    bridge->content.spells[id] = std::move(spell);
    if (inBook) learn(id);
    return bridge->content.spells[id];
  }
  void learn(const std::string& id) {
    auto book = world().getComponent<Spellbook>(body()).value_or(Spellbook{});
    book.known.push_back(id);
    world().setComponent(book, body());
  }
  void forget(const std::string& id) {
    auto book = world().getComponent<Spellbook>(body()).value_or(Spellbook{});
    // Removes every copy, so an id learned twice is gone after one call.
    std::erase(book.known, id);
    world().setComponent(book, body());
  }
  // The id must be in the content, as the lookup is dereferenced unchecked.
  const SpellDefinition& shipped(const std::string& id) const { return *bridge->content.spell(id); }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& entry : bridge->hero->journal) out.push_back(entry.text);
    return out;
  }
  std::string lastLine() const {
    const auto& journal = bridge->hero->journal;
    return journal.empty() ? std::string() : journal.back().text;
  }
  std::vector<std::string> floats() const {
    std::vector<std::string> out;
    for (const auto& event : bridge->pendingFloatingTexts.events()) out.push_back(event.text);
    return out;
  }
  void forgetReports() {
    bridge->hero->journal.clear();
    bridge->discardSceneEvents();
  }
};

}  // namespace tolvex::testing
