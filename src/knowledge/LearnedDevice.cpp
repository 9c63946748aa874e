/*
 * Converts LearnedDevice to and from JSON. Decoding reads every key through an ObjectReader, then
 * parses "firstSeen" as ISO 8601 and turns a failed parse into an error on that key. Encoding
 * writes the same keys, leaving "activationBytes" out when it is absent. id() joins the two IDs in
 * upper-case hex.
 */
#include "knowledge/LearnedDevice.h"

#include <utility>

#include "foundation/Iso8601.h"
#include "foundation/JsonCoding.h"
#include "foundation/AsciiText.h"

namespace orvelo {

template <>
struct json::JsonDecoder<LearnedDevice> {
  static Expected<LearnedDevice, JsonError> decode(const json::Json& value) {
    LearnedDevice d;
    std::string firstSeen;
    json::ObjectReader in(value);
    in.required("vendorID", d.vendorID)
        .required("productID", d.productID)
        .required("name", d.name)
        .required("maxX", d.maxX)
        .required("maxY", d.maxY)
        .required("contactSlotCount", d.contactSlotCount)
        .required("firstSeen", firstSeen)
        .required("notes", d.notes)
        .optional("activationBytes", d.activationBytes);
    // The date is parsed only when every key was read, so an earlier key error is the one
    // reported.
    if (in.ok()) {
      const auto date = parseIso8601(firstSeen);
      if (date) {
        d.firstSeen = *date;
      } else {
        // The error names the key and carries the parser's problem and character offset.
        in.fail(JsonError{"firstSeen", "not a date: " + std::string(toString(date.error().problem)) + " at offset " +
                                           std::to_string(date.error().offset)});
      }
    }
    return in.finish(std::move(d));
  }
};

std::string LearnedDevice::id() const { return ascii::upperHex(vendorID) + ":" + ascii::upperHex(productID); }

Expected<LearnedDevice, JsonError> LearnedDevice::fromJSON(const json::Json& value) { return json::decode<LearnedDevice>(value); }

void to_json(json::Json& out, const LearnedDevice& d) {
  out = json::Json::object();
  out["vendorID"] = d.vendorID;
  out["productID"] = d.productID;
  out["name"] = d.name;
  out["maxX"] = d.maxX;
  out["maxY"] = d.maxY;
  out["contactSlotCount"] = d.contactSlotCount;
  // The same format the decoder parses, so an entry written here reads back equal.
  out["firstSeen"] = formatIso8601(d.firstSeen);
  out["notes"] = d.notes;
  json::putOptional(out, "activationBytes", d.activationBytes);
}

}  // namespace orvelo
