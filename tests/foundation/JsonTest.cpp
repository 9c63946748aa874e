/*
 * Tests the JSON layer in three parts. Parsing turns text or raw bytes into a value and reports
 * failures as errors rather than exceptions. Decoding fills typed records through JsonDecoder
 * specialisations built on ObjectReader, with errors that carry a key path such as
 * items[1].reportID. Integers are held to their target range, maps are written as key-value arrays
 * or int64-keyed objects, and dumping either sorts keys or keeps insertion order. The Flush enum
 * gets its text from an EnumText specialisation, and an unknown name is refused with an error that
 * lists the entries in the order given there.
 */
#include "foundation/Json.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/JsonCoding.h"

namespace orvelo {

enum class Flush { tipSwitchEdge, scanTime };
template <>
struct EnumText<Flush> {
  // The names are matched exactly, case included, so "TipSwitchEdge" is refused; the same names
  // are written when a Flush value is encoded.
  static constexpr std::array<std::pair<Flush, std::string_view>, 2> entries{{
      {Flush::tipSwitchEdge, "tipSwitchEdge"},
      {Flush::scanTime, "scanTime"},
  }};
};

namespace {

// A record with two required keys and one optional key, used on its own and as the element type of
// Document::items.
struct Item {
  std::string id;
  std::uint8_t reportID = 0;
  std::optional<std::string> notes;
};

struct Document {
  std::uint16_t vendorID = 0;
  Flush flush = Flush::scanTime;
  std::vector<Item> items;
  std::optional<Uuid> owner;
};

}  // namespace

template <>
struct json::JsonDecoder<Item> {
  // Each required or optional call reads one key into a field. finish then returns the filled
  // record, or an error whose text starts with the key path, as the cases below show.
  static Expected<Item, JsonError> decode(const Json& value) {
    Item item;
    ObjectReader in(value);
    // notes is optional: a missing key or a null leaves it empty, but a value of the wrong type is
    // still an error ("items[0].notes: expected a string, found 5").
    in.required("id", item.id).required("reportID", item.reportID).optional("notes", item.notes);
    return in.finish(std::move(item));
  }
};

template <>
struct json::JsonDecoder<Document> {
  static Expected<Document, JsonError> decode(const Json& value) {
    Document document;
    ObjectReader in(value);
    // Keys are read in this order. When both items and owner are wrong, only the items error is
    // reported.
    in.required("vendorID", document.vendorID)
        .required("flush", document.flush)
        .required("items", document.items)
        .optional("owner", document.owner);
    return in.finish(std::move(document));
  }
};

namespace json {
namespace {

// On a parse failure the test is marked failed and a null Json is returned, so the caller's decode
// still runs and reports its own error instead of reading an empty Expected.
Json parsed(std::string_view text) {
  auto value = parse(text);
  EXPECT_TRUE(value) << text << ": " << value.error().text();
  return value ? *value : Json();
}

// The decoded value as text, or "error: <error text>".
template <class T>
std::string decodeText(std::string_view text) {
  auto value = decode<T>(parsed(text));
  if (!value) return "error: " + value.error().text();
  // bool is tested before is_integral because bool counts as integral; without this order a true
  // would print as "1".
  if constexpr (std::is_same_v<T, bool>) {
    return *value ? "true" : "false";
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(*value);
  } else {
    // Other types are shown by encoding them back to Json and dumping that, so a double 3 shows as
    // "3.0" and a string keeps its quotes.
    return Json(*value).dump();
  }
}

// Returns "decoded" on success, else the full error text including its key path.
std::string documentError(std::string_view text) {
  auto value = decode<Document>(parsed(text));
  return value ? "decoded" : value.error().text();
}

TEST(Json, ParseRejectsMalformedTextWithoutThrowing) {
  // The bad texts cover an empty input, an unclosed object, a trailing comma, a missing colon, a
  // cut-off literal, two top-level values, a byte that is not valid UTF-8, and 1e400, which no
  // double can hold.
  for (const std::string_view bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "1 2", "\"\xff\"", "1e400"}) {
    const auto value = parse(bad);
    ASSERT_FALSE(value) << bad;
    EXPECT_TRUE(value.error().path.empty());
    EXPECT_FALSE(value.error().message.empty());
    // The message must not carry the bracketed exception tag, so whatever goes wrong inside the
    // parser reaches the caller as plain text.
    EXPECT_EQ(value.error().message.find("[json.exception"), std::string::npos) << value.error().message;
  }
  const std::vector<std::uint8_t> bytes{'[', '1', ',', ' ', 't', 'r', 'u', 'e', ']'};
  // The span overload parses raw bytes the same way as text.
  ASSERT_TRUE(parse(std::span<const std::uint8_t>(bytes)));
}

// kMaxJsonDepth nested arrays still parse, and one level more fails with a message that mentions
// nesting.
TEST(Json, ParseRefusesNestingBeyondTheLimitButNotBracketsInStrings) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(kMaxJsonDepth)));
  const auto tooDeep = parse(nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(tooDeep);
  EXPECT_NE(tooDeep.error().message.find("nesting"), std::string::npos);

  // Two thousand brackets inside a string must not count toward the depth. The escaped quote keeps
  // the string open, so the {{{ after it is text as well.
  const std::string bracketsInText = "{\"a\":\"" + std::string(2000, '[') + "\\\"{{{\"}";
  EXPECT_TRUE(parse(bracketsInText));
}

