#include "game/core/game_save.h"

#include <utility>

#include "json/base64.h"

namespace tolvex {

BridgeSave BridgeSave::fromJson(const json::Value& value) {
  BridgeSave save;
  json::decodeRecordInto(value, save);
  if (!save.heroes) {
    HeroSave one;
    json::decodeRecordInto(value, one, json::Absent::keepsDefault);
    one.entityID = json::optional<EntityID>(value, "playerEntityID");
    save.legacyHero = std::move(one);
  }
  return save;
}

std::vector<HeroSave> BridgeSave::heroSaves(const std::string& name,
                                            const std::optional<std::string>& characterTemplate) const {
  if (heroes) return *heroes;

  HeroSave one = legacyHero.value_or(HeroSave{});
  one.name = name;
  one.characterTemplate = characterTemplate.value_or("warrior");
  // Version 2 kept merchant progress in the world's trade state.
  one.merchant = trade ? trade->legacyMerchant() : MerchantRecord{};
  return {std::move(one)};
}

json::Value encodeGameSaveValue(const GameSave& save, json::DateStyle dates) {
  const json::DateStyleScope scope(dates);
  return json::encode(save);
}

json::Bytes encodeGameSave(const GameSave& save, json::DateStyle dates) {
  // The component stores are nearly all of a saved game's bytes, and they
  // are Base64 text already: they are written straight into the document
  // instead of being copied into a JSON tree and escaped character by
  // character again. Everything else goes through the JSON layer as usual;
  // the result is the same compact, key-sorted text that dumping
  // encodeGameSaveValue gives.
  const json::DateStyleScope scope(dates);
  WorldSave shell;
  shell.nextEntityID = save.world.nextEntityID;
  shell.livingEntities = save.world.livingEntities;
  shell.rngState = save.world.rngState;
  shell.tick = save.world.tick;
  json::Value worldRest = json::encode(shell);
  worldRest.erase("components");
  const std::string rest = json::dump(worldRest);  // "{...}", never empty

  const std::string bridge = json::dump(json::encode(save.bridge));
  const std::string metadata = json::dump(json::encode(save.metadata));
  std::size_t size = bridge.size() + metadata.size() + rest.size() + 64;
  for (const auto& [key, data] : save.world.components) size += key.size() + (data.size() + 2) / 3 * 4 + 16;

  json::Bytes out;
  out.reserve(size);
  const auto put = [&out](std::string_view piece) { out.insert(out.end(), piece.begin(), piece.end()); };
  put("{\"bridge\":");
  put(bridge);
  put(",\"metadata\":");
  put(metadata);
  put(",\"world\":{\"components\":{");
  bool first = true;
  for (const auto& [key, data] : save.world.components) {
    if (!first) put(",");
    first = false;
    put(json::dump(json::Value(key)));
    put(":\"");
    put(json::base64Encode(data));
    put("\"");
  }
  put("},");
  put(std::string_view(rest).substr(1));
  put("}");
  return out;
}

GameSave decodeGameSaveValue(const json::Value& value, json::DateStyle dates) {
  const json::DateStyleScope scope(dates);
  return json::decode<GameSave>(value);
}

GameSave decodeGameSave(std::string_view text, json::DateStyle dates) {
  if (text.size() > kMaxGameSaveBytes) {
    throw json::DecodeError("The saved game is " + std::to_string(text.size()) + " bytes long, more than the " +
                            std::to_string(kMaxGameSaveBytes) + " bytes a saved game may have.");
  }
  return decodeGameSaveValue(json::parse(text), dates);
}

GameSave decodeGameSave(const json::Bytes& bytes, json::DateStyle dates) {
  return decodeGameSave(json::asText(bytes), dates);
}

}  // namespace tolvex
