#pragma once
// A 128-bit universally unique identifier. Random identifiers are version 4 (RFC 9562) drawn from
// the operating system's CSPRNG through a per-thread buffer. The text form is the 36-character
// upper-case form.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvelo {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil identifier (all zero).
  constexpr Uuid() = default;
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  // A fresh random (version 4, variant 1) identifier. Thread-safe. For identities that are stored
  // or shared beyond this process.
  static Uuid random();

  // An identifier no other call in this process returns: a random 64-bit seed drawn once, then a
  // counter. Not unpredictable and not unique across runs; for what only has to be told apart
  // while the process runs (a decoded contact's row). Thread-safe, a few nanoseconds.
  static Uuid processUnique();

  // Parses "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in either case; nothing on any other text.
  static std::optional<Uuid> parse(std::string_view text);

  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
  std::string toString() const;
  // The same text in a buffer of its own, for a holder that keeps it without a heap allocation.
  using Text = std::array<char, 36>;
  Text text() const;

  constexpr const Bytes& bytes() const { return bytes_; }
  constexpr bool isNil() const {
    for (auto b : bytes_) {
      if (b != 0) return false;
    }
    return true;
  }

  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;
  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace orvelo

template <>
struct std::hash<orvelo::Uuid> {
  std::size_t operator()(const orvelo::Uuid& id) const noexcept {
    std::uint64_t hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) hi = (hi << 8) | id.bytes()[i];
    for (int i = 8; i < 16; ++i) lo = (lo << 8) | id.bytes()[i];
    return std::hash<std::uint64_t>{}(hi ^ (lo * 0x9E3779B97F4A7C15ULL));
  }
};
