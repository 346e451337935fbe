// The one message type between the host and the players' devices, with the
// records its cases carry. Each case is written as a one-key object naming
// it, its unlabelled values under "_0" and "_1": {"stepAway":{"_0":true}},
// {"idleWarning":{}}. Dates inside are seconds since 2001-01-01, which the
// codec (net_codec.h) selects for the whole message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ecs/entity.h"
#include "game/actions/player_action.h"
#include "game/core/character_template.h"
#include "game/core/game_save.h"
#include "game/core/journal_records.h"
#include "game/quests/story_records.h"
#include "json/case_enum.h"
#include "json/json.h"
#include "net/protocol/hero_screens.h"
#include "net/protocol/world_delta.h"

namespace tolvex::net {

// NetMessage::protocolVersion; a join request or world offer with another
// number is refused by its receiver.
inline constexpr std::int64_t wireProtocolVersion = 4;

// A device's request for a hero in the hosted world.
struct JoinRequest {
  std::int64_t protocolVersion = wireProtocolVersion;
  // Stable per player: a returning player with the same id gets its hero back.
  std::string playerID;
  // The name of a new hero.
  std::string name;
  // Key "template"; the starting class of a new hero.
  CharacterTemplate characterTemplate = CharacterTemplate::warrior;

  friend bool operator==(const JoinRequest&, const JoinRequest&) = default;
  static constexpr auto jsonFields() {
    return json::fields(json::field("protocolVersion", &JoinRequest::protocolVersion),
                        json::field("playerID", &JoinRequest::playerID), json::field("name", &JoinRequest::name),
                        json::field("template", &JoinRequest::characterTemplate));
  }
  static json::Value toJson(const JoinRequest& request) { return json::encodeRecord(request); }
  // Reads the fields, then cuts the name and player id to their caps and
  // drops their control characters (net/limits.h).
  static JoinRequest fromJson(const json::Value& value);
};

// A whole world handed from a device to the host's world receiver.
struct WorldOffer {
  std::int64_t protocolVersion = wireProtocolVersion;
  // Given to the world's first hero when it has no player id.
  std::string ownerID;
  GameSave world;

  static constexpr auto jsonFields() {
    return json::fields(json::field("protocolVersion", &WorldOffer::protocolVersion),
                        json::field("ownerID", &WorldOffer::ownerID), json::field("world", &WorldOffer::world));
  }
};

// The answer to an accepted join: the player's hero and the world it is in.
struct Welcome {
  EntityID heroEntityID = 0;
  // The other heroes' player ids are removed from it.
  GameSave world;

  static constexpr auto jsonFields() {
    return json::fields(json::field("heroEntityID", &Welcome::heroEntityID), json::field("world", &Welcome::world));
  }
};

// The share of an update that concerns one player's own hero: only what
// changed since it was last sent to that player.
struct HeroUpdate {
  std::optional<HeroSave> save;
  // Newer than those already sent, oldest first; always written.
  std::vector<JournalEntry> journal;
  std::optional<ZoneBanner> banner;
  std::optional<HeroScreens> screens;
  std::optional<Caption> caption;

  bool isEmpty() const { return !save && journal.empty() && !banner && !screens && !caption; }

  static constexpr auto jsonFields() {
    return json::fields(json::optionalField("save", &HeroUpdate::save), json::field("journal", &HeroUpdate::journal),
                        json::optionalField("banner", &HeroUpdate::banner),
                        json::optionalField("screens", &HeroUpdate::screens),
                        json::optionalField("caption", &HeroUpdate::caption));
  }
};

struct NetMessage {
  static constexpr std::int64_t protocolVersion = wireProtocolVersion;

