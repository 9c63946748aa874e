#pragma once
// The one way diagnostic documents become JSON bytes: the diagnostic record, the all-device
// report, the support package and the raw touch sample all go through here, so they share one
// form. A document is built as a sorted json::Json, which puts the keys of every object in it in
// order, embedded records included, whatever order their own encoders keep; records that encode
// only in insertion order are brought in through `sorted`.
//
// The bytes are UTF-8, pretty printed with two spaces and no trailing newline. Absent optionals
// are the encoders' business (left out, never null). Pure functions; any thread.

#include <cstdint>
#include <vector>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo::diagnosticJson {

// The same value with its objects' keys sorted.
json::Json sorted(const json::OrderedJson& value);

// How a "/" inside a string is written: as it is, or escaped as "\/" (the support package's form;
// both read back as the same text).
enum class Solidus {
  plain,
  escaped,
};

// The document's bytes. A number that is not finite has no JSON form, and writing null in its
// place would pass off a broken value as an absent one, so such a document is refused with an
// error naming the key path of the first one found ("devices[1].elementAssembly.watchdogMs").
Expected<std::vector<std::uint8_t>, JsonError> render(const json::Json& document, Solidus solidus = Solidus::plain);

}  // namespace orvelo::diagnosticJson
