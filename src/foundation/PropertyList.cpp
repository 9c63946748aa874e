#include "foundation/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "foundation/AsciiText.h"
#include "foundation/Utf8.h"

namespace orvelo {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr std::int64_t kDateEpochOffsetSeconds = 978'307'200;

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kBinaryTrailerBytes = 32;

PlistError error(PlistErrorKind kind, std::string message) { return PlistError{kind, std::move(message)}; }

// Owns a libplist node tree.
struct PlistFree {
  void operator()(void* node) const { plist_free(node); }
};
using NodePtr = std::unique_ptr<void, PlistFree>;

std::optional<PlistError> checkText(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    return error(PlistErrorKind::invalidText, std::string(what) + " holds a NUL character");
  }
  if (!isValidUtf8(text)) return error(PlistErrorKind::invalidText, std::string(what) + " is not valid UTF-8");
  return std::nullopt;
}

// XML 1.0 cannot carry control characters other than tab, line feed and carriage return, and
// the library's XML writer silently drops them; refusing keeps an XML encoding lossless.
std::optional<PlistError> checkXmlText(std::string_view text, std::string_view what) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      return error(PlistErrorKind::invalidText,
                   std::string(what) + " holds control character " + std::to_string(byte) + ", which XML cannot carry");
    }
  }
  return std::nullopt;
}

// Splits a date into the library's whole seconds and microseconds since 2001, or nothing when
// the seconds do not fit its signed 32-bit field.
std::optional<std::pair<std::int32_t, std::int32_t>> dateFields(const PlistDate& date) {
  using namespace std::chrono;
  // Milliseconds: the binary form stores a double, which does not carry every microsecond back.
  const auto sinceEpoch = floor<milliseconds>(date.time.time_since_epoch());
  const auto sinceReference = sinceEpoch - seconds(kDateEpochOffsetSeconds);
  const auto wholeSeconds = floor<seconds>(sinceReference);
  const auto micros = duration_cast<microseconds>(sinceReference - wholeSeconds);
  if (wholeSeconds.count() < std::numeric_limits<std::int32_t>::min() ||
      wholeSeconds.count() > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return std::pair{static_cast<std::int32_t>(wholeSeconds.count()), static_cast<std::int32_t>(micros.count())};
}

// ---- Checking a value tree before encoding ----

struct TreeBudget {
  std::size_t nodes = 0;
  bool forXml = false;
};

std::optional<PlistError> checkEncodableText(std::string_view text, std::string_view what, const TreeBudget& budget) {
  if (auto failure = checkText(text, what)) return failure;
  if (budget.forXml) return checkXmlText(text, what);
  return std::nullopt;
}

std::optional<PlistError> checkTree(const PlistValue& value, std::size_t depth, TreeBudget& budget) {
  if (depth > kPlistMaxDepth) {
    return error(PlistErrorKind::tooDeep, "containers nested deeper than " + std::to_string(kPlistMaxDepth));
  }
  if (++budget.nodes > kPlistMaxNodes) {
    return error(PlistErrorKind::tooLarge, "more than " + std::to_string(kPlistMaxNodes) + " values");
  }
  switch (value.kind()) {
    case PlistValue::Kind::boolean:
    case PlistValue::Kind::integer:
    case PlistValue::Kind::real:
      return std::nullopt;
    case PlistValue::Kind::data:
      if (value.getIf<PlistData>()->size() > kPlistMaxBytes) {
        return error(PlistErrorKind::tooLarge, "data value larger than " + std::to_string(kPlistMaxBytes) + " bytes");
      }
      return std::nullopt;
    case PlistValue::Kind::string:
      return checkEncodableText(*value.getIf<std::string>(), "a string", budget);
    case PlistValue::Kind::date:
      if (!dateFields(*value.getIf<PlistDate>())) return error(PlistErrorKind::unsupported, "a date out of range");
      return std::nullopt;
    case PlistValue::Kind::array:
      for (const PlistValue& item : *value.getIf<PlistArray>()) {
        if (auto failure = checkTree(item, depth + 1, budget)) return failure;
      }
      return std::nullopt;
    case PlistValue::Kind::dictionary:
      for (const auto& [key, item] : *value.getIf<PlistDictionary>()) {
        if (auto failure = checkEncodableText(key, "a dictionary key", budget)) return failure;
        ++budget.nodes;
        if (auto failure = checkTree(item, depth + 1, budget)) return failure;
      }
      return std::nullopt;
  }
  return error(PlistErrorKind::unsupported, "an unknown kind of value");
}

// ---- Encoding ----

// Builds the library's tree from a checked value (depth already bounded by checkTree).
NodePtr toNode(const PlistValue& value) {
  switch (value.kind()) {
    case PlistValue::Kind::boolean:
      return NodePtr(plist_new_bool(*value.getIf<bool>() ? 1 : 0));
    case PlistValue::Kind::integer:
      // Stored as the 64-bit pattern; the writers emit negative values as signed integers.
      return NodePtr(plist_new_uint(static_cast<std::uint64_t>(*value.getIf<std::int64_t>())));
    case PlistValue::Kind::real:
      return NodePtr(plist_new_real(*value.getIf<double>()));
    case PlistValue::Kind::string:
      return NodePtr(plist_new_string(value.getIf<std::string>()->c_str()));
    case PlistValue::Kind::data: {
      const PlistData& bytes = *value.getIf<PlistData>();
      static const char kEmpty = 0;
      const char* start = bytes.empty() ? &kEmpty : reinterpret_cast<const char*>(bytes.data());
      return NodePtr(plist_new_data(start, bytes.size()));
    }
    case PlistValue::Kind::date: {
      const auto fields = dateFields(*value.getIf<PlistDate>());
      return NodePtr(fields ? plist_new_date(fields->first, fields->second) : nullptr);
    }
    case PlistValue::Kind::array: {
      NodePtr array(plist_new_array());
      for (const PlistValue& item : *value.getIf<PlistArray>()) {
        NodePtr child = toNode(item);
        if (!child) return nullptr;
        plist_array_append_item(array.get(), child.release());
      }
      return array;
    }
    case PlistValue::Kind::dictionary: {
      NodePtr dictionary(plist_new_dict());
      for (const auto& [key, item] : *value.getIf<PlistDictionary>()) {
        NodePtr child = toNode(item);
        if (!child) return nullptr;
        plist_dict_set_item(dictionary.get(), key.c_str(), child.release());
      }
      return dictionary;
    }
  }
  return nullptr;
}

// ---- Decoding: structural check of a binary list before the library parses it ----
//
// The library parses binary lists recursively and re-parses an object for every reference to
// it, so a crafted file could overflow the stack (a long chain of nested arrays) or expand a few
// kilobytes into billions of values (arrays referencing one array many times). This walk checks
// the trailer, the offset table, every reachable object's extent and every reference, and
// measures depth and expanded size, without recursion and in time linear in the file.

struct BinaryTrailer {
  std::size_t offsetSize;
  std::size_t referenceSize;
  std::uint64_t objectCount;
  std::uint64_t topObject;
  std::uint64_t tableOffset;
};

std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | p[i];
  return value;
}

