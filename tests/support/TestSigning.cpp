/*
 * Makes Ed25519 key pairs and signatures through OpenSSL's EVP interface, and parses hex text into
 * bytes for tests. A key object keeps only its 32-byte seed and the public key derived from it in
 * the constructor. Each signing call rebuilds the private key from the seed. Every OpenSSL failure
 * is thrown as std::runtime_error, while bad hex text is reported as a gtest failure and yields an
 * empty vector.
 */
#include "support/TestSigning.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace orvelo::testsupport {
namespace {

// Lets unique_ptr release an EVP_PKEY with EVP_PKEY_free, so the key is freed on every path,
// including when a later check throws.
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Builds the private key from the raw seed alone, with no engine. OpenSSL rejecting it gives a
// null pointer, which is thrown rather than returned.
PkeyPtr privateKey(const TestSigningKey::Seed& seed) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) throw std::runtime_error("Ed25519 private key rejected");
  return key;
}

}  // namespace

// The length is passed in as the buffer size and comes back as the bytes written. Anything but
// exactly 32 bytes throws, so a constructed object always holds a full public key.
TestSigningKey::TestSigningKey(const Seed& seed) : seed_(seed) {
  const PkeyPtr key = privateKey(seed_);
  std::size_t length = publicKey_.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey_.data(), &length) != 1 || length != publicKey_.size()) {
    throw std::runtime_error("Ed25519 public key unavailable");
  }
}

TestSigningKey TestSigningKey::generate() {
  Seed seed{};
  // RAND_bytes signals success only with 1. The cast to int cannot overflow for a 32-byte seed.
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1) throw std::runtime_error("RAND_bytes failed");
  return TestSigningKey(seed);
}

TestSigningKey TestSigningKey::fromSeed(const Seed& seed) { return TestSigningKey(seed); }

TestSigningKey::Signature TestSigningKey::sign(std::span<const std::uint8_t> message) const {
  // An empty span's data() may be null, so this byte gives EVP_DigestSign a real pointer. The
  // length passed stays 0, so the byte itself is never signed.
  static constexpr unsigned char kEmpty = 0;
  // The private key is rebuilt on each call, because the object stores only the seed.
  const PkeyPtr key = privateKey(seed_);
  const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  Signature signature{};
  std::size_t length = signature.size();
  // Ed25519 is used one-shot: the digest argument of EVP_DigestSignInit is null and the whole
  // message goes to a single EVP_DigestSign call. A missing context, either call failing, or a
  // signature other than 64 bytes all throw.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, message.empty() ? &kEmpty : message.data(),
                     message.size()) != 1 ||
      length != signature.size()) {
    throw std::runtime_error("Ed25519 signing failed");
  }
  return signature;
}

TestSigningKey::Signature TestSigningKey::sign(std::string_view message) const {
  // Signs the string's characters as raw bytes, with no terminator and no encoding step.
  return sign(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

// Reads two digits per byte, high digit first: "0aF3" gives {0x0A, 0xF3}. Empty text gives an
// empty vector with no failure. Odd length, or any non-hex character, records a gtest failure and
// returns an empty vector, discarding bytes already parsed.
std::vector<std::uint8_t> bytesFromHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  if (hex.size() % 2 != 0) {
    ADD_FAILURE() << "odd-length hex text: " << hex;
    return bytes;
  }
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      ADD_FAILURE() << "bad hex text: " << hex;
      return {};
    }
    // Joins the two digits into one byte. For example, 'a' and 'F' give 10 << 4 | 15 = 175, which
    // is 0xAF.
    bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return bytes;
}

}  // namespace orvelo::testsupport
