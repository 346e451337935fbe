#include "net/protocol/net_codec.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.h"
#include "json/reader.h"
#include "json/writer.h"
#include "net/limits.h"
#include "net/protocol/deflate.h"

namespace tolvex::net::NetCodec {
namespace {

// What a welcome holds besides its stores: the heroes, the chronicle, the
// overworld's records; its room grows past this as usual.
constexpr std::size_t welcomeRoomBesideStores = std::size_t{256} * 1024;

}  // namespace

std::vector<std::uint8_t> encode(const NetMessage& message) {
  const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
  // Straight into one buffer, with no tree: the host encodes an update for
  // its players fifteen times a second.
  json::Writer out(maxInflatedBytes);
  // A welcome is mostly its world's stores, each carried as Base64: room
  // for them is made once rather than grown, and copied, a piece at a time.
  if (const auto* welcome = std::get_if<NetMessage::Welcome>(&message.value)) {
    std::size_t stores = 0;
    for (const auto& [key, text] : welcome->welcome.world.world.components) stores += key.size() + text.size();
    out.reserve(std::min(stores / 3 * 4 + welcomeRoomBesideStores, maxInflatedBytes));
  }
  json::write(out, message);
  return deflateRaw(out.take());
}

UpdateEncoder::UpdateEncoder(const WorldDelta& delta) {
  const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
  json::Writer out(maxInflatedBytes);
  json::write(out, delta);
  delta_ = out.take();
}

bool canWrite(const HeroUpdate& hero) {
  const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
  json::Writer out(maxInflatedBytes);
  try {
    json::write(out, hero);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::vector<std::uint8_t> UpdateEncoder::encode(const std::optional<HeroUpdate>& hero) const {
  json::Bytes own;
  if (hero) {
    const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
    json::Writer out(maxInflatedBytes);
    json::write(out, *hero);
    own = out.take();
  }
  // The case and its record as the writer lays them out: keys in order, the
  // player's own part left out when there is none.
  const std::string head = "{\"" + std::string(NetMessage::Update::caseName) + "\":{\"_0\":";
  constexpr std::string_view between = ",\"_1\":";
  constexpr std::string_view tail = "}}";
  json::Bytes text;
  text.reserve(head.size() + delta_.size() + between.size() + own.size() + tail.size());
  text.insert(text.end(), head.begin(), head.end());
  text.insert(text.end(), delta_.begin(), delta_.end());
  if (hero) {
    text.insert(text.end(), between.begin(), between.end());
    text.insert(text.end(), own.begin(), own.end());
  }
  text.insert(text.end(), tail.begin(), tail.end());
  return deflateRaw(text);
}

NetMessage decode(std::span<const std::uint8_t> bytes, std::size_t maxTextBytes) {
  return decodeText(inflateRaw(bytes, maxTextBytes));
}

NetMessage decodeText(std::span<const std::uint8_t> text) {
  const json::DateStyleScope dates(json::DateStyle::referenceSeconds);
  // A welcome or world offer holds a whole world: read in one pass where the
  // text allows it rather than building a tree of the world first.
  return json::decodeDocument<NetMessage>(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

}  // namespace tolvex::net::NetCodec
