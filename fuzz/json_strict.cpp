// Stored and downloaded JSON documents reach the strict decoders byte for byte; neither the
// parser nor the typed reads may crash, throw or read out of bounds on any input.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/JsonCoding.h"

namespace {

struct Entry {
  std::uint8_t reportID = 0;
  std::optional<std::int64_t> offset;
};

struct Record {
  std::string name;
  std::uint16_t vendorID = 0;
  std::optional<std::uint32_t> count;
  std::optional<double> scale;
  std::optional<bool> enabled;
  std::optional<orvelo::Uuid> id;
  std::vector<Entry> entries;
  std::optional<std::map<std::string, std::int8_t>> labels;
  std::optional<orvelo::json::Json> extra;
};

}  // namespace

template <>
struct orvelo::json::JsonDecoder<Entry> {
  static orvelo::Expected<Entry, JsonError> decode(const Json& value) {
    Entry entry;
    ObjectReader in(value);
    in.required("reportID", entry.reportID).optional("offset", entry.offset);
    return in.finish(entry);
  }
};

template <>
struct orvelo::json::JsonDecoder<Record> {
  static orvelo::Expected<Record, JsonError> decode(const Json& value) {
    Record record;
    ObjectReader in(value);
    in.required("name", record.name)
        .required("vendorID", record.vendorID)
        .optional("count", record.count)
        .optional("scale", record.scale)
        .optional("enabled", record.enabled)
        .optional("id", record.id)
        .required("entries", record.entries)
        .optional("labels", record.labels)
        .optional("extra", record.extra);
    return in.finish(std::move(record));
  }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo::json;
  const std::span<const std::uint8_t> bytes(data, size);
  auto parsed = parse(bytes);
  if (!parsed) {
    (void)parsed.error().text();
    return 0;
  }
  // Whatever parsed prints again, in both forms, and the compact form parses back.
  const std::string compact = dump(*parsed);
  (void)dump(*parsed, JsonStyle::pretty);
  if (!parse(compact)) __builtin_trap();

  if (auto record = decode<Record>(*parsed)) {
    Json again = Json::object();
    again["name"] = record->name;
    again["vendorID"] = record->vendorID;
    putOptional(again, "id", record->id);
    again["entries"] = Json::array();
    for (const Entry& entry : record->entries) {
      Json item{{"reportID", entry.reportID}};
      putOptional(item, "offset", entry.offset);
      again["entries"].push_back(item);
    }
    if (!decode<Record>(again)) __builtin_trap();
  } else {
    (void)record.error().text();
  }
  // The same value read through the other shapes the helpers know.
  (void)decodeKeyValueArray<std::uint32_t, std::vector<Entry>>(*parsed);
  (void)decode<std::map<std::int64_t, std::optional<float>>>(*parsed);
  (void)decode<std::vector<std::uint64_t>>(*parsed);
  return 0;
}
