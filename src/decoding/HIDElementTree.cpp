/*
 * Parses a HID report descriptor into a flat list of HIDElements in descriptor order, refusing
 * malformed or oversized input with an Error that names the failure and the byte offset. Builder
 * reads one item at a time. Global items update a state that push and pop can save and restore.
 * Local items collect usages until the next main item consumes and clears them. Open collections
 * sit on a stack, and it supplies each new element's parent cookie. Per-kind, per-report-ID bit
 * counters assign field offsets and give each kind's longest payload, which fromDescriptor stores
 * and maxReportLength turns into a report length.
 */
#include "decoding/HIDElementTree.h"

#include "decoding/HidUsages.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace orvelo {
namespace {

using Failure = HIDElementTree::Failure;
using Error = HIDElementTree::Error;

// The layout parser's caps (HIDFeatureLayout), so that no descriptor it accepts is refused here.
constexpr std::size_t kMaxDescriptorLength = 65536;
constexpr std::size_t kMaxOpenCollections = 64;
constexpr std::size_t kMaxSavedGlobals = 32;
constexpr std::uint32_t kMaxReportSize = 32;
constexpr std::uint32_t kMaxReportCount = 4096;
// 32768 bits is 4096 bytes, the most any one report's payload can grow to.
constexpr std::int64_t kMaxReportBits = 32768;
// A usage range therefore expands to at most 4096 usages, the same as the largest report count.
constexpr std::uint32_t kMaxUsageRangeSpan = 4095;

// Item type, taken from bits 2–3 of a short item's prefix; type 3 is refused as a reserved item.
constexpr std::uint8_t kItemMain = 0;
constexpr std::uint8_t kItemGlobal = 1;
constexpr std::uint8_t kItemLocal = 2;
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Main item tags, taken from the prefix's upper four bits.
constexpr std::uint8_t kTagInput = 8;
constexpr std::uint8_t kTagOutput = 9;
constexpr std::uint8_t kTagCollection = 10;
constexpr std::uint8_t kTagFeature = 11;
constexpr std::uint8_t kTagEndCollection = 12;

// Bits of an Input, Output or Feature item's data.
constexpr std::uint32_t kFlagConstant = 0x001;
constexpr std::uint32_t kFlagVariable = 0x002;
constexpr std::uint32_t kFlagRelative = 0x004;

using hid::kPageButton;
using hid::kPageGenericDesktop;
using hid::kPageKeyboard;
// Generic Desktop usages in this inclusive range count as input axes.
constexpr std::uint32_t kUsageFirstAxis = hid::kUsageX;
constexpr std::uint32_t kUsageLastAxis = 0x38;  // Wheel

constexpr std::uint8_t kCollectionApplication = 1;

// A usage with its page; a four-byte usage item supplies the page itself.
struct Usage {
  std::uint32_t page = 0;
  std::uint32_t id = 0;
};

// The global state in effect; a push copies all of it and a pop restores all of it.
struct Globals {
  std::uint32_t page = 0;
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  std::uint32_t size = 0;
  std::uint32_t count = 0;
  std::uint32_t reportID = 0;
};

// Reads a signed item value of `bytes` bytes: one byte 0xFF gives -1, two bytes 0x00FF give 255,
// and an empty item gives 0.
std::int64_t signExtend(std::uint32_t data, std::size_t bytes) {
  switch (bytes) {
    case 0: return 0;
    case 1: return static_cast<std::int8_t>(data);
    case 2: return static_cast<std::int16_t>(data);
    default: return static_cast<std::int32_t>(data);
  }
}

std::size_t typeIndex(HidReportType type) { return static_cast<std::size_t>(type); }

// Classifies one field of a variable input item by its own usage.
HidElementType inputFieldType(Usage usage) {
  if (usage.page == kPageButton) return HidElementType::inputButton;
  if (usage.page == kPageGenericDesktop && usage.id >= kUsageFirstAxis && usage.id <= kUsageLastAxis) {
    return HidElementType::inputAxis;
  }
  return HidElementType::inputMisc;
}

// Holds all parse state for one descriptor; run() moves the elements out, so each Builder is run
// once.
class Builder {
 public:
  explicit Builder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  struct Result {
    std::vector<HIDElement> elements;
    bool numbered = false;
    std::array<std::size_t, 3> maxPayloadBytes{};  // by HidReportType
  };

