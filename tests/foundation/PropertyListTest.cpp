/*
 * Tests encodePropertyList and decodePropertyList in each PlistFormat. It covers round trips of
 * the values in sampleRecord, refusals on encode, and rejection of malformed, over-deep,
 * over-expanding or oversized input, each with its PlistErrorKind. BinaryBuilder writes binary
 * lists byte by byte: objects are added in order, each index serves as its reference number, and
 * build() lays out the magic, the objects, the offset table and a 32-byte trailer. nestedArrays
 * and nestedXml make values and text of a chosen depth for probing kPlistMaxDepth.
 */
#include "foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/PlistPrinting.h"

namespace orvelo {
namespace {

using namespace std::chrono_literals;

// Copies each character as one byte with no terminator, so "bplist00" gives exactly eight bytes.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Assembles a binary list from hand-written objects, for inputs no encoder would produce.
// Offsets and references are one byte wide unless widened.
struct BinaryBuilder {
  // Objects in the order they were added; an object's index is the reference number that
  // container() and topObject use.
  std::vector<std::vector<std::uint8_t>> objects;
  // Width in bytes of each offset-table entry; it must hold the largest object offset, which is
  // why the long chain and the bomb widen it.
  std::uint8_t offsetSize = 1;
  // Width in bytes of each reference written inside a container; 4 lets the chain refer to indices
  // up to 199999.
  std::uint8_t referenceSize = 1;
  // Index of the root object; left at 0, the first object added is the root.
  std::uint64_t topObject = 0;

  // Returns the new object's index so that callers can pass it to container() or topObject.
  std::uint64_t add(std::vector<std::uint8_t> object) {
    objects.push_back(std::move(object));
    return objects.size() - 1;
  }

  // Writes the low size bytes of value, most significant first: 200 with size 2 gives 00 C8.
  // Higher bytes are dropped, and i-- > 0 counts from size-1 down to 0 without the unsigned index
  // wrapping.
  static void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = size; i-- > 0;) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  // An array (marker 0xA) or dictionary (0xD) with the given references.
  std::vector<std::uint8_t> container(std::uint8_t type, const std::vector<std::uint64_t>& references) const {
    std::vector<std::uint8_t> out;
    // A dictionary's references are all keys followed by all values, so its count is half the
    // list: {key, key, 1, 1} makes two entries.
    const std::size_t count = type == 0xD ? references.size() / 2 : references.size();
    // Counts below 15 fit in the marker's low four bits: three references in an array give 0xA3.
    if (count < 15) {
      out.push_back(static_cast<std::uint8_t>(type << 4 | count));
    } else {
      // From 15 up, the low bits are 0xF and the count follows as 0x11 and two big-endian bytes:
      // 200 references give AF 11 00 C8.
      out.push_back(static_cast<std::uint8_t>(type << 4 | 0xF));
      out.push_back(0x11);
      putBigEndian(out, count, 2);
    }
    for (auto reference : references) putBigEndian(out, reference, referenceSize);
    return out;
  }

