#pragma once
// A touch controller in one device scope, its Device Mode plans and stored files of the
// verification store, shared by the verification store tests.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "activation/ModeVerificationStore.h"
#include "foundation/Crypto.h"
#include "support/UnprivilegedFileAccess.h"

namespace orvelo::testing {

using Store = ModeVerificationStore;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::int64_t kVendor = 0x1234;
inline constexpr std::int64_t kProduct = 0x5678;
inline constexpr std::uint32_t kFirmware = 0x0102;
inline constexpr std::uint8_t kInterface = 2;

inline const std::string kDescriptorDigest = sha256Hex(std::string_view("report descriptor"));

// A distinct digest per label, for lists written straight into a file.
inline std::string digest(const std::string& label) { return sha256Hex(label); }

inline InstanceKey identity(InstanceKeyTier tier, std::string component = "SN-0042", std::int64_t product = kProduct) {
  if (tier == InstanceKeyTier::modelOnly) component.clear();
  return InstanceKey{tier, kVendor, product, std::move(component)};
}

inline TouchscreenFingerprint fingerprint(InstanceKeyTier tier = InstanceKeyTier::serialNumber,
                                          std::string component = "SN-0042") {
  return TouchscreenFingerprint{identity(tier, std::move(component)),
                                TouchscreenModel(kVendor, kProduct, 4095, 4095, 10, kDescriptorDigest)};
}

// A plan that writes Device Mode `mode` into report 3 of a controller in mouse mode.
inline FeatureModePlan plan(std::uint8_t mode = 2,
                            ActivationCandidate::Source source = ActivationCandidate::Source::descriptorField) {
  return FeatureModePlan{ActivationCandidate{3, {mode, 0x00}, source}, {0x03, 0x00, 0x00}, {0x03, mode, 0x00}};
}

inline const Store::AttemptContext kBuild{"2.4.0", "311", 1};

inline const Uuid kAttachment = *Uuid::parse("8A0F6C2E-1B3D-4E5F-9A7B-C1D2E3F4A5B6");

// The trial scope of the attachment the failure tests run on.
inline ModeSequenceScope scope() { return ModeSequenceScope{kAttachment, kDescriptorDigest, kInterface, kFirmware}; }

// A finished attempt of `attempted` that the user reported as not responding, restored and with
// its journal cleared: the shape that is remembered as a failure.
inline ModeSequenceRecord failedAttempt(const FeatureModePlan& attempted = plan()) {
  ModeSequenceRecord record;
  record.attempt.id = Uuid::random();
  record.attempt.scope = scope();
  record.attempt.inputEpoch = Uuid::random();
  record.attempt.plan = attempted;
  record.outcome = ModeSequenceOutcome::userReportedNoResponse;
  record.restoration = FeatureModePlan::RestoreOutcome::restored;
  record.journalCleared = true;
  return record;
}

// The keys of `plans` for a serial-numbered controller with every scope fact present.
inline std::vector<Store::CandidateKeys> keysOf(const Store& store, const std::vector<FeatureModePlan>& plans,
                                                const TouchscreenFingerprint& print = fingerprint(),
                                                std::optional<InstanceKey> unit = std::nullopt) {
  return store.candidateKeys(plans, print, kFirmware, kInterface, std::nullopt, unit);
}

inline Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  writeBytes(path, Bytes(text.begin(), text.end()));
}

inline Store::File storedFile(std::vector<std::string> verified = {},
                              std::optional<std::vector<std::string>> preferred = std::nullopt) {
  Store::File file;
  file.salt = *Uuid::parse("3E7B9C1A-5D2F-4E8B-A6C0-1F2E3D4C5B6A");
  file.verified = std::move(verified);
  file.preferred = std::move(preferred);
  return file;
}

}  // namespace orvelo::testing
