// The journal's pure pieces: the record's JSON form, the salted digests, the boot identifier and
// the recovery texts.

#include "activation/ModeWriteJournal.h"

#include "foundation/Crypto.h"
#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

using json::Json;

// Each to_json in this block builds the object that digestOf salts and hashes. Renaming a key or
// adding a field therefore changes every digest made from that part type. The identity is
// converted through its own overload and nested as an object.
void to_json(Json& out, const ModeWriteJournal::Unit& part) {
  Json identity;
  to_json(identity, part.identity);
  out = Json{{"identity", std::move(identity)},
             {"descriptorHash", part.descriptorHash},
             {"firmware", part.firmware},
             {"interface", part.interface}};
}

// The boot session is part of the hashed object, so the same attachment gives a different digest
// whenever its boot session differs.
void to_json(Json& out, const ModeWriteJournal::Attachment& part) {
  Json session;
  to_json(session, part.bootSession);
  out = Json{{"bootSession", std::move(session)}, {"serviceID", part.serviceID}, {"descriptorHash", part.descriptorHash}};
}

// Differs from Attachment only in naming its place by parent ID and interface. The boot-session
// rule above applies here too.
void to_json(Json& out, const ModeWriteJournal::USBAttachment& part) {
  Json session;
  to_json(session, part.bootSession);
  out = Json{{"bootSession", std::move(session)},
             {"parentID", part.parentID},
             {"interface", part.interface},
             {"descriptorHash", part.descriptorHash}};
}

// Hashes a four-key object (salt, unit, reportID, report). Equal parts with different salts give
// different digests. nullopt comes only from the dump throwing, which happens when a string in the
// input is not valid UTF-8.
template <class Part>
std::optional<std::string> digestOf(const ModeWriteJournal::Baseline<Part>& baseline) {
  Json salt;
  to_json(salt, baseline.salt);
  Json unit;
  to_json(unit, baseline.unit);
  // Json keeps object keys sorted, nested objects included.
  const Json input{{"salt", std::move(salt)},
                   {"unit", std::move(unit)},
                   {"reportID", baseline.reportID},
                   {"report", baseline.report}};
  std::string text;
  // Indent -1 selects the compact single-line form, so equal inputs always yield the same text to
  // hash.
  try {
    // Strict: a text that is not UTF-8 would otherwise be altered on the way in, and two
    // different parts could share a digest.
    text = input.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return sha256Hex(text);
}

// Copies the report span into the Baseline's byte container, so all three public overloads reach
// the same hashing path.
template <class Part>
std::optional<std::string> digestOf(const Uuid& salt, const Part& part, std::uint8_t reportID,
                                    std::span<const std::uint8_t> report) {
  return digestOf(ModeWriteJournal::Baseline<Part>{salt, part, reportID, {report.begin(), report.end()}});
}

}  // namespace

// The three public overloads only choose the part type; every hashing rule lives in digestOf.
std::optional<std::string> ModeWriteJournal::digest(const Uuid& salt, const Unit& part, std::uint8_t reportID,
                                                    std::span<const std::uint8_t> report) {
  return digestOf(salt, part, reportID, report);
}
std::optional<std::string> ModeWriteJournal::digest(const Uuid& salt, const Attachment& part, std::uint8_t reportID,
                                                    std::span<const std::uint8_t> report) {
  return digestOf(salt, part, reportID, report);
}
std::optional<std::string> ModeWriteJournal::digest(const Uuid& salt, const USBAttachment& part,
                                                    std::uint8_t reportID, std::span<const std::uint8_t> report) {
  return digestOf(salt, part, reportID, report);
}