bool isValidIntegerSize(std::size_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

class BinaryChecker {
 public:
  explicit BinaryChecker(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<PlistError> run() {
    if (auto failure = readTrailer()) return failure;
    return walk();
  }

 private:
  // What the walk needs of one object: its kind and, for containers, its references.
  struct Object {
    std::uint8_t type;           // high nibble of the marker
    std::uint64_t count;         // entries of a container
    std::size_t referencesStart; // offset of the first reference of a container
  };

  // Per object: 0 not seen, 1 on the walk's path, 2 finished.
  enum : std::uint8_t { kUnseen = 0, kOnPath = 1, kFinished = 2 };

  std::optional<PlistError> readTrailer() {
    const std::size_t size = bytes_.size();
    if (size < kBinaryMagic.size() + kBinaryTrailerBytes + 2) {
      return error(PlistErrorKind::malformed, "binary list of " + std::to_string(size) + " bytes is too short");
    }
    const std::uint8_t* t = bytes_.data() + size - kBinaryTrailerBytes;
    trailer_.offsetSize = t[6];
    trailer_.referenceSize = t[7];
    trailer_.objectCount = readBigEndian(t + 8, 8);
    trailer_.topObject = readBigEndian(t + 16, 8);
    trailer_.tableOffset = readBigEndian(t + 24, 8);
    if (!isValidIntegerSize(trailer_.offsetSize)) {
      return error(PlistErrorKind::malformed, "invalid offset size " + std::to_string(trailer_.offsetSize));
    }
    if (!isValidIntegerSize(trailer_.referenceSize)) {
      return error(PlistErrorKind::malformed, "invalid reference size " + std::to_string(trailer_.referenceSize));
    }
    if (trailer_.objectCount == 0) return error(PlistErrorKind::malformed, "binary list with no objects");
    if (trailer_.objectCount > kPlistMaxNodes) {
      return error(PlistErrorKind::tooLarge, "binary list of " + std::to_string(trailer_.objectCount) + " objects");
    }
    if (trailer_.topObject >= trailer_.objectCount) {
      return error(PlistErrorKind::malformed, "top object " + std::to_string(trailer_.topObject) + " out of range");
    }
    const std::uint64_t tableEnd = size - kBinaryTrailerBytes;
    const std::uint64_t tableBytes = trailer_.objectCount * trailer_.offsetSize;  // no overflow: both small
    if (trailer_.tableOffset < kBinaryMagic.size() + 1 || trailer_.tableOffset > tableEnd ||
        tableBytes > tableEnd - trailer_.tableOffset) {
      return error(PlistErrorKind::malformed,
                   "offset table at " + std::to_string(trailer_.tableOffset) + " does not fit the list");
    }
    return std::nullopt;
  }

  std::uint64_t offsetOf(std::uint64_t index) const {
    return readBigEndian(bytes_.data() + trailer_.tableOffset + index * trailer_.offsetSize, trailer_.offsetSize);
  }

  // Reads the marker and extent of an object and checks that it lies before the offset table.
  Expected<Object, PlistError> object(std::uint64_t index) const {
    const std::uint64_t offset = offsetOf(index);
    const std::uint64_t limit = trailer_.tableOffset;
    const auto bad = [&](const std::string& what) {
      return Unexpected(error(PlistErrorKind::malformed,
                              "object " + std::to_string(index) + " at " + std::to_string(offset) + ": " + what));
    };
    if (offset < kBinaryMagic.size() || offset >= limit) return bad("offset outside the object area");
    const std::uint8_t marker = bytes_[offset];
    const std::uint8_t type = marker >> 4;
    const std::uint8_t low = marker & 0x0F;
    std::uint64_t position = offset + 1;

    const auto readCount = [&]() -> std::optional<std::uint64_t> {
      if (low != 0x0F) return low;
      if (position >= limit) return std::nullopt;
      const std::uint8_t countMarker = bytes_[position++];
      if ((countMarker >> 4) != 0x1 || (countMarker & 0x0F) > 3) return std::nullopt;
      const std::size_t width = std::size_t{1} << (countMarker & 0x0F);
      if (width > limit - position) return std::nullopt;
      const std::uint64_t count = readBigEndian(bytes_.data() + position, width);
      position += width;
      return count;
    };
    const auto payloadFits = [&](std::uint64_t count, std::uint64_t unit) {
      return count <= (limit - position) / unit;
    };

    switch (type) {
      case 0x0:
        if (low == 0x8 || low == 0x9) return Object{type, 0, 0};
        return Unexpected(error(PlistErrorKind::unsupported,
                                "object " + std::to_string(index) + ": null or fill marker"));
      case 0x1:
        if (low > 4 || !payloadFits(std::uint64_t{1} << low, 1)) return bad("bad integer");
        return Object{type, 0, 0};
      case 0x2:
        if ((low != 2 && low != 3) || !payloadFits(std::uint64_t{1} << low, 1)) return bad("bad real");
        return Object{type, 0, 0};
      case 0x3: {
        if (low != 3 || !payloadFits(8, 1)) return bad("bad date");
        // Seconds since 2001 as a double; the library converts it to 32-bit fields without a
        // check (NaN comes out as 1932), so only what those fields can hold is let through.
        const std::uint64_t bits = readBigEndian(bytes_.data() + position, 8);
        double seconds;
        std::memcpy(&seconds, &bits, sizeof seconds);
        if (!(seconds >= -2147483648.0 && seconds < 2147483648.0)) {
          return Unexpected(error(PlistErrorKind::unsupported, "object " + std::to_string(index) + ": a date out of range"));
        }
        return Object{type, 0, 0};
      }
      case 0x4:
      case 0x5:
      case 0x6: {
        const auto count = readCount();
        if (!count || !payloadFits(*count, type == 0x6 ? 2 : 1)) return bad("length runs past the object area");
        if (type != 0x4) {
          if (auto failure = checkStringPayload(type, position, *count)) {
            return Unexpected(error(PlistErrorKind::invalidText, "object " + std::to_string(index) + ": " + *failure));
          }
        }
        return Object{type, 0, 0};
      }
      case 0x8:
        return Unexpected(error(PlistErrorKind::unsupported, "object " + std::to_string(index) + ": UID"));
      case 0xC:
        return Unexpected(error(PlistErrorKind::unsupported, "object " + std::to_string(index) + ": set"));
      case 0xA:
      case 0xD: {
        const auto count = readCount();
        const std::uint64_t perEntry = (type == 0xD ? 2 : 1) * trailer_.referenceSize;
        if (!count || !payloadFits(*count, perEntry)) return bad("references run past the object area");
        return Object{type, *count, static_cast<std::size_t>(position)};
      }
      default:
        return bad("unknown marker " + std::to_string(marker));
    }
  }

  // The library aborts on a dictionary key holding a NUL character, and converts UTF-16 with its
  // own unchecked code; strings are refused here unless they are free of NUL and, for UTF-16,
  // well-formed (every surrogate paired).
  std::optional<std::string> checkStringPayload(std::uint8_t type, std::uint64_t start, std::uint64_t count) const {
    const std::uint8_t* p = bytes_.data() + start;
    if (type == 0x5) {
      if (std::memchr(p, 0, static_cast<std::size_t>(count)) != nullptr) return "string holds a NUL character";
      return std::nullopt;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint16_t unit = static_cast<std::uint16_t>(p[2 * i] << 8 | p[2 * i + 1]);
      if (unit == 0) return "string holds a NUL character";
      if (unit >= 0xDC00 && unit <= 0xDFFF) return "UTF-16 string with an unpaired surrogate";
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i + 1 == count) return "UTF-16 string with an unpaired surrogate";
        const std::uint16_t next = static_cast<std::uint16_t>(p[2 * i + 2] << 8 | p[2 * i + 3]);
        if (next < 0xDC00 || next > 0xDFFF) return "UTF-16 string with an unpaired surrogate";
        ++i;
      }
    }
    return std::nullopt;
  }

  std::uint64_t reference(const Object& container, std::uint64_t slot) const {
    return readBigEndian(bytes_.data() + container.referencesStart + slot * trailer_.referenceSize,
                         trailer_.referenceSize);
  }

  // A container on the walk's path, and how far its references were followed.
  struct Frame {
    std::uint64_t index;
    Object object;
    std::uint64_t nextSlot;
    std::uint64_t slots;
    std::size_t deepestChild;
    std::uint64_t nodes;
  };
  // A measured object: its depth and the number of values it expands to.
  using Measure = std::pair<std::size_t, std::uint64_t>;

  // Measures a leaf at once, or pushes a container; the result of a leaf lands in `leaf`.
  std::optional<PlistError> visit(std::uint64_t index, std::optional<Measure>& leaf) {
    leaf.reset();
    if (state_[index] == kFinished) {
      leaf = Measure{static_cast<std::size_t>(depth_[index]), static_cast<std::uint64_t>(nodes_[index])};
      return std::nullopt;
    }
    if (state_[index] == kOnPath) {
      return error(PlistErrorKind::malformed, "object " + std::to_string(index) + " contains itself");
    }
    auto found = object(index);
    if (!found) return found.error();
    if (found->type != 0xA && found->type != 0xD) {
      state_[index] = kFinished, depth_[index] = 1, nodes_[index] = 1;
      leaf = Measure{std::size_t{1}, std::uint64_t{1}};
      return std::nullopt;
    }
    if (stack_.size() + 1 > kPlistMaxDepth) {
      return error(PlistErrorKind::tooDeep, "containers nested deeper than " + std::to_string(kPlistMaxDepth));
    }
    state_[index] = kOnPath;
    const std::uint64_t slots = found->type == 0xD ? found->count * 2 : found->count;
    stack_.push_back(Frame{index, *found, 0, slots, 0, 1});
    return std::nullopt;
  }

  // Counts a measured child into the container on top of the stack.
  std::optional<PlistError> addToTop(const Measure& child) {
    Frame& top = stack_.back();
    top.deepestChild = std::max(top.deepestChild, child.first);
    top.nodes += child.second;
    if (top.nodes > kPlistMaxNodes) return tooManyNodes();
    return std::nullopt;
  }

  // The object the frame's next reference names, once it exists and, as a dictionary key, is a string.
  Expected<std::uint64_t, PlistError> nextChild(Frame& frame) {
    const std::uint64_t slot = frame.nextSlot++;
    const std::uint64_t child = reference(frame.object, slot);
    if (child >= trailer_.objectCount) {
      return Unexpected(error(PlistErrorKind::malformed, "object " + std::to_string(frame.index) +
                                                             " references object " + std::to_string(child) + " of " +
                                                             std::to_string(trailer_.objectCount)));
    }
    const bool isKey = frame.object.type == 0xD && slot < frame.object.count;
    if (isKey) {
      auto key = object(child);
      if (!key) return Unexpected(key.error());
      if (key->type != 0x5 && key->type != 0x6) {
        return Unexpected(error(PlistErrorKind::malformed,
                                "dictionary " + std::to_string(frame.index) + " has a key that is not a string"));
      }
    }
    return child;
  }

  // Depth-first walk with an explicit stack. Finished containers remember their depth and
  // expanded size, so each object is examined once however often it is referenced.
  std::optional<PlistError> walk() {
    const std::size_t count = static_cast<std::size_t>(trailer_.objectCount);
    state_.assign(count, kUnseen);
    depth_.assign(count, 0);
    nodes_.assign(count, 0);
    stack_.clear();

    std::optional<Measure> result;
    if (auto failure = visit(trailer_.topObject, result)) return failure;
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.nextSlot == frame.slots) {
        const Measure finished{frame.deepestChild + 1, frame.nodes};
        state_[frame.index] = kFinished;
        depth_[frame.index] = static_cast<std::uint16_t>(finished.first);
        nodes_[frame.index] = static_cast<std::uint32_t>(finished.second);
        stack_.pop_back();
        if (stack_.empty()) break;
        if (auto failure = addToTop(finished)) return failure;
        continue;
      }
      const auto child = nextChild(frame);
      if (!child) return child.error();
      // `frame` may dangle once visit() pushes; a leaf pushes nothing, so the top is still it.
      std::optional<Measure> leaf;
      if (auto failure = visit(*child, leaf)) return failure;
      if (leaf) {
        if (auto failure = addToTop(*leaf)) return failure;
      }
    }
    return std::nullopt;
  }

  static PlistError tooManyNodes() {
    return error(PlistErrorKind::tooLarge, "more than " + std::to_string(kPlistMaxNodes) + " values");
  }

  std::span<const std::uint8_t> bytes_;
  BinaryTrailer trailer_{};
  std::vector<std::uint8_t> state_;
  std::vector<std::uint16_t> depth_;
  std::vector<std::uint32_t> nodes_;
  std::vector<Frame> stack_;
};

