// What the beginning of a world offer's text already says, before the rest
// of it has been inflated: whether it can still be a JSON document at all,
// whether it is an offer, and the offer's protocol version once that has
// gone by. A world offer may inflate to hundreds of mebibytes, and one that
// is neither (a bomb of zeros, random bytes, another message) or that comes
// from another version would otherwise be inflated and held whole before
// the decoder refused it.
//
// It looks at the text as it comes, a slice at a time, keeping only the
// open brackets and the keys of the first three levels. It is a sieve, not
// a parser: it passes everything the decoder might accept, and what it
// passes may still be refused by the decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvex::net {

class OfferPrefix {
 public:
  // Looks at the next bytes of the text.
  void look(std::span<const std::uint8_t> bytes);

  // The text seen so far can begin no JSON document within the nesting
  // limit, or begins one that is no world offer. Stays so.
  bool refused() const { return refused_; }
  // The offer's protocol version, once it has gone by as an integer.
  std::optional<std::int64_t> version() const { return version_; }

 private:
  enum class Expect { value, keyOrEnd, key, colon, commaOrEnd, nothing };
  enum class In { structure, string, scalar };

  void structural(std::uint8_t byte);
  void endOfValue();
  void endOfKey();
  void endOfScalar();

  bool refused_ = false;
  std::optional<std::int64_t> version_;
  Expect expect_ = Expect::value;
  In in_ = In::structure;
  bool escaped_ = false;
  bool stringIsKey_ = false;
  // The open arrays and objects, '[' or '{'.
  std::vector<std::uint8_t> open_;
  // The key of the member being read at each of the first three levels; an
  // empty optional where it is unknown (escaped or too long to be ours).
  std::optional<std::string> keys_[3];
  std::string token_;
  bool tokenOverflow_ = false;
  bool sawRootKey_ = false;
  // Bytes looked at, counted up to the length of a byte order mark, and
  // how many of them were one.
  std::size_t seen_ = 0;
  std::size_t markSeen_ = 0;
};

}  // namespace tolvex::net
