// The world offer that the receive listener is reading. Its bytes are
// inflated twice, a slice per turn of the event loop: first a pass that
// keeps one slice of the text at a time, looked at as it comes (is it an
// offer, of this version, no bomb?), then, for an offer that passed, the
// text kept whole for the decoder. An offer refused on the way never holds
// more of its text than a slice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/protocol/deflate.h"
#include "net/protocol/offer_prefix.h"

namespace tolvex::hosting {

class WorldLibrary;

struct OfferReading {
  OfferReading(std::vector<std::uint8_t> offer, std::string from, WorldLibrary& into,
               std::function<void(const std::filesystem::path&)> then)
      : bytes(std::move(offer)),
        peer(std::move(from)),
        library(&into),
        done(std::move(then)),
        pass(bytes, net::SlicedInflater::Keep::lastSlice) {}
  OfferReading(const OfferReading&) = delete;
  OfferReading& operator=(const OfferReading&) = delete;

  // The offer as it came; the inflaters read it where it is.
  const std::vector<std::uint8_t> bytes;
  std::string peer;
  WorldLibrary* library;
  std::function<void(const std::filesystem::path&)> done;
  net::SlicedInflater pass;
  net::OfferPrefix prefix;
  // Made once the pass is through.
  std::optional<net::SlicedInflater> text;
};

}  // namespace tolvex::hosting
