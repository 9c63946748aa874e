// Envelopes come from the network and from a file any local process could have replaced:
// whatever the bytes, installing them must fail cleanly or install a package that keeps every
// rule. The input is used twice: as an envelope as it stands (never validly signed, so it must be
// refused without touching the disk), and split at its first NUL byte into a manifest and an
// optional catalog that the harness signs with a published test-vector key, so that manifest
// decoding, the package rules, catalog validation and the revision checks are reached too.
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Base64.h"
#include "knowledge/SignedCompatibilityCatalog.h"

namespace {

using orvelo::SignedCompatibilityCatalog;
using Bytes = std::vector<std::uint8_t>;

// RFC 8032, test 1: a published key pair, not a secret.
constexpr std::uint8_t kSeed[32] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                                    0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                                    0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};

struct Signer {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kSeed, sizeof kSeed);
  SignedCompatibilityCatalog::PublicKey publicKey{};
  Signer() {
    std::size_t length = publicKey.size();
    if (!key || EVP_PKEY_get_raw_public_key(key, publicKey.data(), &length) != 1) __builtin_trap();
  }
  Bytes sign(const Bytes& message) const {
    Bytes signature(64);
    std::size_t length = signature.size();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    static const std::uint8_t kEmpty = 0;
    if (EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(context, signature.data(), &length, message.empty() ? &kEmpty : message.data(),
                       message.size()) != 1) {
      __builtin_trap();
    }
    EVP_MD_CTX_free(context);
    return signature;
  }
};

const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvelo-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    return std::filesystem::path(pattern);
  }();
  return path;
}

const SignedCompatibilityCatalog::Date kNow{std::chrono::seconds{1'800'000'000}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Signer signer;
  const std::span<const std::uint8_t> input(data, size);
  const auto envelopeFile = folder() / std::string(SignedCompatibilityCatalog::kFileName);
  std::filesystem::remove(envelopeFile);

  SignedCompatibilityCatalog store(folder(), signer.publicKey, 5, std::nullopt);
  if (store.install(input, kNow)) __builtin_trap();  // unsigned bytes can never verify
  if (std::filesystem::exists(envelopeFile)) __builtin_trap();

  const auto split = std::find(input.begin(), input.end(), std::uint8_t{0});
  const Bytes manifest(input.begin(), split);
  std::optional<Bytes> catalog;
  if (split != input.end()) catalog = Bytes(split + 1, input.end());
  Bytes message(SignedCompatibilityCatalog::signingContext().begin(), SignedCompatibilityCatalog::signingContext().end());
  message.insert(message.end(), manifest.begin(), manifest.end());
  const std::string envelope = nlohmann::json(SignedCompatibilityCatalog::Envelope{manifest, signer.sign(message), catalog}).dump();

  const auto installed = store.install(Bytes(envelope.begin(), envelope.end()), kNow);
  if (installed) {
    // What went in must read back at the next start and be in force by the package's own rules.
    if (!std::filesystem::exists(envelopeFile)) __builtin_trap();
    SignedCompatibilityCatalog reopened(folder(), signer.publicKey, 5, std::nullopt);
    (void)reopened.current(kNow);
    if (reopened.install(Bytes(envelope.begin(), envelope.end()), kNow)) __builtin_trap();  // a replay
  } else if (std::filesystem::exists(envelopeFile)) {
    __builtin_trap();
  }
  (void)store.current(kNow);
  return 0;
}
