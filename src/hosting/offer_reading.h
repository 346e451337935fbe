// The world offer that the receive listener is reading: its bytes inflate a
// slice per turn of the event loop, and what has come out so far is looked
// at before more is inflated.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "net/protocol/deflate.h"
#include "net/protocol/offer_prefix.h"

namespace tolvex::hosting {

class WorldLibrary;

struct OfferReading {
  // `bytes` are read where they are until inflater.keepInput().
  OfferReading(std::span<const std::uint8_t> bytes, std::string from, WorldLibrary& into,
               std::function<void(const std::filesystem::path&)> then)
      : peer(std::move(from)), library(&into), done(std::move(then)), inflater(bytes) {}

  std::string peer;
  WorldLibrary* library;
  std::function<void(const std::filesystem::path&)> done;
  net::SlicedInflater inflater;
  net::OfferPrefix prefix;
  // How much of the inflated text the prefix has looked at.
  std::size_t looked = 0;
};

}  // namespace tolvex::hosting