// ---- Decoding: shape check of an XML list before the library parses it ----
//
// The library's XML reader is iterative, but it frees and copies trees recursively, so a file of
// a million nested <array> tags would overflow the stack when the parsed (or half-parsed) tree
// is released. This scan measures element nesting and count first. It is deliberately strict
// where two readers could disagree about where a tag ends: every '<' must open a tag that ends
// at the next '>' with balanced quotes, a close tag must match the open one, and comments,
// CDATA sections and internal DTD subsets are refused. Property-list writers emit none of these.
//
// The reader is also lenient with numbers and dates ("12x" reads as 12, an unreadable date as
// some date in 1932); the text of <integer>, <real> and <date> is checked here instead.


std::string_view trimmed(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A decimal integer within int64.
bool isIntegerText(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  for (char c : text) {
    if (!ascii::isDigit(c)) return false;
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
  return text.size() < limit.size() || (text.size() == limit.size() && text <= limit);
}

// A decimal real, or the words the writers use for non-finite values.
bool isRealText(std::string_view text) {
  text = trimmed(text);
  const std::string lower = ascii::lowercased(text);
  std::string_view body = lower;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  if (body == "nan" || body == "inf" || body == "infinity") return true;
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && ascii::isDigit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && ascii::isDigit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < body.size() && body[i] == 'e') {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t exponentStart = i;
    while (i < body.size() && ascii::isDigit(body[i])) ++i;
    if (i == exponentStart) return false;
  }
  return i == body.size();
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ" naming a moment the date fields can hold.
bool isDateText(std::string_view text) {
  text = trimmed(text);
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? !ascii::isDigit(text[i]) : text[i] != kShape[i]) return false;
  }
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  const std::int64_t seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                               hour * 3600 + minute * 60 + second - kDateEpochOffsetSeconds;
  return seconds >= std::numeric_limits<std::int32_t>::min() && seconds <= std::numeric_limits<std::int32_t>::max();
}