TEST(Json, RecordDecodingFollowsTheMissingNullAndUnknownKeyRules) {
  // One document covers the lenient rules together: the unknown key "comment" is ignored, a null
  // optional is empty, 4.0 is accepted as the integer 4, and the UUID is read in lower case and
  // written in upper case.
  const auto decoded = decode<Document>(parsed(R"({
      "vendorID": 10176, "flush": "tipSwitchEdge", "comment": "ignored",
      "items": [{"id": "a", "reportID": 3, "notes": null}, {"id": "b", "reportID": 4.0, "notes": "n"}],
      "owner": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})"));
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->vendorID, 10176);
  EXPECT_EQ(decoded->flush, Flush::tipSwitchEdge);
  ASSERT_EQ(decoded->items.size(), 2u);
  EXPECT_EQ(decoded->items[0].notes, std::nullopt);
  EXPECT_EQ(decoded->items[1].reportID, 4);
  EXPECT_EQ(decoded->items[1].notes, "n");
  ASSERT_TRUE(decoded->owner);
  EXPECT_EQ(decoded->owner->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

  const std::string items = R"("items": [{"id": "a", "reportID": 1}])";
  struct Case {
    std::string text;
    std::string error;
  };
  // Every error starts with the path of the failing key, with indices for array elements; an error
  // on the whole document has no prefix. A missing required key and a null one get different
  // messages.
  for (const Case& c : {
           Case{R"({"flush": "scanTime", )" + items + "}", "vendorID: required key is missing"},
           Case{R"({"vendorID": null, "flush": "scanTime", )" + items + "}", "vendorID: required key is null"},
           Case{R"({"vendorID": "10176", "flush": "scanTime", )" + items + "}",
                "vendorID: expected an unsigned 16-bit integer, found \"10176\""},
           Case{R"({"vendorID": 70000, "flush": "scanTime", )" + items + "}",
                "vendorID: 70000 is out of range for an unsigned 16-bit integer"},
           Case{R"({"vendorID": 1, "flush": "TipSwitchEdge", )" + items + "}",
                "flush: \"TipSwitchEdge\" is not one of tipSwitchEdge, scanTime"},
           Case{R"({"vendorID": 1, "flush": "scanTime", "items": [{"id": "a", "reportID": 1}, {"id": "b"}]})",
                "items[1].reportID: required key is missing"},
           Case{R"({"vendorID": 1, "flush": "scanTime", "items": [{"id": "a", "reportID": 1, "notes": 5}]})",
                "items[0].notes: expected a string, found 5"},
           Case{R"({"vendorID": 1, "flush": "scanTime", "items": [7]})", "items[0]: expected an object, found 7"},
           Case{R"({"vendorID": 1, "flush": "scanTime", "items": {}, "owner": 1})",
                "items: expected an array, found an object"},
           Case{R"({"vendorID": 1, "flush": "scanTime", )" + items + R"(, "owner": "not-a-uuid"})",
                "owner: expected a UUID string, found \"not-a-uuid\""},
           Case{"[]", "expected an object, found an array"},
       }) {
    EXPECT_EQ(documentError(c.text), c.error) << c.text;
  }
}

