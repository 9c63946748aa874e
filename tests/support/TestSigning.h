#pragma once
// Ed25519 signing for tests only: the application verifies signatures but never makes them.
// Keys are generated while a test runs (or derived from a published test-vector seed), so no
// private key is ever stored in the tree.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvelo::testsupport {

class TestSigningKey {
 public:
  using Seed = std::array<std::uint8_t, 32>;
  using PublicKey = std::array<std::uint8_t, 32>;
  using Signature = std::array<std::uint8_t, 64>;

  // A fresh key pair from the system's generator.
  static TestSigningKey generate();
  // The key pair of a 32-byte private seed (RFC 8032 "SECRET KEY").
  static TestSigningKey fromSeed(const Seed& seed);

  const PublicKey& publicKey() const { return publicKey_; }
  std::vector<std::uint8_t> publicKeyBytes() const { return {publicKey_.begin(), publicKey_.end()}; }

  // The deterministic Ed25519 signature of `message`.
  Signature sign(std::span<const std::uint8_t> message) const;
  Signature sign(std::string_view message) const;

 private:
  explicit TestSigningKey(const Seed& seed);

  Seed seed_{};
  PublicKey publicKey_{};
};

// Bytes from hexadecimal text (either case, no separators); the test fails on bad text.
std::vector<std::uint8_t> bytesFromHex(std::string_view hex);

}  // namespace orvelo::testsupport