class XmlShapeChecker {
 public:
  explicit XmlShapeChecker(std::string_view text) : text_(text) {}

  std::optional<PlistError> run() {
    std::size_t position = 0;
    while (true) {
      const std::size_t open = text_.find('<', position);
      if (open == std::string_view::npos) return std::nullopt;
      const std::size_t close = text_.find('>', open + 1);
      if (close == std::string_view::npos) return bad(open, "tag without '>'");
      const std::string_view tag = text_.substr(open + 1, close - open - 1);
      if (tag.find('<') != std::string_view::npos) return bad(open, "'<' inside a tag");
      if (auto failure = checkTag(tag, open, close + 1)) return failure;
      ++tagCount_;
      position = close + 1;
    }
  }

 private:
  struct OpenElement {
    std::string_view name;
    std::size_t contentStart;  // just after the open tag
    std::size_t tagNumber;     // tags seen before it, to tell whether anything was nested inside
  };

  static bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
  }
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  PlistError bad(std::size_t offset, std::string_view what) const {
    return error(PlistErrorKind::malformed, "XML at byte " + std::to_string(offset) + ": " + std::string(what));
  }

  std::optional<PlistError> checkContent(const OpenElement& element, std::size_t contentEnd) const {
    const bool isNumberOrDate = element.name == "integer" || element.name == "real" || element.name == "date";
    if (!isNumberOrDate) return std::nullopt;
    if (element.tagNumber + 1 != tagCount_) return bad(element.contentStart, "element inside a number or date");
    const std::string_view content = text_.substr(element.contentStart, contentEnd - element.contentStart);
    if (element.name == "integer" && !isIntegerText(content)) {
      return bad(element.contentStart, "not an integer within 64 bits");
    }
    if (element.name == "real" && !isRealText(content)) return bad(element.contentStart, "not a real number");
    if (element.name == "date" && !isDateText(content)) {
      return error(PlistErrorKind::unsupported,
                   "XML at byte " + std::to_string(element.contentStart) + ": not a date between 1932 and 2069");
    }
    return std::nullopt;
  }

  std::optional<PlistError> checkTag(std::string_view tag, std::size_t offset, std::size_t end) {
    if (tag.empty()) return bad(offset, "empty tag");
    if (tag.front() == '?') {
      if (tag.size() < 2 || tag.back() != '?') return bad(offset, "processing instruction not closed by '?>'");
      return std::nullopt;
    }
    if (tag.front() == '!') {
      if (tag.starts_with("!DOCTYPE") && tag.find('[') == std::string_view::npos) return std::nullopt;
      return bad(offset, "comment, CDATA or internal DTD subset");
    }
    std::size_t quotes = 0;
    for (char c : tag) quotes += (c == '"' || c == '\'') ? 1 : 0;
    if (quotes % 2 != 0) return bad(offset, "unbalanced quotes in a tag");

    if (tag.front() == '/') {
      std::string_view name = tag.substr(1);
      while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
      if (open_.empty() || open_.back().name != name) return bad(offset, "close tag does not match the open tag");
      if (auto failure = checkContent(open_.back(), offset)) return failure;
      open_.pop_back();
      return std::nullopt;
    }

    std::size_t nameEnd = 0;
    while (nameEnd < tag.size() && isNameCharacter(tag[nameEnd])) ++nameEnd;
    if (nameEnd == 0) return bad(offset, "tag without a name");
    const std::string_view name = tag.substr(0, nameEnd);
    std::string_view rest = tag.substr(nameEnd);
    if (!rest.empty() && !isSpace(rest.front()) && rest != "/") return bad(offset, "bad character in a tag name");
    if (++elements_ > kPlistMaxNodes + 1) {
      return error(PlistErrorKind::tooLarge, "more than " + std::to_string(kPlistMaxNodes) + " values");
    }
    while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
    if (!rest.empty() && rest.back() == '/') {
      // Only the bare forms <true/>, <array/>... are taken as empty elements.
      rest.remove_suffix(1);
      for (char c : rest) {
        if (!isSpace(c)) return bad(offset, "empty-element tag with attributes");
      }
      if (name == "integer" || name == "real" || name == "date") return bad(offset, "empty number or date");
      if (open_.size() + 1 > kPlistMaxDepth + 1) return tooDeep();
      return std::nullopt;
    }
    open_.push_back(OpenElement{name, end, tagCount_});
    // The <plist> wrapper adds one level above the top value.
    if (open_.size() > kPlistMaxDepth + 1) return tooDeep();
    return std::nullopt;
  }

  static PlistError tooDeep() {
    return error(PlistErrorKind::tooDeep, "containers nested deeper than " + std::to_string(kPlistMaxDepth));
  }

  std::string_view text_;
  std::vector<OpenElement> open_;
  std::size_t elements_ = 0;
  std::size_t tagCount_ = 0;
};