  // Each pass handles one item at `p`; offset_ is set first so that errors raised inside the item
  // handlers report where the item starts.
  Expected<Result, Error> run() {
    if (bytes_.empty()) return fail(Failure::emptyDescriptor, 0);
    if (bytes_.size() > kMaxDescriptorLength) return fail(Failure::descriptorTooLong, 0, static_cast<std::int64_t>(bytes_.size()));
    std::size_t p = 0;
    while (p < bytes_.size()) {
      offset_ = p;
      const std::uint8_t prefix = bytes_[p];
      if (prefix == kLongItemPrefix) {
        // A long item: size byte, tag byte, data. No standard long item exists; skip it whole.
        if (p + 2 >= bytes_.size()) return fail(Failure::truncatedItem, p);
        const std::size_t dataSize = bytes_[p + 1];
        if (p + 3 + dataSize > bytes_.size()) return fail(Failure::truncatedItem, p);
        p += 3 + dataSize;
        continue;
      }
      // The low two bits give 0, 1 or 2 data bytes, or 4 when they are 3. The data ends at p +
      // dataSize, which must lie inside the buffer, so a prefix of 0x05 as the last byte fails.
      const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
      if (p + dataSize >= bytes_.size()) return fail(Failure::truncatedItem, p);
      std::uint32_t data = 0;
      // Data bytes are little-endian.
      for (std::size_t i = 0; i < dataSize; ++i) data |= static_cast<std::uint32_t>(bytes_[p + 1 + i]) << (8 * i);
      const std::uint8_t type = (prefix >> 2) & 3;
      const std::uint8_t tag = prefix >> 4;
      std::optional<Error> error;
      switch (type) {
        case kItemMain: error = mainItem(tag, data, dataSize); break;
        case kItemGlobal: error = globalItem(tag, data, dataSize); break;
        case kItemLocal: error = localItem(tag, data, dataSize); break;
        default: error = Error{Failure::reservedItem, p, prefix}; break;
      }
      if (error) return std::unexpected(*error);
      p += 1 + dataSize;
    }
    // An open collection or a pushed global state left at the end is refused, reported at the
    // descriptor's length.
    offset_ = bytes_.size();
    if (!open_.empty()) return fail(Failure::unbalancedCollection, offset_, static_cast<std::int64_t>(open_.size()));
    if (!saved_.empty()) return fail(Failure::unbalancedPush, offset_, static_cast<std::int64_t>(saved_.size()));

    Result result{std::move(elements_), numbered_, {}};
    // The longest report of each kind across all report IDs, rounded up to whole bytes: 33 bits
    // give 5. The report ID byte is not counted here.
    for (std::size_t kind = 0; kind < 3; ++kind) {
      std::int64_t longest = 0;
      for (const std::int64_t bits : bits_[kind]) longest = std::max(longest, bits);
      result.maxPayloadBytes[kind] = static_cast<std::size_t>((longest + 7) / 8);
    }
    return result;
  }

 private:
  Unexpected<Error> fail(Failure failure, std::size_t offset, std::int64_t value = 0) const {
    return Unexpected(Error{failure, offset, value});
  }
  std::optional<Error> error(Failure failure, std::int64_t value = 0) const { return Error{failure, offset_, value}; }

  // For example, four-byte data 0x00010030 gives page 0x0001, usage 0x30.
  Usage usageFrom(std::uint32_t data, std::size_t dataSize) const {
    // A four-byte usage carries its own page in the upper half; shorter ones use the page in effect.
    if (dataSize == 4) return {data >> 16, data & 0xFFFF};
    return {globals_.page, data};
  }

  // Local items only accumulate; mainItem clears them after every main item.
  std::optional<Error> localItem(std::uint8_t tag, std::uint32_t data, std::size_t dataSize) {
    switch (tag) {
      case 0: usages_.push_back(usageFrom(data, dataSize)); break;
      case 1: usageMinimum_ = usageFrom(data, dataSize); break;
      case 2: usageMaximum_ = usageFrom(data, dataSize); break;
      default: break;  // designators, strings and delimiters name nothing the elements carry
    }
    return std::nullopt;
  }