  // Objects follow the eight-byte magic directly, so the first object sits at offset 8. The offset
  // table is written after the last object, and the trailer last.
  std::vector<std::uint8_t> build() const {
    std::vector<std::uint8_t> out = bytesOf("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
      offsets.push_back(out.size());
      out.insert(out.end(), object.begin(), object.end());
    }
    const std::uint64_t tableOffset = out.size();
    for (auto offset : offsets) putBigEndian(out, offset, offsetSize);
    // The 32-byte trailer is six zero bytes, the two width bytes, then the object count, the root
    // index and the table offset as 8 bytes each. That puts the offset-size byte 26 bytes from the
    // end.
    out.insert(out.end(), 6, 0);
    out.push_back(offsetSize);
    out.push_back(referenceSize);
    putBigEndian(out, objects.size(), 8);
    putBigEndian(out, topObject, 8);
    putBigEndian(out, tableOffset, 8);
    return out;
  }
};

// The length goes in the marker's low four bits, so "same" becomes 0x54 followed by its four
// bytes. It is only used for short texts.
std::vector<std::uint8_t> asciiString(std::string_view text) {
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(0x50 | text.size())};
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

// depth counts array levels: 3 gives [[[]]], and 0 or 1 both give a single empty array.
PlistValue nestedArrays(std::size_t depth) {
  PlistValue value = PlistArray{};
  for (std::size_t i = 1; i < depth; ++i) value = PlistArray{value};
  return value;
}

// Opens depth arrays inside a bare plist element and then closes them all, with no XML
// declaration.
std::string nestedXml(std::size_t depth) {
  std::string text = "<plist version=\"1.0\">";
  for (std::size_t i = 0; i < depth; ++i) text += "<array>";
  for (std::size_t i = 0; i < depth; ++i) text += "</array>";
  return text + "</plist>";
}

// Mixes integer extremes, fractions with no exact binary form, a huge value and an infinity, text
// with XML-special characters, quotes, tab, newline, return and multi-byte characters, empty
// values and containers, and a key that needs escaping.
PlistValue sampleRecord() {
  PlistDictionary nested{{"empty array", PlistArray{}}, {"empty dictionary", PlistDictionary{}}};
  return PlistDictionary{
      {"yes", true},
      {"no", false},
      {"zero", 0},
      {"negative", -5},
      {"largest", std::numeric_limits<std::int64_t>::max()},
      {"smallest", std::numeric_limits<std::int64_t>::min()},
      {"tenth", 0.1},
      {"third", 1.0 / 3.0},
      {"huge", 1e300},
      {"minus infinity", -std::numeric_limits<double>::infinity()},
      {"text", "héllo 😀 & <tags> \"quoted\"\ttab\nline\rreturn"},
      {"empty text", ""},
      {"bytes", PlistData{0x00, 0xFF, 0x10, 0x80}},
      {"no bytes", PlistData{}},
      {"date", PlistDate{std::chrono::system_clock::time_point(1'700'000'000s)}},
      {"list", PlistArray{1, "two", 3.5, PlistArray{false}}},
      {"nested", nested},
      {"ключ & <key>", "unicode key"},
  };
}

TEST(PropertyList, EveryKindRoundTripsExactlyInBothFormats) {
  const PlistValue record = sampleRecord();
  // Encodes and decodes in each format, and requires equality with the original rather than with
  // the other format's output.
  for (PlistFormat format : allCases<PlistFormat>()) {
    SCOPED_TRACE(toString(format));
    auto encoded = encodePropertyList(record, format);
    ASSERT_TRUE(encoded) << encoded.error().message;
    auto decoded = decodePropertyList(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, record);
  }
  auto binary = encodePropertyList(record, PlistFormat::binary);
  // Binary output must begin with the eight-byte magic, the same bytes that BinaryBuilder writes
  // by hand.
  EXPECT_EQ(std::string(binary->begin(), binary->begin() + 8), "bplist00");

  // Dates keep milliseconds in binary (the XML form has whole seconds only), on both sides of
  // the format's 2001 epoch and even where the stored double is a hair below the written value.
  for (auto time : {1'700'110'847'999ms, 1'700'000'000'250ms, 900'000'000'001ms, -1'000'000'000'999ms}) {
    const PlistValue precise = PlistDate{std::chrono::system_clock::time_point(time)};
    EXPECT_EQ(*decodePropertyList(*encodePropertyList(precise, PlistFormat::binary)), precise) << time.count();
  }
}

// NaN is checked with std::isnan because NaN never compares equal, so EXPECT_EQ against the
// original would fail even on a faithful round trip.
TEST(PropertyList, ScalarsMayStandAtTheTopAndNanSurvives) {
  for (PlistFormat format : allCases<PlistFormat>()) {
    for (const PlistValue& value : {PlistValue(42), PlistValue("alone"), PlistValue(true), PlistValue(PlistData{1})}) {
      auto decoded = decodePropertyList(*encodePropertyList(value, format));
      ASSERT_TRUE(decoded);
      EXPECT_EQ(*decoded, value);
    }
    auto nan = decodePropertyList(*encodePropertyList(std::numeric_limits<double>::quiet_NaN(), format));
    ASSERT_TRUE(nan);
    ASSERT_NE(nan->getIf<double>(), nullptr);
    EXPECT_TRUE(std::isnan(*nan->getIf<double>()));
  }
}

// Binary stores any code point, but XML output fails with invalidText for control characters in
// values and keys alike. Tab, newline and return still pass, as sampleRecord shows.
TEST(PropertyList, ControlCharactersSurviveBinaryAndAreRefusedForXml) {
  const PlistValue value = PlistDictionary{{"k", "bell\x07 and escape\x1b"}};
  auto binary = decodePropertyList(*encodePropertyList(value, PlistFormat::binary));
  ASSERT_TRUE(binary);
  EXPECT_EQ(*binary, value);

  auto xml = encodePropertyList(value, PlistFormat::xml);
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error().kind, PlistErrorKind::invalidText);
  EXPECT_FALSE(encodePropertyList(PlistDictionary{{"key\x01", 1}}, PlistFormat::xml));
}

TEST(PropertyList, EncodingRefusesWhatCannotBeStoredFaithfully) {
  // The explicit length of 3 keeps the NUL; a plain literal would stop the string after "a".
  const std::string withNul("a\0b", 3);
  struct Case {
    const char* name;
    PlistValue value;
    PlistErrorKind kind;
  };
  const Case cases[] = {
      {"invalid UTF-8 string", "\xff\xfe", PlistErrorKind::invalidText},
      {"overlong UTF-8", "\xc0\xaf", PlistErrorKind::invalidText},
      {"UTF-8 surrogate", "\xed\xa0\x80", PlistErrorKind::invalidText},
      {"truncated UTF-8", "abc\xe2\x82", PlistErrorKind::invalidText},
      {"string with NUL", withNul, PlistErrorKind::invalidText},
      {"key with invalid UTF-8", PlistDictionary{{"\x80", 1}}, PlistErrorKind::invalidText},
      {"nested bad string", PlistArray{PlistArray{"ok", "\xff"}}, PlistErrorKind::invalidText},
      {"date beyond 2069", PlistDate{std::chrono::system_clock::time_point(4'000'000'000s)}, PlistErrorKind::unsupported},
      {"too deep", nestedArrays(kPlistMaxDepth + 1), PlistErrorKind::tooDeep},
  };
  // Each refusal must happen in both formats with the same error kind.
  for (const auto& c : cases) {
    for (PlistFormat format : allCases<PlistFormat>()) {
      SCOPED_TRACE(std::string(c.name) + " " + std::string(toString(format)));
      auto encoded = encodePropertyList(c.value, format);
      ASSERT_FALSE(encoded);
      EXPECT_EQ(encoded.error().kind, c.kind);
    }
  }
  // A value exactly kPlistMaxDepth levels deep still encodes, so only depths above the limit fail.
  EXPECT_TRUE(encodePropertyList(nestedArrays(kPlistMaxDepth), PlistFormat::binary));
}

// Covers an entity, base64 data, an integer written in a real, a leading-dot exponent, -infinity,
// the minimum int64 and a date.
TEST(PropertyList, DecodesHandWrittenXml) {
  const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>version</key>
  <integer>1</integer>
  <key>mode</key>
  <string>classic &amp; more</string>
  <key>corner</key>
  <array><real>0.5</real><real>-2</real></array>
  <key>blob</key>
  <data>AAEC</data>
  <key>on</key>
  <true/>
  <key>extremes</key>
  <array><integer>-9223372036854775808</integer><real>-infinity</real><real>.5e1</real></array>
  <key>when</key>
  <date>2001-01-01T00:00:10Z</date>
</dict>
</plist>
)";
  auto decoded = decodePropertyList(bytesOf(text));
  ASSERT_TRUE(decoded) << decoded.error().message;
  // 978307210 seconds is the Unix time of the document's date, ten seconds after
  // 2001-01-01T00:00:00Z.
  const PlistValue expected = PlistDictionary{
      {"version", 1},
      {"mode", "classic & more"},
      {"corner", PlistArray{0.5, -2.0}},
      {"blob", PlistData{0, 1, 2}},
      {"on", true},
      {"extremes", PlistArray{std::numeric_limits<std::int64_t>::min(), -std::numeric_limits<double>::infinity(), 5.0}},
      {"when", PlistDate{std::chrono::system_clock::time_point(978'307'210s)}},
  };
  EXPECT_EQ(*decoded, expected);
  // member() returns a pointer into the decoded dictionary and null for a key that is absent.
  ASSERT_NE(decoded->member("version"), nullptr);
  EXPECT_EQ(*decoded->member("version"), PlistValue(1));
  EXPECT_EQ(decoded->member("absent"), nullptr);
}

TEST(PropertyList, RejectsMalformedInputWhole) {
  auto valid = *encodePropertyList(PlistDictionary{{"a", PlistArray{1, 2}}}, PlistFormat::binary);
  std::vector<std::uint8_t> truncated(valid.begin(), valid.end() - 1);
  // The trailer starts 32 bytes from the end and opens with six zero bytes, so size-26 is the
  // offset-size byte.
  std::vector<std::uint8_t> badTrailer = valid;
  badTrailer[badTrailer.size() - 26] = 3;  // offset size 3 does not exist

  BinaryBuilder outOfRange;
  // Only one object exists, so reference 7 falls outside an object count of 1.
  outOfRange.add(outOfRange.container(0xA, {0, 7}));

  BinaryBuilder cycle;  // array 0 holds array 1, which holds array 0
  cycle.add(cycle.container(0xA, {1}));
  cycle.add(cycle.container(0xA, {0}));

  BinaryBuilder numberKey;  // a dictionary whose key is an integer
  // Reads as one entry whose key and value are both object 1, the integer.
  numberKey.add(numberKey.container(0xD, {1, 1}));
  numberKey.add({0x10, 0x05});

  BinaryBuilder lengthPastEnd;  // a string claiming 14 bytes with 3 present
  lengthPastEnd.add({0x5E, 'a', 'b', 'c'});

  BinaryBuilder uid;
  uid.add({0x80, 0x01});

  BinaryBuilder nanDate;  // the library squeezes this into 32-bit fields it cannot write back
  nanDate.add({0x33, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0});

  BinaryBuilder nulKey;  // the library aborts the process on such a key
  // nul is 0, the first index. Object 1 is the value, and the dictionary added last becomes the
  // root at index 2.
  const auto nul = nulKey.add({0x53, 'a', 0, 'b'});
  nulKey.add({0x09});
  nulKey.topObject = nulKey.add(nulKey.container(0xD, {nul, 1}));

  BinaryBuilder loneSurrogate;  // UTF-16 "a" followed by a lone high surrogate
  loneSurrogate.add({0x62, 0x00, 'a', 0xD8, 0x00});

  BinaryBuilder repeatedKey;
  const auto key = repeatedKey.add(asciiString("k"));
  repeatedKey.add({0x09});
  // Two entries name the same key object, and both point at object 1 as their value.
  repeatedKey.topObject = repeatedKey.add(repeatedKey.container(0xD, {key, key, 1, 1}));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    PlistErrorKind kind;
  };
  const Case cases[] = {
      {"empty", {}, PlistErrorKind::malformed},
      {"plain text", bytesOf("hello"), PlistErrorKind::malformed},
      {"magic only", bytesOf("bplist00"), PlistErrorKind::malformed},
      {"truncated binary", truncated, PlistErrorKind::malformed},
      {"bad trailer", badTrailer, PlistErrorKind::malformed},
      {"reference out of range", outOfRange.build(), PlistErrorKind::malformed},
      {"cycle", cycle.build(), PlistErrorKind::malformed},
      {"non-string key", numberKey.build(), PlistErrorKind::malformed},
      {"length past end", lengthPastEnd.build(), PlistErrorKind::malformed},
      {"UID", uid.build(), PlistErrorKind::unsupported},
      {"NaN date", nanDate.build(), PlistErrorKind::unsupported},
      {"key with NUL", nulKey.build(), PlistErrorKind::invalidText},
      {"lone UTF-16 surrogate", loneSurrogate.build(), PlistErrorKind::invalidText},
      {"repeated key", repeatedKey.build(), PlistErrorKind::malformed},
      {"unclosed XML", bytesOf("<plist><dict><key>a</key>"), PlistErrorKind::malformed},
      {"mismatched XML", bytesOf("<plist><array></dict></plist>"), PlistErrorKind::malformed},
      {"XML comment", bytesOf("<plist><!-- <array> --><true/></plist>"), PlistErrorKind::malformed},
      {"XML entity subset", bytesOf("<!DOCTYPE plist [<!ENTITY x \"y\">]><plist><true/></plist>"),
       PlistErrorKind::malformed},
      {"XML quote trick", bytesOf("<plist><array a=\"/>\"></array></plist>"), PlistErrorKind::malformed},
      {"XML integer with junk", bytesOf("<plist><integer>12x</integer></plist>"), PlistErrorKind::malformed},
      {"XML integer beyond 64 bits", bytesOf("<plist><integer>9223372036854775808</integer></plist>"),
       PlistErrorKind::malformed},
      {"XML real that is not a number", bytesOf("<plist><real>abc</real></plist>"), PlistErrorKind::malformed},
      {"XML unreadable date", bytesOf("<plist><date>yesterday</date></plist>"), PlistErrorKind::unsupported},
      {"XML date beyond 2069", bytesOf("<plist><date>2070-01-01T00:00:00Z</date></plist>"),
       PlistErrorKind::unsupported},
      {"XML invalid UTF-8", bytesOf("<plist><string>\xff</string></plist>"), PlistErrorKind::invalidText},
  };
  // Each case must fail with its own kind and carry a non-empty message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decodePropertyList(c.bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, c.kind) << decoded.error().message;
    EXPECT_FALSE(decoded.error().message.empty());
  }
}

TEST(PropertyList, NestingIsLimitedWithoutExhaustingTheStack) {
  // Within the limit in both formats.
  EXPECT_TRUE(decodePropertyList(bytesOf(nestedXml(kPlistMaxDepth))));
  // The same limit holds for binary input, whose depth comes from references rather than tags.
  EXPECT_TRUE(decodePropertyList(*encodePropertyList(nestedArrays(kPlistMaxDepth), PlistFormat::binary)));

  // 300000 nested arrays: refused before the library builds (and would recursively free) it.
  auto deepXml = decodePropertyList(bytesOf(nestedXml(300'000)));
  ASSERT_FALSE(deepXml);
  EXPECT_EQ(deepXml.error().kind, PlistErrorKind::tooDeep);
  // One level over the limit is already refused, so the XML check is exact.
  auto justOver = decodePropertyList(bytesOf(nestedXml(kPlistMaxDepth + 1)));
  ASSERT_FALSE(justOver);
  EXPECT_EQ(justOver.error().kind, PlistErrorKind::tooDeep);

  // A chain of 200000 binary arrays, each holding the next.
  BinaryBuilder chain;
  // The file grows to about a million bytes and the indices reach 199999, beyond two bytes, so
  // offsets and references are four bytes wide.
  chain.offsetSize = 4;
  chain.referenceSize = 4;
  constexpr std::uint64_t kLength = 200'000;
  for (std::uint64_t i = 0; i < kLength; ++i) {
    // Each array refers to the next index. The last one is 0xA0, an array with a count of zero,
    // and the default topObject of 0 makes the outermost array the root.
    chain.add(i + 1 < kLength ? chain.container(0xA, {i + 1}) : std::vector<std::uint8_t>{0xA0});
  }
  auto deepBinary = decodePropertyList(chain.build());
  ASSERT_FALSE(deepBinary);
  EXPECT_EQ(deepBinary.error().kind, PlistErrorKind::tooDeep);
}

TEST(PropertyList, SharedReferencesCannotExpandASmallFileIntoAHugeTree) {
  // Ten levels of arrays, each referencing the level below 200 times: 200^10 values once
  // expanded, from about 4 KB of input.
  BinaryBuilder bomb;
  // Two-byte offsets are needed because objects lie past byte 255.
  bomb.offsetSize = 2;
  std::uint64_t below = bomb.add({0x09});
  for (int level = 0; level < 10; ++level) {
    // Each level is 204 bytes: the marker, 0x11, a two-byte count and 200 one-byte references. The
    // whole file is 8 + 1 + 2040 + 22 + 32 = 2103 bytes.
    below = bomb.add(bomb.container(0xA, std::vector<std::uint64_t>(200, below)));
  }
  bomb.topObject = below;
  const auto bytes = bomb.build();
  ASSERT_LT(bytes.size(), 4200u);
  auto decoded = decodePropertyList(bytes);
  ASSERT_FALSE(decoded);
  // The failure must be tooLarge, from counting the values that would be expanded.
  EXPECT_EQ(decoded.error().kind, PlistErrorKind::tooLarge) << decoded.error().message;

  // Moderate sharing is fine: the library expands it into a plain tree.
  BinaryBuilder shared;
  const auto leaf = shared.add(asciiString("same"));
  // Three references to one string object decode into three separate equal strings.
  shared.topObject = shared.add(shared.container(0xA, {leaf, leaf, leaf}));
  auto small = decodePropertyList(shared.build());
  ASSERT_TRUE(small) << small.error().message;
  EXPECT_EQ(*small, PlistValue(PlistArray{"same", "same", "same"}));
}

TEST(PropertyList, OversizedInputIsRefusedBeforeParsing) {
  // One byte over kPlistMaxBytes of spaces, which would be malformed anyway, so tooLarge shows
  // that the size check runs first.
  std::vector<std::uint8_t> big(kPlistMaxBytes + 1, ' ');
  auto decoded = decodePropertyList(big);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, PlistErrorKind::tooLarge);
}

}  // namespace
}  // namespace orvelo