// ---- Decoding: the library's tree to a value ----

Expected<PlistValue, PlistError> fromNode(plist_t node, std::size_t depth, TreeBudget& budget);

Expected<PlistValue, PlistError> fromNodeChecked(plist_t node, std::size_t depth, TreeBudget& budget) {
  if (depth > kPlistMaxDepth) {
    return Unexpected(error(PlistErrorKind::tooDeep, "containers nested deeper than " + std::to_string(kPlistMaxDepth)));
  }
  if (++budget.nodes > kPlistMaxNodes) {
    return Unexpected(error(PlistErrorKind::tooLarge, "more than " + std::to_string(kPlistMaxNodes) + " values"));
  }
  return fromNode(node, depth, budget);
}

Expected<std::string, PlistError> textOf(const char* text, std::uint64_t length, std::string_view what) {
  if (text == nullptr) return std::string();
  std::string value(text, static_cast<std::size_t>(length));
  if (auto failure = checkText(value, what)) return Unexpected(*failure);
  return value;
}

Expected<PlistValue, PlistError> dateFromNode(plist_t node) {
  std::int32_t seconds = 0;
  std::int32_t micros = 0;
  plist_get_date_val(node, &seconds, &micros);
  using namespace std::chrono;
  // The library splits the stored double into whole seconds truncated toward zero and the
  // magnitude of the fraction in microseconds, itself truncated, so it can land one below the
  // written value; rounding to the nearest millisecond gives back exactly what was written.
  const std::int64_t fraction = seconds < 0 ? -std::int64_t{micros} : std::int64_t{micros};
  const std::int64_t totalMicros = (kDateEpochOffsetSeconds + std::int64_t{seconds}) * 1'000'000 + fraction;
  const std::int64_t shifted = totalMicros + 500;
  const std::int64_t totalMillis = shifted / 1000 - (shifted % 1000 < 0 ? 1 : 0);
  const PlistDate date{system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(totalMillis)))};
  // The library squeezes any stored date (even NaN) into 32-bit fields; one that comes out
  // beyond what can be written back is refused rather than silently altered.
  if (!dateFields(date)) return Unexpected(error(PlistErrorKind::unsupported, "a date out of range"));
  return PlistValue(date);
}