TEST(Json, IntegersMustBeWholeAndWithinTheTargetRange) {
  struct Case {
    std::function<std::string(std::string_view)> decodeAs;
    std::string_view text;
    std::string expected;
  };
  const auto u8 = decodeText<std::uint8_t>;
  const auto i8 = decodeText<std::int8_t>;
  const auto u16 = decodeText<std::uint16_t>;
  const auto u32 = decodeText<std::uint32_t>;
  const auto i32 = decodeText<std::int32_t>;
  const auto i64 = decodeText<std::int64_t>;
  const auto u64 = decodeText<std::uint64_t>;
  for (const Case& c : {
           Case{u8, "255", "255"},
           Case{u8, "256", "error: 256 is out of range for an unsigned 8-bit integer"},
           Case{u8, "-1", "error: -1 is out of range for an unsigned 8-bit integer"},
           Case{u8, "1e2", "100"},
           Case{u8, "7.0", "7"},
           Case{u8, "-0.0", "0"},
           Case{u8, "7.5", "error: expected an unsigned 8-bit integer, found 7.5"},
           Case{u8, "true", "error: expected an unsigned 8-bit integer, found true"},
           Case{u8, "\"12\"", "error: expected an unsigned 8-bit integer, found \"12\""},
           Case{u8, "null", "error: expected an unsigned 8-bit integer, found null"},
           Case{i8, "-128", "-128"},
           Case{i8, "-129", "error: -129 is out of range for a signed 8-bit integer"},
           Case{i8, "128", "error: 128 is out of range for a signed 8-bit integer"},
           Case{u16, "65535", "65535"},
           Case{u16, "65536", "error: 65536 is out of range for an unsigned 16-bit integer"},
           Case{u32, "4294967295", "4294967295"},
           Case{u32, "4294967296", "error: 4294967296 is out of range for an unsigned 32-bit integer"},
           Case{i32, "-2147483648", "-2147483648"},
           Case{i32, "2147483648", "error: 2147483648 is out of range for a signed 32-bit integer"},
           Case{i64, "-9223372036854775808", "-9223372036854775808"},
           Case{i64, "9223372036854775807", "9223372036854775807"},
           Case{i64, "9223372036854775808", "error: 9223372036854775808 is out of range for a signed 64-bit integer"},
           Case{i64, "9.3e18", "error: 9.3e+18 is out of range for a signed 64-bit integer"},
           Case{u64, "18446744073709551615", "18446744073709551615"},
           Case{u64, "18446744073709551616",
                "error: 1.8446744073709552e+19 is out of range for an unsigned 64-bit integer"},
           Case{u64, "-1", "error: -1 is out of range for an unsigned 64-bit integer"},
       }) {
    // Each bound is tried at its limit and one past it. 9.3e18 lies above the int64 maximum of
    // about 9.22e18. The text one past the uint64 maximum is quoted as 1.8446744073709552e+19, so
    // the error shows it in floating form rather than as the digits written.
    EXPECT_EQ(c.decodeAs(c.text), c.expected) << c.text;
  }
}

// Scalars take only their own JSON type: a Boolean refuses 1, and a double accepts the integer 3.
// A float refuses 1e39, which lies above its maximum of about 3.4e38.
TEST(Json, ScalarsAcceptOnlyTheirOwnJsonType) {
  EXPECT_EQ(decodeText<bool>("false"), "false");
  EXPECT_EQ(decodeText<bool>("1"), "error: expected a Boolean, found 1");
  EXPECT_EQ(decodeText<double>("3"), "3.0");
  EXPECT_EQ(decodeText<double>("-2.5e-3"), "-0.0025");
  EXPECT_EQ(decodeText<double>("\"3\""), "error: expected a number, found \"3\"");
  EXPECT_EQ(decodeText<float>("1e39"), "error: 1e+39 is out of range for a float");
  EXPECT_EQ(decodeText<std::string>("\"x\""), "\"x\"");
  EXPECT_EQ(decodeText<std::string>("[]"), "error: expected a string, found an array");
  EXPECT_EQ(decodeText<std::string>(R"("a string far longer than anything worth quoting in full")"),
            "\"a string far longer than anything worth quoting in full\"");
  // In an error a long string is described by its size, here 55 bytes, instead of being quoted; a
  // successful decode still returns it in full.
  EXPECT_EQ(decodeText<std::uint8_t>(R"("a string far longer than anything worth quoting in full")"),
            "error: expected an unsigned 8-bit integer, found a string of 55 bytes");
}

TEST(Json, FreeFunctionsReadOneKey) {
  const Json object = parsed(R"({"present": 5, "absent": null, "wrong": "x"})");
  // required and optional each read one key of an object. For optional, a null and a missing key
  // both give an empty value, but a value of the wrong type is an error with the key as its path.
  EXPECT_EQ(required<int>(object, "present"), 5);
  EXPECT_EQ(optional<int>(object, "present").value(), 5);
  EXPECT_EQ(optional<int>(object, "absent").value(), std::nullopt);
  EXPECT_EQ(optional<int>(object, "missing").value(), std::nullopt);
  EXPECT_EQ(optional<int>(object, "wrong").error().text(), "wrong: expected a signed 32-bit integer, found \"x\"");
  EXPECT_EQ(required<int>(parsed("[1]"), "present").error().text(), "expected an object, found an array");

  // A custom reader for one field; its errors get the key path too.
  const auto even = [](const Json& value) -> Expected<int, JsonError> {
    auto number = decode<int>(value);
    if (number && *number % 2 != 0) return std::unexpected(JsonError{"", "must be even"});
    return number;
  };
  EXPECT_EQ(required<int>(object, "present", even).error().text(), "present: must be even");
}

