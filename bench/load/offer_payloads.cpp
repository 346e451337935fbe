#include "offer_payloads.h"

#include <zlib.h>

#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "bench_world.h"
#include "bomb.h"
#include "game/core/game_save.h"
#include "hosting/limits.h"
#include "net/protocol/deflate.h"
#include "net/protocol/net_codec.h"
#include "net/protocol/net_message.h"

namespace tolvex::bench::load {

namespace {

constexpr std::string_view honestOwner = "load-offer-probe";
// Stands for offer-version's owner id in the text it is cut from.
constexpr std::string_view ownerMarker = "tolvex-load-owner-id-goes-here";
// The owner ids' random letters come from a pool longer than DEFLATE's
// 32 KiB window, so that they never repeat within it.
constexpr std::size_t letterPoolBytes = (std::size_t{1} << 20) + 7;
constexpr std::size_t chunkBytes = std::size_t{1} << 20;
// offer-version's owner id: in every 64 letters, this many random ones and
// a run of one letter after them, about 3.5 bytes of text to one deflated.
constexpr std::size_t blockBytes = 64;
constexpr std::size_t randomPerBlock = 20;
constexpr std::size_t trickleAnnouncedBytes = std::size_t{64} * 1024 * 1024;
// A byte every 3 s: more than three hours of trickle after the quick part.
constexpr std::size_t trickleTailBytes = 4096;
constexpr std::size_t headerBytes = 4;

std::string offerStart() {
  return R"({"offerWorld":{"_0":{"protocolVersion":)" + std::to_string(net::wireProtocolVersion) + R"(,"ownerID":")";
}

std::string letterPool(std::uint32_t seed) {
  static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(seed);
  std::string pool(letterPoolBytes, 'A');
  for (char& letter : pool) letter = letters[random() % letters.size()];
  return pool;
}

void writeHeader(Bytes& frame, std::size_t length) {
  const auto size = static_cast<std::uint32_t>(length);
  for (std::size_t i = 0; i < headerBytes; ++i) frame[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
}

// One raw DEFLATE stream appended to `out` as it is fed.
class RawDeflater {
 public:
  RawDeflater(int level, Bytes& out) : out_(out) {
    if (::deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("An offer's deflater could not be set up.");
    }
  }
  ~RawDeflater() { ::deflateEnd(&stream_); }
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;

  void feed(std::string_view text, int flush) {
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream_.avail_in = static_cast<uInt>(text.size());
    int result = Z_OK;
    do {
      stream_.next_out = buffer_;
      stream_.avail_out = sizeof buffer_;
      result = ::deflate(&stream_, flush);
      if (result == Z_STREAM_ERROR) throw std::runtime_error("An offer's deflater failed.");
      out_.insert(out_.end(), buffer_, buffer_ + (sizeof buffer_ - stream_.avail_out));
    } while (stream_.avail_out == 0 || stream_.avail_in > 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }
  std::size_t taken() const { return stream_.total_in; }

 private:
  Bytes& out_;
  z_stream stream_{};
  Bytef buffer_[64 * 1024];
};

}  // namespace

std::shared_ptr<const Bytes> honestOffer() {
  DataFolder folder;
  const std::filesystem::path url = makeWorld();
  SaveFileRead read = readSaveFile(url, maxSavedGameBytes);
  if (read.outcome != SaveFileRead::Outcome::read) {
    throw std::runtime_error("The honest offer's world could not be read back.");
  }
  GameSave save = decodeGameSave(read.text, json::DateStyle::iso8601);
  const net::NetMessage message(net::NetMessage::OfferWorld{
      net::WorldOffer{net::wireProtocolVersion, std::string(honestOwner), std::move(save)}});
  return std::make_shared<const Bytes>(framed(net::NetCodec::encode(message)));
}

OfferPayload bombOffer() {
  return {std::make_shared<const Bytes>(framed(makeBomb(bombInflatedBytes, offerStart()))), bombInflatedBytes};
}

OfferPayload versionOffer(std::span<const std::uint8_t> honest) {
  if (honest.size() <= headerBytes) throw std::runtime_error("There is no honest offer to make offer-version's from.");
  net::NetMessage message = net::NetCodec::decode(honest.subspan(headerBytes));
  auto* offered = std::get_if<net::NetMessage::OfferWorld>(&message.value);
  if (offered == nullptr) throw std::runtime_error("The honest offer is no world offer.");
  offered->offer.protocolVersion = net::wireProtocolVersion + 1;
  offered->offer.ownerID = std::string(ownerMarker);
  const Bytes inflated = net::inflateRaw(net::NetCodec::encode(message));
  const std::string_view text(reinterpret_cast<const char*>(inflated.data()), inflated.size());
  const std::size_t at = text.find(ownerMarker);
  if (at == std::string_view::npos) throw std::runtime_error("offer-version's owner id has no place in the offer.");
  const std::string_view before = text.substr(0, at);
  const std::string_view after = text.substr(at + ownerMarker.size());

  const std::size_t compressedGoal = hosting::maxReceivedWorldBytes - versionOfferRoomBytes;
  const std::size_t inflatedGoal = net::maxInflatedBytes - versionOfferRoomBytes - after.size();
  Bytes frame(headerBytes);
  frame.reserve(headerBytes + compressedGoal + versionOfferRoomBytes);
  std::size_t inflatedBytes = 0;
  {
    RawDeflater deflater(Z_BEST_SPEED, frame);
    deflater.feed(before, Z_NO_FLUSH);
    const std::string pool = letterPool(5);
    std::string chunk(chunkBytes, 'a');
    std::size_t from = 0;
    while (frame.size() + chunkBytes < compressedGoal && deflater.taken() + chunkBytes < inflatedGoal) {
      for (std::size_t block = 0; block + randomPerBlock <= chunk.size(); block += blockBytes) {
        for (std::size_t i = 0; i < randomPerBlock; ++i) {
          chunk[block + i] = pool[from];
          from = from + 1 == pool.size() ? 0 : from + 1;
        }
      }
      deflater.feed(chunk, Z_NO_FLUSH);
    }
    deflater.feed(after, Z_FINISH);
    inflatedBytes = deflater.taken();
  }
  if (frame.size() - headerBytes > hosting::maxReceivedWorldBytes) {
    throw std::runtime_error("offer-version's frame came out past the receive listener's cap.");
  }
  writeHeader(frame, frame.size() - headerBytes);
  return {std::make_shared<const Bytes>(std::move(frame)), inflatedBytes};
}

OfferPayload trickleOffer() {
  const std::size_t wanted = headerBytes + trickleQuickBytes + trickleTailBytes;
  Bytes frame(headerBytes);
  frame.reserve(wanted + chunkBytes);
  std::size_t inflatedBytes = 0;
  {
    RawDeflater deflater(Z_BEST_SPEED, frame);
    deflater.feed(offerStart(), Z_NO_FLUSH);
    const std::string pool = letterPool(7);
    while (frame.size() < wanted) deflater.feed(pool, Z_NO_FLUSH);
    // About as much as the bytes kept stand for: the deflater holds little
    // back at its fastest level.
    inflatedBytes = deflater.taken();
  }
  frame.resize(wanted);
  writeHeader(frame, trickleAnnouncedBytes);
  return {std::make_shared<const Bytes>(std::move(frame)), inflatedBytes};
}

}  // namespace tolvex::bench::load