  std::optional<Error> globalItem(std::uint8_t tag, std::uint32_t data, std::size_t dataSize) {
    switch (tag) {
      case 0: globals_.page = data; break;
      // The minimum is always read as signed; the maximum depends on it.
      case 1: globals_.minimum = signExtend(data, dataSize); break;
      case 2:
        // Many descriptors write 0…255 as 0x15 0x00 0x25 0xFF: read the maximum unsigned unless
        // the minimum already says the range is signed.
        globals_.maximum = globals_.minimum < 0 ? signExtend(data, dataSize) : static_cast<std::int64_t>(data);
        break;
      case 7: globals_.size = data; break;
      // Report ID 0 is refused, and IDs above 255 would fall outside bits_. One ID anywhere marks
      // every report as numbered.
      case 8:
        if (data < 1 || data > 255) return error(Failure::invalidReportID, data);
        globals_.reportID = data;
        numbered_ = true;
        break;
      case 9: globals_.count = data; break;
      // Push is capped at kMaxSavedGlobals saved states; a pop with none saved fails.
      case 10:
        if (saved_.size() >= kMaxSavedGlobals) return error(Failure::pushDepth, static_cast<std::int64_t>(saved_.size()));
        saved_.push_back(globals_);
        break;
      case 11:
        if (saved_.empty()) return error(Failure::unbalancedPush);
        globals_ = saved_.back();
        saved_.pop_back();
        break;
      default: break;  // physical range, unit, unit exponent, reserved tags
    }
    return std::nullopt;
  }

  // A Collection item's type is its data's low byte, or 0 when it carries no data.
  std::optional<Error> mainItem(std::uint8_t tag, std::uint32_t data, std::size_t dataSize) {
    std::optional<Error> result;
    switch (tag) {
      case kTagCollection: result = collection(static_cast<std::uint8_t>(dataSize == 0 ? 0 : data & 0xFF)); break;
      case kTagEndCollection:
        if (open_.empty()) return error(Failure::unbalancedCollection);
        open_.pop_back();
        break;
      case kTagInput: result = dataItem(HidReportType::input, data); break;
      case kTagOutput: result = dataItem(HidReportType::output, data); break;
      case kTagFeature: result = dataItem(HidReportType::feature, data); break;
      default: return error(Failure::reservedItem, tag);
    }
    // Reached after every valid main item, including End Collection, so usages never carry over to
    // the next item.
    usages_.clear();
    usageMinimum_.reset();
    usageMaximum_.reset();
    return result;
  }

  // Cookies are 1-based positions in elements_, so cookie 0 can mean "no parent" for top-level
  // elements. The parent is the innermost open collection.
  std::optional<Error> add(HIDElement element) {
    if (elements_.size() >= HIDElementTree::kMaxElements) {
      return error(Failure::tooManyElements, static_cast<std::int64_t>(elements_.size() + 1));
    }
    element.cookie = static_cast<std::uint32_t>(elements_.size() + 1);
    element.parentCookie = open_.empty() ? 0 : open_.back();
    elements_.push_back(element);
    return std::nullopt;
  }

  // A collection takes the first of its local usages. Its cookie goes on the stack only after
  // add(), so it becomes the parent of what follows and not of itself.
  std::optional<Error> collection(std::uint8_t type) {
    if (open_.size() >= kMaxOpenCollections) return error(Failure::collectionDepth, static_cast<std::int64_t>(open_.size() + 1));
    auto usages = localUsages();
    if (!usages) return usages.error();
    HIDElement element;
    element.type = HidElementType::collection;
    if (!usages->empty()) {
      element.usagePage = usages->front().page;
      element.usage = usages->front().id;
    }
    element.collectionType = type;
    if (auto failed = add(element)) return failed;
    open_.push_back(elements_.back().cookie);
    return std::nullopt;
  }

  // The item's usages: the listed ones, then the range (capped, on one page).
  Expected<std::vector<Usage>, Error> localUsages() const {
    std::vector<Usage> usages = usages_;
    if (usageMinimum_.has_value() != usageMaximum_.has_value()) return Unexpected(Error{Failure::usageRange, offset_, 0});
    if (usageMinimum_) {
      const Usage low = *usageMinimum_;
      const Usage high = *usageMaximum_;
      if (low.page != high.page || high.id < low.id || high.id - low.id > kMaxUsageRangeSpan) {
        return Unexpected(Error{Failure::usageRange, offset_, static_cast<std::int64_t>(high.id) - low.id});
      }
      for (std::uint32_t id = low.id; id <= high.id; ++id) usages.push_back({low.page, id});
    }
    return usages;
  }

