#pragma once
// SHA-256 digests, their lower-case hexadecimal text, Ed25519 signature verification and bytes
// from the system's CSPRNG. Every function is thread-safe; none keeps state between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

namespace orvelo {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of `bytes` (or of the bytes of `text`, taken as they are: UTF-8 in, no
// terminator).
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view text);

// Two lower-case hexadecimal digits per byte, no separators: {0x0A, 0xFF} -> "0aff".
std::string hexLower(std::span<const std::uint8_t> bytes);

// hexLower(sha256(...)): the 64-character digest text stored in files and keys.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view text);

// SHA-256 over data that arrives in chunks; finish() gives the same digest as sha256() over the
// concatenation. One instance is used from one thread at a time. After finish() the instance
// starts over as if new.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(std::span<const std::uint8_t> bytes);
  Sha256& update(std::string_view text);
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True exactly when `signature` (64 bytes) is a valid Ed25519 signature of `message` under the
// raw 32-byte `publicKey` (RFC 8032, pure Ed25519, no context). A key or signature of any other
// size, or a key that is not a curve point, yields false.
bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);

enum class RandomBytesError {
  // The generator could not produce bytes it vouches for (for example: not seeded).
  unavailable,
};

template <>
struct EnumText<RandomBytesError> {
  static constexpr std::array<std::pair<RandomBytesError, std::string_view>, 1> entries{
      {{RandomBytesError::unavailable, "unavailable"}}};
};

// `count` bytes from the cryptographically secure generator, or an error; never a partly
// filled or predictable buffer.
Expected<std::vector<std::uint8_t>, RandomBytesError> secureRandomBytes(std::size_t count);

}  // namespace orvelo
