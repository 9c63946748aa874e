// The stored form of the verification store: decoding with every acceptance rule, and encoding.

#include "activation/ModeVerificationStore.h"

#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

using File = ModeVerificationStore::File;
using FailureEntry = ModeVerificationStore::FailureEntry;

// A list of at most 256 entries, each a digest; `digestOf` picks the digest out of an entry.
// `field` names the digest inside an entry ("" when the entry is the digest itself).
template <class T, class DigestOf>
std::optional<JsonError> checkList(const std::vector<T>& list, std::string_view key, std::string_view field,
                                   DigestOf digestOf) {
  // The length is checked before any digest, so an oversized list is reported by its count. With
  // 300 entries the text is "holds 300 entries, more than 256".
  if (list.size() > ModeVerificationStore::kMaxListEntries) {
    return JsonError{std::string(key), "holds " + std::to_string(list.size()) + " entries, more than " +
                                           std::to_string(ModeVerificationStore::kMaxListEntries)};
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (!ModeVerificationStore::isDigest(digestOf(list[i]))) {
      // The path names the first bad entry. Index 3 of failures gives "failures[3].digest", and
      // index 3 of verified gives "verified[3]".
      return JsonError{std::string(key) + "[" + std::to_string(i) + "]" + (field.empty() ? "" : ".") + std::string(field),
                       "is not 64 lower-case hexadecimal digits"};
    }
  }
  return std::nullopt;
}

// Digest accessors for checkList. Entries of verified and preferred are digests themselves; a
// failure entry carries its digest in `digest`.
std::string_view itself(const std::string& digest) { return digest; }
std::string_view entryDigest(const FailureEntry& entry) { return entry.digest; }

}  // namespace

namespace json {
template <>
struct JsonDecoder<FailureEntry> {
  // Both `digest` and `layer` are required. The digest's form is not checked here; checkList
  // checks it after the whole file has decoded.
  static Expected<FailureEntry, JsonError> decode(const Json& value) {
    FailureEntry entry;
    ObjectReader in(value);
    in.required("digest", entry.digest).required("layer", entry.layer);
    return in.finish(std::move(entry));
  }
};
}  // namespace json

// Accepts exactly 64 characters, each 0-9 or a-f; upper-case hex is rejected. A digest therefore
// has a single spelling, and the lists can match digests by plain string equality.
bool ModeVerificationStore::isDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Expected<File, JsonError> File::decode(std::span<const std::uint8_t> bytes) {
  // The size cap is applied before parsing, so an oversized file is rejected without being parsed.
  if (bytes.size() > kMaxFileBytes) {
    return Unexpected(JsonError{"", "holds " + std::to_string(bytes.size()) + " bytes, more than " +
                                        std::to_string(kMaxFileBytes)});
  }
  const auto parsed = json::parse(bytes);
  if (!parsed) return Unexpected(parsed.error());

  File file;
  json::ObjectReader in(*parsed);
  in.required("version", file.version);
  // Checked only when `version` itself decoded, so a missing or ill-typed version keeps its own
  // error. Any other number is refused.
  if (in.ok() && file.version != kFileVersion) {
    in.fail(JsonError{"version", "unsupported version " + std::to_string(file.version)});
  }
  in.required("salt", file.salt)
      .required("verified", file.verified)
      .optional("preferred", file.preferred)
      .optional("failures", file.failures);
  if (!in.ok()) return Unexpected(*in.error());

  // Structural decoding has succeeded. Each list's length and digest form are now checked in the
  // order verified, preferred, failures, stopping at the first problem.
  auto problem = checkList(file.verified, "verified", "", itself);
  if (!problem && file.preferred) problem = checkList(*file.preferred, "preferred", "", itself);
  if (!problem && file.failures) problem = checkList(*file.failures, "failures", "digest", entryDigest);
  if (problem) return Unexpected(std::move(*problem));
  return file;
}

std::vector<std::uint8_t> File::encode() const {
  // `preferred` and `failures` are written only when present, matching decode, which treats both
  // as optional. Each failure is written as an object with `digest` and `layer`.
  json::Json out{{"version", version}, {"salt", salt}, {"verified", verified}};
  json::putOptional(out, "preferred", preferred);
  if (failures) {
    json::Json list = json::Json::array();
    for (const auto& entry : *failures) list.push_back(json::Json{{"digest", entry.digest}, {"layer", entry.layer}});
    out["failures"] = std::move(list);
  }
  return json::dumpBytes(out);
}

}  // namespace orvelo