  // Device to host: a hero in the hosted world, please.
  struct Join {
    static constexpr std::string_view caseName = "join";
    JoinRequest request;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Join::request)); }
  };
  // Device to host: one request of the player.
  struct Action {
    static constexpr std::string_view caseName = "action";
    PlayerAction action;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Action::action)); }
  };
  // Device to host: true when the player steps away (the hero leaves the
  // board), false when it is back.
  struct StepAway {
    static constexpr std::string_view caseName = "stepAway";
    bool away = false;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &StepAway::away)); }
  };
  // Device to the host's world receiver: store this world.
  struct OfferWorld {
    static constexpr std::string_view caseName = "offerWorld";
    WorldOffer offer;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &OfferWorld::offer)); }
  };
  // Host to a device that has just connected.
  struct Hosting {
    static constexpr std::string_view caseName = "hosting";
    std::string worldName;
    std::string hostName;
    static constexpr auto jsonFields() {
      return json::fields(json::field("worldName", &Hosting::worldName), json::field("hostName", &Hosting::hostName));
    }
  };
  // Host to device: the join was accepted.
  struct Welcome {
    static constexpr std::string_view caseName = "welcome";
    net::Welcome welcome;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Welcome::welcome)); }
  };
  // Host or world receiver to device: a sentence saying why a join or offer
  // was refused.
  struct Refused {
    static constexpr std::string_view caseName = "refused";
    std::string reason;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &Refused::reason)); }
  };
  // Host to device: the world's changes, and the player's own hero's when
  // there are any.
  struct Update {
    static constexpr std::string_view caseName = "update";
    WorldDelta delta;
    std::optional<HeroUpdate> hero;
    static constexpr auto jsonFields() {
      return json::fields(json::field("_0", &Update::delta), json::optionalField("_1", &Update::hero));
    }
  };
  // Host to every connected player: whether the host is away.
  struct HostAway {
    static constexpr std::string_view caseName = "hostAway";
    bool away = false;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &HostAway::away)); }
  };
  // Host to device: the player will soon be sent home for idling.
  struct IdleWarning {
    static constexpr std::string_view caseName = "idleWarning";
  };
  // Host to device: the player was sent home, for the reason given.
  struct SentHome {
    static constexpr std::string_view caseName = "sentHome";
    std::string reason;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &SentHome::reason)); }
  };
  // World receiver to device: the offered world, of this name, was stored.
  struct WorldTaken {
    static constexpr std::string_view caseName = "worldTaken";
    std::string worldName;
    static constexpr auto jsonFields() { return json::fields(json::field("_0", &WorldTaken::worldName)); }
  };

  std::variant<Join, Action, StepAway, OfferWorld, Hosting, Welcome, Refused, Update, HostAway, IdleWarning, SentHome,
               WorldTaken>
      value;

  // There is no empty message, so decoding builds one from its case.
  NetMessage(Join c) : value(std::move(c)) {}
  NetMessage(Action c) : value(std::move(c)) {}
  NetMessage(StepAway c) : value(std::move(c)) {}
  NetMessage(OfferWorld c) : value(std::move(c)) {}
  NetMessage(Hosting c) : value(std::move(c)) {}
  NetMessage(Welcome c) : value(std::move(c)) {}
  NetMessage(Refused c) : value(std::move(c)) {}
  NetMessage(Update c) : value(std::move(c)) {}
  NetMessage(HostAway c) : value(std::move(c)) {}
  NetMessage(IdleWarning c) : value(std::move(c)) {}
  NetMessage(SentHome c) : value(std::move(c)) {}
  NetMessage(WorldTaken c) : value(std::move(c)) {}

  // The case name of the message held ("join", "idleWarning", ...).
  std::string_view caseName() const { return json::caseName(*this); }
};

}  // namespace tolvex::net

// Coding a message instantiates the coding of every record it can carry, a
// saved world among them: it is compiled once, in net_message.cpp, and not in
// every file that sends or reads a message.
template <>
struct tolvex::json::Codec<tolvex::net::NetMessage> {
  static Value encode(const net::NetMessage& message);
  static net::NetMessage decode(const Value& value);
};
