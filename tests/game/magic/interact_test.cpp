/*
 * Drives landmark touches and waystone travel through a GameBridge and checks the state they leave
 * behind: journal lines, floating texts, shop and warp flags, dungeon and respawn point. Each
 * scenario starts from its own newWorld(), so nothing carries over between tests or table rows.
 * The two halves meet in the hero's pendingWarpMenu and warpSource: touching an attuned waystone
 * sets them, and warp() goes by them before it moves anyone. The early tests call interact() and
 * warp() directly, while the last two send a second hero's actions through performForRemote(),
 * where the order of steps, frames and warps matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/actions/player_action.h"
#include "game/combat/combat_fixture.h"
#include "game/magic/magic_records.h"
#include "game/magic/travel_records.h"
#include "game/world/world_map.h"

namespace tolvex {
namespace {

using namespace testing;

// Takes back() of the journal, so at least one entry must have been written before this is called.
const JournalEntry& lastEntry(const GameBridge& bridge) { return bridge.journal().back(); }

// Text and tile must match on the same event, so the right words over the wrong tile do not count.
// Other floating texts may be pending beside it.
bool floated(const GameBridge& bridge, const std::string& text, TileCoord tile) {
  return std::ranges::any_of(bridge.pendingFloatingTexts,
                             [&](const FloatingTextEvent& e) { return e.text == text && e.tile == tile; });
}

// A landmark entity on an overworld tile, named when a name is given.
Entity landmarkAt(GameBridge& bridge, TileCoord tile, Landmark landmark, std::optional<std::string> name) {
  const Entity entity = bridge.world.createEntity();
  bridge.world.addComponent(Position{tile}, entity);
  bridge.world.addComponent(MapID{MapID::Map::overworld}, entity);
  bridge.world.addComponent(std::move(landmark), entity);
  // Without a name the entity gets no Name component at all, which is not the same as an empty
  // name. The nameless forge case depends on this.
  if (name) bridge.world.addComponent(Name{*name}, entity);
  return entity;
}

TEST(Interact, AWaystoneAttunesFirstAndOpensTheMenuOnALaterStep) {
  auto bridge = newWorld();
  const TileCoord stone{-12, 28};
  const Entity waystone =
      landmarkAt(*bridge, stone, Landmark{"waystone", "ws_thornwick", std::nullopt}, "Thornwick Waystone");
  // A new hero already knows Havenbrook, so the exact set compared after the touch must hold two
  // waystones, not one.
  ASSERT_EQ(bridge->hero->attunedWaystones, std::set<std::string>{"ws_havenbrook"});

  bridge->interact(waystone, stone);
  EXPECT_EQ(bridge->hero->attunedWaystones, (std::set<std::string>{"ws_havenbrook", "ws_thornwick"}));
  // Attuning and opening the menu never happen in the same touch: the first one only records the
  // waystone.
  EXPECT_FALSE(bridge->pendingWarpMenu());
  EXPECT_EQ(lastEntry(*bridge).text,
            "You attune to the Thornwick Waystone waystone. You can now travel here from any waystone or with Recall.");
  EXPECT_EQ(lastEntry(*bridge).kind, JournalKind::quest);
  ASSERT_TRUE(bridge->hero->zoneBanner);
  EXPECT_EQ(bridge->hero->zoneBanner->title, "Waystone Attuned");
  EXPECT_EQ(bridge->hero->zoneBanner->subtitle, "Thornwick Waystone");
  EXPECT_EQ(bridge->hero->zoneBanner->art, bridge->content.art("ui.waystone"));
  EXPECT_FALSE(bridge->hero->zoneBanner->danger);

  const std::size_t lines = bridge->journal().size();
  // Set to the other source beforehand, so the check below proves that the touch itself writes
  // waystone and did not just find it there.
  bridge->hero->warpSource = WarpSource::spell;
  bridge->interact(waystone, stone);
  EXPECT_TRUE(bridge->pendingWarpMenu());
  EXPECT_EQ(bridge->hero->warpSource, WarpSource::waystone);
  // The attuning message is written once. A touch that only opens the menu adds no line to the
  // journal.
  EXPECT_EQ(bridge->journal().size(), lines);
}

TEST(Interact, EachKindOfLandmark) {
  // An empty optional does not mean the same in every column. Without a line the journal must stay
  // unchanged, and without a vendor the shop must stay closed, but without a floatedText the
  // floating texts are simply not checked.
  struct Case {
    const char* name;
    Landmark landmark;
    std::optional<std::string> shown;
    bool ghost;
    // What the hero is told, or floats over the landmark's tile.
    std::optional<std::string> line;
    std::optional<std::string> floatedText;
    std::optional<std::string> vendor;
    std::optional<std::string> vendorKey;
    bool shrine;
  };
  const Case cases[] = {
      {"a shrine heals, and the hero will come back to it", Landmark{"healer", "shrine_havenbrook", std::nullopt},
       "Shrine of the Quiet Flame", false, "The Shrine of the Quiet Flame restores you.", std::nullopt, std::nullopt,
       std::nullopt, true},
      {"a shrine raises a ghost", Landmark{"healer", "shrine_havenbrook", std::nullopt}, "Shrine of the Quiet Flame",
       true, "The Shrine of the Quiet Flame calls your spirit back into your body.", std::nullopt, std::nullopt,
       std::nullopt, true},
      {"a wandering healer goes by the name before the first comma",
       Landmark{"healer_npc", "healer_ilse", std::nullopt}, "Mother Ilse, wandering healer, of the reeds", false,
       "Mother Ilse restores you.", std::nullopt, std::nullopt, std::nullopt, false},
      {"a wandering healer without a comma", Landmark{"healer_npc", "healer_x", std::nullopt}, "Brother Tam", false,
       "Brother Tam restores you.", std::nullopt, std::nullopt, std::nullopt, false},
      {"a trader without a vendor keeps the outpost's stock under its own id",
       Landmark{"trader", "trader_mirefen", std::nullopt}, "Reedhand's Trading Post", false, std::nullopt, std::nullopt,
       "outpost", "trader_mirefen", false},
      {"a trader with its own vendor", Landmark{"trader", "trader_greyhollow", "general"}, "Greyhollow Provisioner",
       false, std::nullopt, std::nullopt, "general", "trader_greyhollow", false},
      {"another kind floats its name", Landmark{"campfire", "greyhollow_campfire", std::nullopt}, "Camp Fire", false,
       std::nullopt, "Camp Fire", std::nullopt, std::nullopt, false},
      {"another kind without a name floats nothing but the empty text",
       Landmark{"forge", "greyhollow_forge", std::nullopt}, std::nullopt, false, std::nullopt, "", std::nullopt,
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    const TileCoord here = openPatch(*bridge, {-300, 30}, 2);
    placeHero(*bridge, here);
    // The landmark stands one tile away from the hero, so the checks below can tell the landmark's
    // tile from the hero's.
    const TileCoord at{here.x + 1, here.y};
    const Entity entity = landmarkAt(*bridge, at, c.landmark, c.shown);
    if (c.ghost) bridge->world.addComponent(Ghost{}, heroEntity(*bridge));
    // Clears the shop flag, the vendor and the queued scene events, so whatever is found
    // afterwards came from interact(). No case expects the vendor "none", so a leftover value
    // cannot pass.
    bridge->setPendingShopOpen(false);
    bridge->activeVendorID() = "none";
    bridge->discardSceneEvents();
    const std::size_t lines = bridge->journal().size();

    bridge->interact(entity, at);

    if (c.line) {
      // Looks only at entries added since the count was taken, and accepts a match among any of
      // them, so an older line cannot satisfy the case and extra new lines do not break it.
      EXPECT_TRUE(std::any_of(bridge->journal().begin() + static_cast<std::ptrdiff_t>(lines), bridge->journal().end(),
                              [&](const JournalEntry& e) { return e.text == *c.line; }));
    } else {
      EXPECT_EQ(bridge->journal().size(), lines);
    }
    if (c.floatedText) {
      EXPECT_TRUE(floated(*bridge, *c.floatedText, at));
    }
    EXPECT_EQ(bridge->pendingShopOpen(), c.vendor.has_value());
    if (c.vendor) {
      // The ID says which stock is sold and the key says whose it is. The Mirefen trader sells
      // "outpost" stock under the key "trader_mirefen", and the one with its own vendor sells
      // "general" under "trader_greyhollow".
      EXPECT_EQ(bridge->activeVendorID(), *c.vendor);
      EXPECT_EQ(bridge->activeVendorKey(), *c.vendorKey);
    }
    // A shrine moves the respawn point to its own tile, not to the hero's. The wandering healers
    // restore the hero too but leave the respawn point in town.
    EXPECT_EQ(bridge->hero->respawnPoint, c.shrine ? RespawnPoint::shrine(at) : RespawnPoint::town());
  }
}

TEST(Interact, NotALandmarkDoesNothing) {
  auto bridge = newWorld();
  const Entity rock = bridge->world.createEntity();
  bridge->world.addComponent(Position{{3, 3}}, rock);
  // The rock has a tile and a name but no Landmark component. The name matters: if interact() went
  // by names alone, "Rock" would float and the check on pending texts would fail.
  bridge->world.addComponent(Name{"Rock"}, rock);
  const std::size_t lines = bridge->journal().size();
  bridge->discardSceneEvents();
  bridge->interact(rock, {3, 3});
  EXPECT_EQ(bridge->journal().size(), lines);
  EXPECT_TRUE(bridge->pendingFloatingTexts.empty());
  EXPECT_FALSE(bridge->pendingShopOpen());
}

TEST(Interact, AChestOpensAndADungeonIsEnteredFromTheHerosTile) {
  auto bridge = newWorld();
  const TileCoord here = openPatch(*bridge, {-300, 30}, 2);
  placeHero(*bridge, here);
  const TileCoord at{here.x + 1, here.y};
  const Entity chest = landmarkAt(*bridge, at, Landmark{"chest", "chest_1", std::nullopt}, "Chest");
  bridge->interact(chest, at);
  // Opening a chest destroys its entity, so the handle must not be used for anything but this
  // check afterwards.
  EXPECT_FALSE(bridge->world.isAlive(chest));
  EXPECT_TRUE(std::ranges::any_of(bridge->journal(),
                                  [](const JournalEntry& e) { return e.text == "You pry open the chest..."; }));

  const Entity door =
      landmarkAt(*bridge, at, Landmark{"dungeon", "hollowmere_barrow", std::nullopt}, "Hollowmere Barrow");
  bridge->interact(door, at);
  EXPECT_EQ(bridge->hero->activeDungeonID, "hollowmere_barrow");
  // The remembered entrance is the tile the hero stood on, here, and not the door's tile one step
  // further in x.
  EXPECT_EQ(bridge->hero->caveEntranceOverworldTile, here);
}

TEST(WarpDestinations, EveryWaystoneOfTheLayoutInOrderAttunedOrNot) {
  auto bridge = newWorld();
  // Replaces the starting set, so Havenbrook is no longer attuned. The first entry of the list
  // must then be unattuned and a later one attuned, which a flag that is the same for all entries
  // would fail.
  bridge->hero->attunedWaystones = {"ws_thornwick"};
  const auto list = bridge->warpDestinations();

  std::vector<std::string> ids;
  // The expected ids are read from the layout in its own order, so adding or moving a waystone
  // there does not break the test.
  for (const auto& landmark : bridge->overworld.map.definition().landmarks) {
    if (landmark.kind == "waystone") ids.push_back(landmark.id);
  }
  ASSERT_EQ(list.size(), ids.size());
  ASSERT_GE(ids.size(), 2u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    const LandmarkDefinition& landmark = *bridge->overworld.map.landmarkWithID(ids[i]);
    const ZoneDefinition* zone = bridge->overworld.map.zone(landmark.tile());
    // The zone is dereferenced below, so the test stops here if a waystone of the layout lies
    // outside every zone.
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(list[i].id, ids[i]);
    EXPECT_EQ(list[i].target, TravelTarget::waystone(ids[i]));
    EXPECT_EQ(list[i].name, *landmark.name);
    EXPECT_EQ(list[i].zoneName, zone->name);
    EXPECT_EQ(list[i].zoneArt, bridge->content.zoneArt(*zone));
    EXPECT_EQ(list[i].levelText, zone->levelText());
    EXPECT_EQ(list[i].attuned, ids[i] == "ws_thornwick");
    EXPECT_EQ(list[i].detail, std::nullopt);
  }
  EXPECT_EQ(list.front().id, "ws_havenbrook");
  EXPECT_EQ(list.front().name, "Havenbrook Waystone");

  // Off every zone a waystone shows the waystone art, and its id without a
  // name.
  WorldDefinition layout = bridge->overworld.map.definition();
  // The campfire is there to be filtered out: two landmarks go in and one destination comes back.
  layout.landmarks = {LandmarkDefinition{"ws_lost", "waystone", std::nullopt, 4000, 4000, std::nullopt},
                      LandmarkDefinition{"camp", "campfire", "Camp", 1, 1, std::nullopt}};
  bridge->overworld.map = WorldMap(std::move(layout));
  const auto lost = bridge->warpDestinations();
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].name, "ws_lost");
  EXPECT_EQ(lost[0].zoneName, "");
  EXPECT_EQ(lost[0].levelText, "");
  EXPECT_EQ(lost[0].zoneArt, bridge->content.art("ui.waystone"));
  EXPECT_FALSE(lost[0].attuned);
}

TEST(Warp, OnlyFromAWaystonesOpenMenuAndOnlyToAttunedWaystones) {
  // A refused warp ends in one of two ways, hence separate columns for travel and menu. A waystone
  // that is unknown or not attuned still closes the menu, while a wrong source or the client role
  // leaves it open.
  struct Case {
    const char* name;
    bool menuOpen;
    WarpSource source;
    NetRole role;
    std::string to;
    bool travels;
    bool menuAfter;
  };
  const Case cases[] = {
      {"from the open waystone menu", true, WarpSource::waystone, NetRole::solo, "ws_greyhollow", true, false},
      {"on the host", true, WarpSource::waystone, NetRole::host, "ws_greyhollow", true, false},
      {"to a waystone not attuned: the menu closes, nothing more", true, WarpSource::waystone, NetRole::solo,
       "ws_thornwick", false, false},
      {"to no waystone at all", true, WarpSource::waystone, NetRole::solo, "nowhere", false, false},
      {"with the menu closed", false, WarpSource::waystone, NetRole::solo, "ws_greyhollow", false, false},
      {"with a menu that no waystone opened", true, WarpSource::spell, NetRole::solo, "ws_greyhollow", false, true},
      {"on a player's device, which leaves it to the host", true, WarpSource::waystone, NetRole::client,
       "ws_greyhollow", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    const TileCoord start = openPatch(*bridge, {-300, 30}, 2);
    placeHero(*bridge, start);
    bridge->hero->attunedWaystones = {"ws_havenbrook", "ws_greyhollow"};
    // Menu and source are set by hand, without touching a waystone, so each row changes just the
    // conditions that warp() itself looks at.
    bridge->hero->pendingWarpMenu = c.menuOpen;
    bridge->hero->warpSource = c.source;
    bridge->role = c.role;

    bridge->warp(c.to);

    EXPECT_EQ(bridge->pendingWarpMenu(), c.menuAfter);
    if (c.travels) {
      EXPECT_EQ(heroTile(*bridge), (TileCoord{28, 3}));
      EXPECT_EQ(lastEntry(*bridge).text, "The world blurs, and you step out at Greyhollow Waystone.");
      EXPECT_TRUE(bridge->hero->pendingMapTransition);
    } else {
      EXPECT_EQ(heroTile(*bridge), start);
    }
  }
}

TEST(Warp, AWaystoneMenuCannotBeUsedToLeaveADungeonWithoutIt) {
  // A device asking to warp while deep in a dungeon, with no waystone menu
  // open, stays where it is with its level intact.
  auto bridge = newWorld();
  // The destination is attuned, so a missing attunement cannot be what stops the warp.
  bridge->hero->attunedWaystones = {"ws_havenbrook"};
  bridge->hero->currentMap = MapID::Map::cave;
  bridge->hero->caveFloorTiles = {{0, 0}};
  bridge->hero->activeDungeonID = "hollowmere_barrow";
  bridge->world.setComponent(Position{{0, 0}}, heroEntity(*bridge));
  bridge->warp("ws_havenbrook");
  EXPECT_EQ(bridge->hero->currentMap, MapID::Map::cave);
  EXPECT_EQ(bridge->hero->activeDungeonID, "hollowmere_barrow");
  EXPECT_EQ(heroTile(*bridge), (TileCoord{0, 0}));
}

TEST(Warp, TheWaystoneMenuServesOnlyTheSpotItWasOpenedFrom) {
  // A player beside the shipped Havenbrook Waystone, just north of the town
  // gate, with the world's first hero playing so that frames run.
  using Meanwhile = std::function<void(GameBridge&, const std::shared_ptr<Hero>&)>;
  constexpr double frame = 1.0 / 30;
  const TileCoord stone{0, -4};
  const TileCoord beside{0, -3};
  // A step sent from the player's device as soon as its pace allows.
  const auto stepToward = [&](GameBridge& bridge, const std::shared_ptr<Hero>& who, TileCoord target) {
    // Waits at most 30 frames of a thirtieth, about one second, so a hero who never becomes ready
    // cannot hang the test. These frames also give the world a chance to close the menu.
    for (int f = 0; f < 30 && bridge.gameTime < who->actionReadyAt; ++f) bridge.update(frame);
    bridge.performForRemote(PlayerAction::step(target), who);
  };
  struct Case {
    const char* name;
    Meanwhile meanwhile;
    bool menuStays;
  };
  const Case cases[] = {
      {"standing still", [](GameBridge&, const std::shared_ptr<Hero>&) {}, true},
      {"touching the waystone again and doing other things",
       [&](GameBridge& bridge, const std::shared_ptr<Hero>& who) {
         // The step is aimed at the waystone's own tile, so it counts as a touch: the hero stays
         // beside the stone and the menu stays open.
         stepToward(bridge, who, stone);
         bridge.performForRemote(PlayerAction::target(std::nullopt), who);
         bridge.update(frame);
       },
       true},
      {"one step off",
       [&](GameBridge& bridge, const std::shared_ptr<Hero>& who) {
         stepToward(bridge, who, {0, -1});
       },
       false},
      {"walking into town, where travel would leave from",
       [&](GameBridge& bridge, const std::shared_ptr<Hero>& who) {
         // Stops as soon as the hero leaves the overworld, and after six steps at the latest.
         for (int step = 0; step < 6 && who->currentMap == MapID::Map::overworld; ++step)
           stepToward(bridge, who, WorldMap::townTile);
         // A failed ASSERT leaves only this lambda, not the test, so the checks after meanwhile()
         // would still run.
         ASSERT_EQ(who->currentMap, MapID::Map::city);
       },
       false},
      {"carried off by something other than a step: closed on the next frame",
       [&](GameBridge& bridge, const std::shared_ptr<Hero>& who) {
         // Writes the position directly, so no step is there to close the menu. Only the following
         // frame can notice that the hero is one tile off.
         bridge.world.setComponent(Position{{1, -3}}, *who->entity);
         bridge.update(frame);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bridge = newWorld();
    bridge->role = NetRole::host;
    // The first hero steps out of the way to town.
    placeHero(*bridge, {2, -2});
    const auto wren = bridge->addHero("Wren", CharacterTemplate::warrior);
    wren->attunedWaystones = {"ws_havenbrook", "ws_greyhollow"};
    // placeHero() moves the acting hero, so it has to run inside acting(); otherwise the first
    // hero would be moved instead of Wren.
    bridge->acting(wren, [&] { placeHero(*bridge, beside); });
    // Both have heard the opening words, so no dialogue holds the world still.
    for (const auto& h : bridge->heroes) bridge->acting(h, [&] { bridge->markHeard("prologue"); });
    // Havenbrook is already in Wren's set, so this first touch opens the menu instead of attuning.
    stepToward(*bridge, wren, stone);
    ASSERT_TRUE(wren->pendingWarpMenu);
    ASSERT_EQ(wren->warpSource, WarpSource::waystone);

    c.meanwhile(*bridge, wren);
    EXPECT_EQ(wren->pendingWarpMenu, c.menuStays);
    // Map and tile are noted after the move but before the warp, so a refused warp can be shown to
    // change neither.
    const MapID::Map map = wren->currentMap;
    const TileCoord at = bridge->acting(wren, [&] { return heroTile(*bridge); });

    // A warp sent after leaving, even one a device had queued before the
    // frame that closes the menu, goes nowhere.
    bridge->performForRemote(PlayerAction::warp("ws_greyhollow"), wren);
    if (c.menuStays) {
      EXPECT_EQ(wren->currentMap, MapID::Map::overworld);
      EXPECT_EQ(bridge->acting(wren, [&] { return heroTile(*bridge); }), (TileCoord{28, 3}));
    } else {
      EXPECT_EQ(wren->currentMap, map);
      EXPECT_EQ(bridge->acting(wren, [&] { return heroTile(*bridge); }), at);
    }
    // Closed in every case: either leaving the spot closed it already, or the warp that worked
    // did.
    EXPECT_FALSE(wren->pendingWarpMenu);
  }
}

TEST(Warp, AWarpQueuedBehindAStepOffTheSpotGoesNowhere) {
  // Both actions arrive between two frames: the step closes the menu at
  // once, not a frame later.
  auto bridge = newWorld();
  bridge->role = NetRole::host;
  const auto wren = bridge->addHero("Wren", CharacterTemplate::warrior);
  wren->attunedWaystones = {"ws_havenbrook", "ws_greyhollow"};
  bridge->acting(wren, [&] { placeHero(*bridge, {0, -3}); });
  bridge->performForRemote(PlayerAction::step({0, -4}), wren);
  ASSERT_TRUE(wren->pendingWarpMenu);
  // Makes Wren ready at once without running a frame. Waiting with update() would let the frame
  // close the menu and hide whether the step did it.
  wren->actionReadyAt = bridge->gameTime;
  bridge->performForRemote(PlayerAction::step({0, -1}), wren);
  EXPECT_FALSE(wren->pendingWarpMenu);
  bridge->performForRemote(PlayerAction::warp("ws_greyhollow"), wren);
  // The step goes one tile from {0, -3} toward {0, -1} and ends on {0, -2}. A warp that got
  // through would have ended on {28, 3}.
  EXPECT_EQ(bridge->acting(wren, [&] { return heroTile(*bridge); }), (TileCoord{0, -2}));
}

}  // namespace
}  // namespace tolvex