  // Offsets count separately per report kind and report ID, from the payload start after any
  // report ID byte. The counter advances before the usages are checked; any error here aborts the
  // whole parse.
  std::optional<Error> dataItem(HidReportType kind, std::uint32_t flags) {
    if (globals_.size < 1 || globals_.size > kMaxReportSize) return error(Failure::reportSize, globals_.size);
    if (globals_.count < 1 || globals_.count > kMaxReportCount) return error(Failure::reportCount, globals_.count);
    std::int64_t& bits = bits_[typeIndex(kind)][globals_.reportID];
    const std::int64_t start = bits;
    const std::int64_t itemBits = static_cast<std::int64_t>(globals_.size) * globals_.count;
    if (start + itemBits > kMaxReportBits) return error(Failure::reportTooLong, start + itemBits);
    bits = start + itemBits;
    auto usages = localUsages();
    if (!usages) return usages.error();

    HIDElement element;
    element.reportID = globals_.reportID;
    element.reportSize = globals_.size;
    element.bitOffset = static_cast<std::uint32_t>(start);
    element.logicalMinimum = globals_.minimum;
    element.logicalMaximum = globals_.maximum;
    element.isRelative = (flags & kFlagRelative) != 0;
    const bool input = kind == HidReportType::input;
    const HidElementType other = kind == HidReportType::output ? HidElementType::output : HidElementType::feature;
    // Without usages, fields get the current page with usage 0.
    const Usage first = usages->empty() ? Usage{globals_.page, 0} : usages->front();

    // Constant items and array items become a single element covering all reportCount fields.
    if ((flags & kFlagConstant) != 0 || (flags & kFlagVariable) == 0) {
      // One element for the whole item: padding, or an array whose fields hold selectors.
      element.isConstant = (flags & kFlagConstant) != 0;
      element.isArray = (flags & kFlagVariable) == 0 && !element.isConstant;
      element.usagePage = first.page;
      element.usage = first.id;
      element.reportCount = globals_.count;
      element.type = !input ? other
                     : element.isConstant ? HidElementType::inputMisc
                     : first.page == kPageKeyboard ? HidElementType::inputScanCodes
                     : first.page == kPageButton ? HidElementType::inputButton
                                                 : HidElementType::inputMisc;
      return add(element);
    }

    // A variable item gives one element per field. For example, size 8, count 3 and usages X, Y
    // place X at start, Y at start+8 and Y again at start+16.
    element.reportCount = 1;
    for (std::uint32_t k = 0; k < globals_.count; ++k) {
      // Fields beyond the usages repeat the last usage, as the HID standard says.
      const Usage usage = usages->empty() ? first : (*usages)[std::min<std::size_t>(k, usages->size() - 1)];
      element.usagePage = usage.page;
      element.usage = usage.id;
      element.bitOffset = static_cast<std::uint32_t>(start + static_cast<std::int64_t>(k) * globals_.size);
      element.type = input ? inputFieldType(usage) : other;
      if (auto failed = add(element)) return failed;
    }
    return std::nullopt;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
  Globals globals_;
  std::vector<Globals> saved_;
  std::vector<Usage> usages_;
  std::optional<Usage> usageMinimum_;
  std::optional<Usage> usageMaximum_;
  std::vector<std::uint32_t> open_;  // cookies of the open collections, innermost last
  std::vector<HIDElement> elements_;
  bool numbered_ = false;
  std::array<std::array<std::int64_t, 256>, 3> bits_{};  // by kind, then report ID
};

}  // namespace

// Yields, for example, the failure's name, then " 5 at byte 12"; a value of 0 is left out.
std::string HIDElementTree::Error::describe() const {
  std::ostringstream out;
  out << toString(failure);
  if (value != 0) out << ' ' << value;
  out << " at byte " << offset;
  return out.str();
}

// Only a successful parse produces a tree; otherwise the Builder's error is passed on unchanged.
Expected<HIDElementTree, HIDElementTree::Error> HIDElementTree::fromDescriptor(std::span<const std::uint8_t> descriptor) {
  auto built = Builder(descriptor).run();
  if (!built) return std::unexpected(built.error());
  HIDElementTree tree;
  tree.elements_ = std::move(built->elements);
  tree.numbered_ = built->numbered;
  tree.maxPayloadBytes_ = built->maxPayloadBytes;
  return tree;
}

// 0 when the descriptor has no item of this kind. Otherwise one byte is added for the report ID
// when reports are numbered, so a 9-byte longest input gives 10.
std::size_t HIDElementTree::maxReportLength(HidReportType type) const {
  const std::size_t payload = maxPayloadBytes_[typeIndex(type)];
  if (payload == 0) return 0;
  return payload + (numbered_ ? 1 : 0);
}

// Only top-level Application collections count, in element order; a nested Application collection
// is skipped.
std::vector<HidUsagePair> HIDElementTree::applicationUsages(std::span<const HIDElement> elements) {
  std::vector<HidUsagePair> pairs;
  for (const HIDElement& element : elements) {
    if (element.type == HidElementType::collection && element.parentCookie == 0 &&
        element.collectionType == kCollectionApplication) {
      pairs.push_back({element.usagePage, element.usage});
    }
  }
  return pairs;
}

}  // namespace orvelo