Expected<PlistValue, PlistError> arrayFromNode(plist_t node, std::size_t depth, TreeBudget& budget) {
  PlistArray items;
  const std::uint32_t count = plist_array_get_size(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto item = fromNodeChecked(plist_array_get_item(node, i), depth + 1, budget);
    if (!item) return Unexpected(item.error());
    items.push_back(std::move(*item));
  }
  return PlistValue(std::move(items));
}

Expected<PlistValue, PlistError> dictionaryFromNode(plist_t node, std::size_t depth, TreeBudget& budget) {
  PlistDictionary entries;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(node, &iterator);
  // The iterator is a small heap block the library leaves to the caller.
  std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
  const std::uint32_t count = plist_dict_get_size(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    char* rawKey = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(node, iterator, &rawKey, &item);
    std::unique_ptr<char, decltype(&std::free)> keyOwner(rawKey, &std::free);
    if (rawKey == nullptr || item == nullptr) {
      return Unexpected(error(PlistErrorKind::malformed, "dictionary entry without a key or value"));
    }
    auto key = textOf(rawKey, std::strlen(rawKey), "a dictionary key");
    if (!key) return Unexpected(key.error());
    if (++budget.nodes > kPlistMaxNodes) {
      return Unexpected(error(PlistErrorKind::tooLarge, "more than " + std::to_string(kPlistMaxNodes) + " values"));
    }
    auto value = fromNodeChecked(item, depth + 1, budget);
    if (!value) return Unexpected(value.error());
    if (!entries.emplace(std::move(*key), std::move(*value)).second) {
      return Unexpected(error(PlistErrorKind::malformed, "a dictionary repeats a key"));
    }
  }
  return PlistValue(std::move(entries));
}

