/*
 * Checks the hashing, hex and signature helpers against published vectors. SHA-256 is tested
 * one-shot over bytes and text, and streamed in chunks. Ed25519 verification must accept the RFC
 * 8032 vectors and reject any flipped bit, wrong sizes, an off-curve key and the S + L twin.
 * TestSigningKey must reproduce those vectors from their seeds, and secureRandomBytes must return
 * the requested count.
 */
#include "foundation/Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSigning.h"

namespace orvelo {
namespace {

using testsupport::bytesFromHex;
using testsupport::TestSigningKey;

// Views the string's characters as bytes without copying, so the span is valid only while text
// lives unchanged.
std::span<const std::uint8_t> byteSpanOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct DigestCase {
  std::string message;
  const char* digest;
};

// NIST FIPS 180-2 examples plus the empty message.
std::vector<DigestCase> nistCases() {
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

TEST(Sha256, KnownAnswersOneShotAndStreamed) {
  Sha256 streamed;
  for (const auto& c : nistCases()) {
    SCOPED_TRACE(c.message.substr(0, 16));
    EXPECT_EQ(sha256Hex(byteSpanOf(c.message)), c.digest);
    EXPECT_EQ(sha256Hex(std::string_view(c.message)), c.digest);
    EXPECT_EQ(hexLower(sha256(byteSpanOf(c.message))), c.digest);

    // Uneven chunks, including empty ones, must not change the digest; finish() starts over,
    // so one instance serves every case in turn.
    for (std::size_t at = 0; at < c.message.size(); at += 997) {
      // Chunks of 997 bytes do not line up with SHA-256's 64-byte blocks, so updates straddle
      // block boundaries. The million-byte case runs 1,003 full chunks and a final 9-byte one,
      // while the empty message makes no update at all.
      streamed.update(std::string_view(c.message).substr(at, 997)).update(std::string_view());
    }
    EXPECT_EQ(hexLower(streamed.finish()), c.digest);
  }
}

TEST(Sha256, HexIsLowerCaseTwoDigitsPerByte) {
  const std::vector<std::uint8_t> bytes{0x00, 0x0A, 0xFF, 0x10, 0xC3};
  EXPECT_EQ(hexLower(bytes), "000aff10c3");
  // No bytes give an empty string.
  EXPECT_EQ(hexLower({}), "");
}

struct SignatureVector {
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, TEST 1, 2 and 3.
constexpr SignatureVector kRfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, Rfc8032VectorsVerifyAndAnyFlippedBitFails) {
  for (const auto& v : kRfc8032) {
    SCOPED_TRACE(v.publicKey);
    const auto key = bytesFromHex(v.publicKey);
    const auto message = bytesFromHex(v.message);
    const auto signature = bytesFromHex(v.signature);
    EXPECT_TRUE(verifyEd25519(key, message, signature));

    // Ed25519 signatures are R then S, 32 bytes each. Bits 0 and 7 sit in R's first byte, 255 is
    // R's top bit, 256 is S's lowest bit and 511 is S's top bit.
    for (std::size_t bit : {0u, 7u, 255u, 256u, 511u}) {
      auto bad = signature;
      bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      EXPECT_FALSE(verifyEd25519(key, message, bad)) << "signature bit " << bit;
    }
    auto badKey = key;
    badKey[5] ^= 0x01;
    EXPECT_FALSE(verifyEd25519(badKey, message, signature));
    auto badMessage = message;
    // TEST 1 signs an empty message, which has no byte to flip, so a zero byte is appended
    // instead.
    if (badMessage.empty()) {
      badMessage.push_back(0x00);
    } else {
      badMessage[0] ^= 0x80;
    }
    EXPECT_FALSE(verifyEd25519(key, badMessage, signature));
  }
}

TEST(Ed25519, MalformedInputsAreRejectedNotTrusted) {
  const auto& v = kRfc8032[1];
  const auto key = bytesFromHex(v.publicKey);
  const auto message = bytesFromHex(v.message);
  const auto signature = bytesFromHex(v.signature);

  // Public keys are 32 bytes; 64, the signature length, is refused too.
  for (std::size_t size : {0u, 31u, 33u, 64u}) {
    std::vector<std::uint8_t> wrong(key);
    wrong.resize(size);
    EXPECT_FALSE(verifyEd25519(wrong, message, signature)) << "key of " << size << " bytes";
  }
  // Signatures are 64 bytes; 32, the key length, is refused too.
  for (std::size_t size : {0u, 32u, 63u, 65u}) {
    std::vector<std::uint8_t> wrong(signature);
    wrong.resize(size);
    EXPECT_FALSE(verifyEd25519(key, message, wrong)) << "signature of " << size << " bytes";
  }

  // y = 2 has no x on the curve, so these 32 bytes are no public key at all.
  std::vector<std::uint8_t> offCurve(32, 0);
  offCurve[0] = 0x02;
  EXPECT_FALSE(verifyEd25519(offCurve, message, signature));

  // The same signature with S + L (the group order) added is the classic malleable twin; it must
  // not verify, or one signed package would have two valid signatures.
  const auto order = bytesFromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  auto twin = signature;
  unsigned carry = 0;
  // Adds L to S (bytes 32 to 63) little-endian, one byte at a time with carry. A zero final carry
  // shows S + L still fits in 32 bytes, so the twin is a well-formed 64-byte signature.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = twin[32 + i] + order[i] + carry;
    twin[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(verifyEd25519(key, message, twin));
}

TEST(TestSigningKey, ReproducesRfcSignaturesAndSignsWithFreshKeys) {
  for (const auto& v : kRfc8032) {
    TestSigningKey::Seed seed{};
    const auto seedBytes = bytesFromHex(v.seed);
    std::copy(seedBytes.begin(), seedBytes.end(), seed.begin());
    // fromSeed is deterministic, so the RFC seeds must give exactly the published key and
    // signature bytes.
    const auto key = TestSigningKey::fromSeed(seed);
    EXPECT_EQ(hexLower(key.publicKey()), v.publicKey);
    EXPECT_EQ(hexLower(key.sign(bytesFromHex(v.message))), v.signature);
  }

  const auto signer = TestSigningKey::generate();
  const auto other = TestSigningKey::generate();
  // Two generated keys that differ show that generate() draws fresh seeds.
  EXPECT_NE(signer.publicKey(), other.publicKey());
  const std::string message = "signed envelope";
  const auto signature = signer.sign(message);
  EXPECT_TRUE(verifyEd25519(signer.publicKeyBytes(), byteSpanOf(message), signature));
  EXPECT_FALSE(verifyEd25519(other.publicKeyBytes(), byteSpanOf(message), signature));
}

TEST(SecureRandomBytes, GivesTheRequestedCountOfFreshBytes) {
  const auto none = secureRandomBytes(0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  const auto a = secureRandomBytes(32);
  const auto b = secureRandomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two 32-byte draws would coincide with a chance of 2^-256, so equal values would mean the bytes
  // are not fresh.
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace orvelo
