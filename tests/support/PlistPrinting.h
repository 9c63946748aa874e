/*
 * Gives gtest PrintTo overloads for property-list values and error kinds, so failed assertions
 * show them readably instead of as raw bytes.
 */
#pragma once
// Readable gtest failure messages for property-list values.

#include <ostream>

#include "foundation/PropertyList.h"

namespace orvelo {

// Arrays and dictionaries recurse through this same overload.
inline void PrintTo(const PlistValue& value, std::ostream* out) {
  switch (value.kind()) {
    case PlistValue::Kind::boolean: *out << (*value.getIf<bool>() ? "true" : "false"); return;
    case PlistValue::Kind::integer: *out << *value.getIf<std::int64_t>(); return;
    // The trailing 'r' tells a real 1.0 ("1r") apart from the integer 1.
    case PlistValue::Kind::real: *out << *value.getIf<double>() << 'r'; return;
    case PlistValue::Kind::string: *out << '"' << *value.getIf<std::string>() << '"'; return;
    // Data prints only its length, never its bytes.
    case PlistValue::Kind::data: *out << "<" << value.getIf<PlistData>()->size() << " bytes>"; return;
    case PlistValue::Kind::date:
      *out << "date " << value.getIf<PlistDate>()->time.time_since_epoch().count();
      return;
    case PlistValue::Kind::array:
      *out << '[';
      // The comma operator puts ", " after every item, the last included: "[1, 2, ]".
      for (const auto& item : *value.getIf<PlistArray>()) PrintTo(item, out), *out << ", ";
      *out << ']';
      return;
    case PlistValue::Kind::dictionary:
      *out << '{';
      // Keys are printed unquoted, followed by ": " and the item.
      for (const auto& [key, item] : *value.getIf<PlistDictionary>()) *out << key << ": ", PrintTo(item, out), *out << ", ";
      *out << '}';
      return;
  }
}
inline void PrintTo(PlistErrorKind kind, std::ostream* out) { *out << toString(kind); }

}  // namespace orvelo