Expected<PlistValue, PlistError> fromNode(plist_t node, std::size_t depth, TreeBudget& budget) {
  if (node == nullptr) return Unexpected(error(PlistErrorKind::malformed, "missing value"));
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PlistValue(value != 0);
    }
    case PLIST_UINT: {
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return PlistValue(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PlistValue(value);
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      auto value = textOf(text, length, "a string");
      if (!value) return Unexpected(value.error());
      return PlistValue(std::move(*value));
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      if (length > kPlistMaxBytes) return Unexpected(error(PlistErrorKind::tooLarge, "data value too large"));
      if (bytes == nullptr) return PlistValue(PlistData{});
      const auto* start = reinterpret_cast<const std::uint8_t*>(bytes);
      return PlistValue(PlistData(start, start + length));
    }
    case PLIST_DATE:
      return dateFromNode(node);
    case PLIST_ARRAY:
      return arrayFromNode(node, depth, budget);
    case PLIST_DICT:
      return dictionaryFromNode(node, depth, budget);
    case PLIST_UID:
      return Unexpected(error(PlistErrorKind::unsupported, "UID value"));
    case PLIST_KEY:
    case PLIST_NONE:
      break;
  }
  return Unexpected(error(PlistErrorKind::malformed, "value of an unknown kind"));
}

}  // namespace