TEST(Json, DictionariesWithNonTextKeysRoundTripAsAlternatingArrays) {
  // The std::map holds its keys in order, so {4,touch},{2,mode} encodes as [2,"mode",4,"touch"],
  // alternating each key with its value.
  const std::map<std::uint32_t, std::string> byReportID{{4, "touch"}, {2, "mode"}};
  const Json encoded = keyValueArray(byReportID);
  EXPECT_EQ(dump(encoded), R"([2,"mode",4,"touch"])");
  EXPECT_EQ((decodeKeyValueArray<std::uint32_t, std::string>(encoded)), byReportID);

  // A key given twice keeps its last value, and an odd-length array is refused. Errors name the
  // array index: [2] for a bad key and [3] for a bad value.
  const auto lastWins = decodeKeyValueArray<std::uint32_t, std::string>(parsed(R"([1, "a", 1, "b"])"));
  ASSERT_TRUE(lastWins);
  EXPECT_EQ(lastWins->at(1), "b");
  EXPECT_FALSE((decodeKeyValueArray<std::uint32_t, std::string>(parsed(R"([1, "a", 2])"))));
  EXPECT_EQ((decodeKeyValueArray<std::uint32_t, std::string>(parsed(R"([1, "a", -2, "b"])"))).error().text(),
            "[2]: -2 is out of range for an unsigned 32-bit integer");
  EXPECT_EQ((decodeKeyValueArray<std::uint32_t, std::string>(parsed(R"([1, "a", 2, 3])"))).error().text(),
            "[3]: expected a string, found 3");

  const std::map<std::int64_t, bool> bySigned{{-5, true}, {12, false}};
  // Maps with int64 keys become objects whose keys are the decimal text of each number. A key that
  // is not wholly a number, such as "1x", fails with that key as the path.
  const Json object = int64KeyedObject(bySigned);
  EXPECT_EQ(dump(object), R"({"-5":true,"12":false})");
  EXPECT_EQ((decode<std::map<std::int64_t, bool>>(object)), bySigned);
  EXPECT_EQ((decode<std::map<std::int64_t, bool>>(parsed(R"({"1x": true})"))).error().text(),
            "1x: key is not a signed 64-bit integer");
}

TEST(Json, DumpSortsKeysUnlessOrderedAndNeverThrows) {
  // dump sorts the keys of a plain Json. putOptional writes nothing for an empty optional, and a
  // present enum is written as its name.
  Json sorted;
  sorted["zeta"] = 1;
  sorted["alpha"] = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").value();
  putOptional(sorted, "absent", std::optional<int>());
  putOptional(sorted, "present", std::optional<Flush>(Flush::scanTime));
  EXPECT_EQ(dump(sorted), R"({"alpha":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","present":"scanTime","zeta":1})");
  // The pretty style indents by two spaces and writes an empty object as {}.
  EXPECT_EQ(dump(Json::parse(R"({"b":[1,{}],"a":{}})"), JsonStyle::pretty),
            "{\n  \"a\": {},\n  \"b\": [\n    1,\n    {}\n  ]\n}");

  // OrderedJson keeps insertion order when dumped, and parseOrdered keeps the order of the text.
  OrderedJson ordered;
  ordered["watchdogMs"] = 8;
  ordered["flushOnTipPress"] = true;
  EXPECT_EQ(dump(ordered), R"({"watchdogMs":8,"flushOnTipPress":true})");
  const auto reparsed = parseOrdered(R"({"z":1,"a":2})");
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(dump(*reparsed), R"({"z":1,"a":2})");

  // A device-provided name with a broken UTF-8 sequence still dumps.
  EXPECT_EQ(dump(Json(std::string("ab\xff"))), "\"ab\xEF\xBF\xBD\"");
  // dumpBytes gives the same compact text as dump, as bytes.
  const std::vector<std::uint8_t> bytes = dumpBytes(Json::array({1, 2}));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[1,2]");
}

TEST(Json, DecodeDocumentParsesAndDecodesInOneStep) {
  const std::string text = R"({"id": "x", "reportID": 9})";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // decodeDocument parses the bytes and then decodes them; a parse failure, such as a lone brace,
  // also ends in an error.
  const auto item = decodeDocument<Item>(bytes);
  ASSERT_TRUE(item) << item.error().text();
  EXPECT_EQ(item->reportID, 9);
  const std::vector<std::uint8_t> broken{'{'};
  EXPECT_FALSE(decodeDocument<Item>(broken));
}

}  // namespace
}  // namespace json
}  // namespace orvelo