// The salt and reportID are required, while the three digests may be absent and then stay unset. A
// record whose schemaVersion differs from kSchemaVersion is refused: version 2 gives "unsupported
// version 2".
Expected<ModeWriteJournal::Record, JsonError> ModeWriteJournal::Record::decode(std::span<const std::uint8_t> bytes) {
  const auto parsed = json::parse(bytes);
  if (!parsed) return Unexpected(parsed.error());
  Record record;
  json::ObjectReader in(*parsed);
  in.required("schemaVersion", record.schemaVersion);
  // The in.ok() test keeps a missing or mistyped version from also being reported as unsupported.
  if (in.ok() && record.schemaVersion != kSchemaVersion) {
    in.fail(JsonError{"schemaVersion", "unsupported version " + std::to_string(record.schemaVersion)});
  }
  in.required("salt", record.salt)
      .required("reportID", record.reportID)
      .optional("originalDigest", record.originalDigest)
      .optional("attachmentDigest", record.attachmentDigest)
      .optional("usbAttachmentDigest", record.usbAttachmentDigest);
  return in.finish(std::move(record));
}

// Uses the same key names that decode reads. Each digest key is written only when set, so an unset
// digest is absent from the output rather than written as null.
ModeWriteJournal::Bytes ModeWriteJournal::Record::encode() const {
  Json salted;
  to_json(salted, salt);
  Json out{{"schemaVersion", schemaVersion}, {"salt", std::move(salted)}, {"reportID", reportID}};
  if (originalDigest) out["originalDigest"] = *originalDigest;
  if (attachmentDigest) out["attachmentDigest"] = *attachmentDigest;
  if (usbAttachmentDigest) out["usbAttachmentDigest"] = *usbAttachmentDigest;
  return json::dumpBytes(out);
}

// Accepts exactly 37 bytes: 36 characters of UUID text and a newline. For example, 36 bytes
// without the newline, or 38 bytes, give nullopt before any parsing.
std::optional<Uuid> parseBootSession(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t kTextBytes = 36;
  if (bytes.size() != kTextBytes + 1 || bytes.back() != '\n') return std::nullopt;
  // Uuid::parse sees only the 36 text characters; the newline is left out.
  return Uuid::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), kTextBytes));
}

std::optional<Uuid> ModeWriteJournal::Attachment::currentBootSession() {
  // A fresh random identifier per boot; read once, since it cannot change while we run.
  static const std::optional<Uuid> session = [] () -> std::optional<Uuid> {
    const auto bytes = files::readFileCapped("/proc/sys/kernel/random/boot_id", 37);
    if (!bytes) return std::nullopt;
    return parseBootSession(*bytes);
  }();
  return session;
}

// Only the two confirmed outcomes end the pending state. The return after the switch treats any
// value outside the enumerators as pending.
bool isPending(ModeWriteJournal::Recovery recovery) {
  using enum ModeWriteJournal::Recovery;
  switch (recovery) {
    case originalModeConfirmed:
    case profileBaselineConfirmed:
      return false;
    case observationOnly:
    case recordUnavailable:
    case readbackUnavailable:
    case originalModeOrConnectionUnverified:
      return true;
  }
  return true;
}

// Only the record being unavailable or the read-back missing allows a timed retry of the read.
// Every other case, and any out-of-range value, returns false.
bool allowsTimedReadRetry(ModeWriteJournal::Recovery recovery) {
  using enum ModeWriteJournal::Recovery;
  switch (recovery) {
    case recordUnavailable:
    case readbackUnavailable:
      return true;
    case originalModeConfirmed:
    case profileBaselineConfirmed:
    case observationOnly:
    case originalModeOrConnectionUnverified:
      return false;
  }
  return false;
}

// An out-of-range value gives an empty view.
std::string_view description(ModeWriteJournal::Recovery recovery) {
  using enum ModeWriteJournal::Recovery;
  switch (recovery) {
    case originalModeConfirmed:
      return "Original mode confirmed";
    case profileBaselineConfirmed:
      return "Current controller matches the reviewed baseline; previous record retained locally";
    case observationOnly:
      return "The saved recovery record needs verification";
    case recordUnavailable:
      return "The saved record is in use or could not be accessed";
    case readbackUnavailable:
      return "The controller did not return its current mode";
    case originalModeOrConnectionUnverified:
      return "The current connection and mode could not be verified against the saved record";
  }
  return {};
}

}  // namespace orvelo