const PlistValue* PlistValue::member(std::string_view key) const {
  const auto* entries = getIf<PlistDictionary>();
  if (entries == nullptr) return nullptr;
  const auto found = entries->find(key);
  return found == entries->end() ? nullptr : &found->second;
}

Expected<void, PlistError> validatePropertyList(const PlistValue& value, PlistFormat format) {
  TreeBudget budget;
  budget.forXml = format == PlistFormat::xml;
  if (auto failure = checkTree(value, 1, budget)) return Unexpected(*failure);
  return {};
}

Expected<std::vector<std::uint8_t>, PlistError> encodePropertyList(const PlistValue& value, PlistFormat format) {
  if (auto checked = validatePropertyList(value, format); !checked) return Unexpected(checked.error());
  NodePtr root = toNode(value);
  if (!root) return Unexpected(error(PlistErrorKind::unsupported, "a value the encoder cannot represent"));

  char* output = nullptr;
  std::uint32_t length = 0;
  switch (format) {
    case PlistFormat::binary:
      plist_to_bin(root.get(), &output, &length);
      break;
    case PlistFormat::xml:
      plist_to_xml(root.get(), &output, &length);
      break;
  }
  std::unique_ptr<char, decltype(&std::free)> outputOwner(output, &std::free);
  if (output == nullptr || length == 0) {
    return Unexpected(error(PlistErrorKind::malformed, std::string("the ") + std::string(toString(format)) +
                                                           " encoder produced nothing"));
  }
  if (length > kPlistMaxBytes) {
    return Unexpected(error(PlistErrorKind::tooLarge, "encoded list of " + std::to_string(length) + " bytes"));
  }
  const auto* start = reinterpret_cast<const std::uint8_t*>(output);
  return std::vector<std::uint8_t>(start, start + length);
}

Expected<PlistValue, PlistError> decodePropertyList(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Unexpected(error(PlistErrorKind::malformed, "no bytes"));
  if (bytes.size() > kPlistMaxBytes) {
    return Unexpected(error(PlistErrorKind::tooLarge, "list of " + std::to_string(bytes.size()) + " bytes"));
  }
  const bool isBinary = bytes.size() >= kBinaryMagic.size() &&
                        std::memcmp(bytes.data(), kBinaryMagic.data(), kBinaryMagic.size()) == 0;
  plist_t parsed = nullptr;
  if (isBinary) {
    if (auto failure = BinaryChecker(bytes).run()) return Unexpected(*failure);
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &parsed);
  } else {
    // A terminated copy: the XML reader must never look past the end of the caller's bytes.
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto failure = XmlShapeChecker(text).run()) return Unexpected(*failure);
    plist_from_xml(text.c_str(), static_cast<std::uint32_t>(text.size()), &parsed);
  }
  NodePtr root(parsed);
  if (!root) {
    return Unexpected(error(PlistErrorKind::malformed,
                            std::string("not a ") + (isBinary ? "binary" : "XML") + " property list"));
  }
  TreeBudget budget;
  return fromNodeChecked(root.get(), 1, budget);
}

}  // namespace orvelo
