/*
 * Wraps OpenSSL's EVP interface for one-shot and incremental SHA-256, Ed25519 verification and
 * random bytes. A digest failure throws through digestFailed, a failed verification returns false,
 * and a random-bytes failure returns an error; these paths clear the thread's OpenSSL error queue
 * first. Sha256 keeps its context in a State created with SHA-256 already initialised. After
 * finish it reinitialises the context, and a moved-from instance gets a fresh State on its next
 * use.
 */
#include "foundation/Crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

namespace orvelo {
namespace {

// Raw Ed25519 sizes; verifyEd25519 rejects any other size before calling into OpenSSL.
constexpr std::size_t kEd25519PublicKeySize = 32;
constexpr std::size_t kEd25519SignatureSize = 64;

// OpenSSL wants a non-null pointer even for zero bytes in some paths; an empty span may have none.
const unsigned char* dataOrEmpty(std::span<const std::uint8_t> bytes) {
  // Static, so the returned pointer stays valid after the function returns.
  static constexpr unsigned char kEmpty = 0;
  return bytes.empty() ? &kEmpty : bytes.data();
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
  // Views the characters as bytes without copying; the span is valid only while the text's storage
  // is.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// SHA-256 through the default provider only fails when memory runs out or the library is
// unusable; neither leaves a digest a caller could work with, so it is an exception here.
[[noreturn]] void digestFailed() {
  ERR_clear_error();
  throw std::runtime_error("SHA-256 digest failed");
}

// Lets unique_ptr free an OpenSSL digest context with its matching free function.
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// Same for a key object.
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

MdCtxPtr newSha256Context() {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // A null context from EVP_MD_CTX_new is treated as running out of memory.
  if (!ctx) throw std::bad_alloc();
  if (EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) digestFailed();
  return ctx;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  // A reported length other than 32 is also treated as failure, so a returned digest is always
  // fully written.
  if (EVP_Digest(dataOrEmpty(bytes), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    digestFailed();
  }
  return digest;
}

Sha256Digest sha256(std::string_view text) { return sha256(asBytes(text)); }

std::string hexLower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High nibble first: 0xA5 gives "a5".
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return hexLower(sha256(bytes)); }

std::string sha256Hex(std::string_view text) { return hexLower(sha256(text)); }

struct Sha256::State {
  // Each State starts with its context initialised for SHA-256, so update() can feed it directly.
  MdCtxPtr ctx = newSha256Context();
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!state_) state_ = std::make_unique<State>();  // a moved-from instance starts over
  // Empty input skips the OpenSSL call entirely.
  if (!bytes.empty() && EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) != 1) digestFailed();
  return *this;
}

Sha256& Sha256::update(std::string_view text) { return update(asBytes(text)); }

Sha256Digest Sha256::finish() {
  // On a fresh or moved-from instance this yields the digest of empty input.
  if (!state_) state_ = std::make_unique<State>();
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
    digestFailed();
  }
  // A finalised context takes no more input, so it is reinitialised here for the next update.
  if (EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1) digestFailed();
  return digest;
}

bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
  // Wrong sizes return before any OpenSSL object is made.
  if (publicKey.size() != kEd25519PublicKeySize || signature.size() != kEd25519SignatureSize) return false;
  const std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  const MdCtxPtr ctx(EVP_MD_CTX_new());
  bool valid = false;
  // A key OpenSSL rejects, or a context that could not be allocated, leaves valid false; Ed25519
  // uses the one-shot EVP_DigestVerify with no separate digest.
  if (key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1) {
    valid = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), dataOrEmpty(message),
                             message.size()) == 1;
  }
  // A rejected signature leaves entries on this thread's error queue; they are not ours to keep.
  ERR_clear_error();
  return valid;
}

Expected<std::vector<std::uint8_t>, RandomBytesError> secureRandomBytes(std::size_t count) {
  // A count of zero skips the loop and returns an empty vector.
  std::vector<std::uint8_t> bytes(count);
  std::size_t filled = 0;
  while (filled < count) {
    // RAND_bytes takes an int length, so larger requests are filled in chunks of at most INT_MAX.
    const std::size_t chunk = std::min<std::size_t>(count - filled, INT_MAX);
    if (RAND_bytes(bytes.data() + filled, static_cast<int>(chunk)) != 1) {
      ERR_clear_error();
      // The partly filled vector is dropped, never returned.
      return Unexpected<RandomBytesError>(RandomBytesError::unavailable);
    }
    filled += chunk;
  }
  return bytes;
}

}  // namespace orvelo
