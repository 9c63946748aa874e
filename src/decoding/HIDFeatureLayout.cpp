#include "decoding/HIDFeatureLayout.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "decoding/HidUsages.h"

namespace orvelo {
namespace {

using LayoutError = HIDFeatureLayout::LayoutError;
using Field = HIDFeatureLayout::Field;
using Report = HIDFeatureLayout::Report;

constexpr std::size_t kMaxDescriptorLength = 65536;
constexpr std::size_t kMaxOpenCollections = 64;
constexpr std::size_t kMaxSavedGlobals = 32;
constexpr std::int64_t kMaxReportSize = 32;
constexpr std::int64_t kMaxReportCount = 4096;
constexpr std::int64_t kMaxReportBits = 32768;  // 4096 bytes per report ID
constexpr std::uint32_t kMaxUsageRangeSpan = 4095;

constexpr std::uint8_t kItemMain = 0;
constexpr std::uint8_t kItemGlobal = 1;
constexpr std::uint8_t kItemLocal = 2;
constexpr std::uint8_t kLongItemPrefix = 0xFE;

constexpr std::uint8_t kCollectionPhysical = 0;
constexpr std::uint8_t kCollectionApplication = 1;
constexpr std::uint8_t kCollectionLogical = 2;

constexpr std::uint32_t kFlagConstant = 0x001;
constexpr std::uint32_t kFlagVariable = 0x002;
constexpr std::uint32_t kUnstableInputMask = 0x184;    // Relative, Volatile, Buffered Bytes
constexpr std::uint32_t kUnstableFeatureMask = 0x084;  // Relative, Volatile

struct Usage {
  std::uint32_t page = 0;
  std::uint32_t id = 0;
};

struct Globals {
  std::uint32_t page = 0;
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  std::int64_t size = 0;
  std::int64_t count = 0;
  std::uint8_t reportID = 0;
};

// What an open collection says about the fields it encloses; each value is a collection identity.
struct Collection {
  std::optional<std::int32_t> configuration;
  std::optional<std::int32_t> nonTouchApplication;
  std::optional<std::int32_t> touchScreen;
  std::optional<std::int32_t> finger;
  std::optional<std::int32_t> unnamedTouch;
};

struct Locals {
  std::vector<Usage> usages;
  std::optional<Usage> minimum;
  std::optional<Usage> maximum;

  bool hasSingleUsage() const { return usages.size() == 1 && !minimum && !maximum; }
  bool hasNoUsage() const { return usages.empty() && !minimum && !maximum; }
  void clear() {
    usages.clear();
    minimum.reset();
    maximum.reset();
  }
};

struct ReportState {
  bool seen = false;
  std::int64_t bits = 0;
  std::vector<Field> fields;
  bool unmappedInput = false;
  bool touchScreenInput = false;
};

std::int64_t signExtend(std::uint32_t data, std::size_t bytes) {
  switch (bytes) {
    case 0: return 0;
    case 1: return static_cast<std::int8_t>(data);
    case 2: return static_cast<std::int16_t>(data);
    default: return static_cast<std::int32_t>(data);
  }
}

bool isFittedPage(std::uint32_t page, bool inTouchScope) {
  return page == hid::kPageGenericDesktop || page == hid::kPageButton || page == hid::kPageDigitizer ||
         (page == hid::kPageAlphanumericDisplay && !inTouchScope);
}

class Parser {
 public:
  // A counting parser follows every rule and counts the fields against the cap, but lays out
  // none: its reports come back without fields.
  enum class Pass { count, layOut };

  Parser(std::span<const std::uint8_t> bytes, std::uint8_t reportTag, Pass pass)
      : bytes_(bytes), reportTag_(reportTag), input_(reportTag == HIDFeatureLayout::kInputTag), pass_(pass) {}

  Expected<std::vector<Report>, LayoutError> run() {
    if (bytes_.empty() || bytes_.size() > kMaxDescriptorLength) return std::unexpected(LayoutError::malformed);
    std::size_t p = 0;
    while (p < bytes_.size()) {
      const std::uint8_t prefix = bytes_[p];
      if (prefix == kLongItemPrefix) return std::unexpected(LayoutError::unsupported);
      const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
      if (p + dataSize >= bytes_.size()) return std::unexpected(LayoutError::malformed);
      std::uint32_t data = 0;
      for (std::size_t i = 0; i < dataSize; ++i) data |= static_cast<std::uint32_t>(bytes_[p + 1 + i]) << (8 * i);
      const std::uint8_t type = (prefix >> 2) & 3;
      const std::uint8_t tag = prefix >> 4;
      Expected<void, LayoutError> step;
      switch (type) {
        case kItemMain: step = mainItem(tag, data, dataSize, p); break;
        case kItemGlobal: step = globalItem(tag, data, dataSize); break;
        case kItemLocal: step = localItem(tag, data, dataSize); break;
        default: return std::unexpected(LayoutError::unsupported);
      }
      if (!step) return std::unexpected(step.error());
      p += 1 + dataSize;
    }
    if (!collections_.empty() || !saved_.empty()) return std::unexpected(LayoutError::malformed);

    std::vector<Report> result;
    for (std::size_t id = 0; id < reports_.size(); ++id) {
      auto& state = reports_[id];
      if (!state.seen) continue;
      Report report;
      report.id = static_cast<std::uint8_t>(id);
      report.payloadLength = (state.bits + 7) / 8;
      report.fields = std::move(state.fields);
      if (input_) {
        report.containsUnmappedInput = state.unmappedInput;
        report.containsTouchScreenInput = state.touchScreenInput;
      }
      result.push_back(std::move(report));
    }
    return result;
  }

 private:
  Usage usageFrom(std::uint32_t data, std::size_t dataSize) const {
    // A four-byte usage carries its own page in the upper half; shorter ones use the page in effect.
    if (dataSize == 4) return {data >> 16, data & 0xFFFF};
    return {globals_.page, data};
  }

  Expected<void, LayoutError> localItem(std::uint8_t tag, std::uint32_t data, std::size_t dataSize) {
    switch (tag) {
      case 0: locals_.usages.push_back(usageFrom(data, dataSize)); return {};
      case 1: locals_.minimum = usageFrom(data, dataSize); return {};
      case 2: locals_.maximum = usageFrom(data, dataSize); return {};
      default: return std::unexpected(LayoutError::unsupported);  // designators, strings, delimiters
    }
  }

  Expected<void, LayoutError> globalItem(std::uint8_t tag, std::uint32_t data, std::size_t dataSize) {
    switch (tag) {
      case 0: globals_.page = data; return {};
      // HID lets any short item carry no data bytes, meaning 0; firmware writes Logical
      // Minimum 0 as the lone byte 0x14.
      case 1: globals_.minimum = signExtend(data, dataSize); return {};
      case 2:
        // Many descriptors write 0...255 as 0x15 0x00 0x25 0xFF: read the maximum unsigned unless
        // the minimum already says the range is signed.
        globals_.maximum = globals_.minimum < 0 ? signExtend(data, dataSize) : static_cast<std::int64_t>(data);
        return {};
      case 7: globals_.size = data; return {};
      case 8:
        if (data < 1 || data > 255) return std::unexpected(LayoutError::malformed);
        globals_.reportID = static_cast<std::uint8_t>(data);
        return {};
      case 9: globals_.count = data; return {};
      case 10:
        if (saved_.size() >= kMaxSavedGlobals) return std::unexpected(LayoutError::malformed);
        saved_.push_back(globals_);
        return {};
      case 11:
        if (saved_.empty()) return std::unexpected(LayoutError::malformed);
        globals_ = saved_.back();
        saved_.pop_back();
        return {};
      default: return {};  // physical range, unit, unit exponent, reserved
    }
  }

  Expected<void, LayoutError> mainItem(std::uint8_t tag, std::uint32_t data, std::size_t dataSize, std::size_t offset) {
    Expected<void, LayoutError> result;
    if (tag == 12) {
      if (collections_.empty()) return std::unexpected(LayoutError::malformed);
      collections_.pop_back();
    } else if (tag == 10) {
      // A Collection item without data (the lone byte 0xA0) is a Physical collection (type 0);
      // wider data is no collection type.
      if (dataSize > 1) return std::unexpected(LayoutError::malformed);
      if (collections_.size() >= kMaxOpenCollections) return std::unexpected(LayoutError::malformed);
      collections_.push_back(openCollection(static_cast<std::uint8_t>(data), static_cast<std::int32_t>(offset) + 2));
    } else if (tag == reportTag_) {
      result = dataItem(data);
      if (!result) return result;
    } else if (tag == 8 || tag == 9 || tag == 11) {
      // Input, Output or Feature of another kind: not part of this layout.
    } else {
      return std::unexpected(LayoutError::unsupported);
    }
    locals_.clear();
    return result;
  }

  Collection openCollection(std::uint8_t type, std::int32_t id) const {
    const Collection parent = collections_.empty() ? Collection{} : collections_.back();
    const bool single = locals_.hasSingleUsage();
    const Usage usage = single ? locals_.usages.front() : Usage{};

    if (type == kCollectionApplication) {
      Collection entry;
      if (!single) return entry;
      if (usage.page == hid::kPageDigitizer && usage.id == hid::kUsageDeviceConfiguration) {
        entry.configuration = id;
        entry.nonTouchApplication = id;
      } else if (usage.page == hid::kPageDigitizer && usage.id == hid::kUsageTouchScreen) {
        entry.touchScreen = id;
      } else {
        entry.nonTouchApplication = id;
      }
      return entry;
    }

    Collection entry = parent;
    if (single && usage.page == hid::kPageDigitizer) {
      const bool fingerType = type == kCollectionLogical || (type == kCollectionPhysical && input_);
      if (usage.id == hid::kUsageFinger && parent.touchScreen && !parent.finger && fingerType) {
        entry.finger = id;
        entry.unnamedTouch.reset();
      } else {
        // A Stylus, Device Settings or any other Digitizer collection ends the touch context.
        entry.touchScreen.reset();
        entry.finger.reset();
        entry.unnamedTouch.reset();
      }
      return entry;
    }

    // Some controllers wrap each contact in a usage-less collection, or declare Finger while the
    // Generic Desktop page is still in effect (0x01/0x22): remember the outermost such collection
    // so the contact can still be recognised by its shape.
    const bool unnamedType = type == kCollectionPhysical || type == kCollectionLogical;
    const bool misplacedFinger = single && usage.page == hid::kPageGenericDesktop && usage.id == hid::kUsageFinger;
    if (input_ && parent.touchScreen && !parent.finger && !parent.unnamedTouch && unnamedType &&
        (locals_.hasNoUsage() || misplacedFinger)) {
      entry.unnamedTouch = id;
    }
    return entry;
  }

  // The usages of the current main item: the listed ones or a usage range, and on an input item
  // of fitted pages the last usage repeated for the remaining fields, as HID allows.
  Expected<std::vector<Usage>, LayoutError> itemUsages(bool inTouchScope) const {
    std::vector<Usage> usages = locals_.usages;
    if (locals_.minimum.has_value() != locals_.maximum.has_value()) return std::unexpected(LayoutError::malformed);
    if (locals_.minimum) {
      const Usage low = *locals_.minimum;
      const Usage high = *locals_.maximum;
      if (!usages.empty() || low.page != high.page || high.id < low.id || high.id - low.id > kMaxUsageRangeSpan) {
        return std::unexpected(LayoutError::unsupported);
      }
      for (std::uint32_t id = low.id; id <= high.id; ++id) usages.push_back({low.page, id});
    }
    const auto count = static_cast<std::size_t>(globals_.count);
    if (input_ && !usages.empty() &&
        std::all_of(usages.begin(), usages.end(), [&](const Usage& u) { return isFittedPage(u.page, inTouchScope); })) {
      const Usage last = usages.back();
      usages.resize(count, last);
    }
    return usages;
  }

  // One field per usage, laid out from bit `start` of the report.
  Expected<void, LayoutError> addFields(ReportState& report, std::int64_t start, const std::vector<Usage>& usages,
                                        std::uint32_t flags) {
    const std::size_t count = usages.size();
    if (fieldCount_ + count > HIDFeatureLayout::kMaxFieldsPerParse) {
      return std::unexpected(LayoutError::reportLimitsExceeded);
    }
    fieldCount_ += count;
    if (pass_ == Pass::count) return {};
    const Collection innermost = collections_.empty() ? Collection{} : collections_.back();
    const std::uint32_t unstableMask = input_ ? kUnstableInputMask : kUnstableFeatureMask;
    for (std::size_t k = 0; k < count; ++k) {
      Field field;
      field.usagePage = usages[k].page;
      field.usage = usages[k].id;
      field.bitOffset = static_cast<std::int32_t>(start + static_cast<std::int64_t>(k) * globals_.size);
      field.bitWidth = static_cast<std::int32_t>(globals_.size);
      field.logicalMinimum = globals_.minimum;
      field.logicalMaximum = globals_.maximum;
      field.configurationApplication = innermost.configuration;
      field.stableAbsolute = (flags & unstableMask) == 0;
      if (input_) {
        field.touchScreenApplication = innermost.touchScreen;
        field.fingerCollection = innermost.finger;
        field.unnamedTouchCollection = innermost.unnamedTouch;
        field.inputVariableIndex = static_cast<std::int32_t>(k);
        field.inputVariableCount = static_cast<std::int32_t>(globals_.count);
      }
      report.fields.push_back(field);
    }
    return {};
  }

  Expected<void, LayoutError> dataItem(std::uint32_t flags) {
    if (globals_.size < 1 || globals_.size > kMaxReportSize || globals_.count < 1 || globals_.count > kMaxReportCount) {
      return std::unexpected(LayoutError::reportLimitsExceeded);
    }
    auto& report = reports_[globals_.reportID];
    const std::int64_t start = report.bits;
    if (start + globals_.size * globals_.count > kMaxReportBits) return std::unexpected(LayoutError::reportLimitsExceeded);
    report.bits = start + globals_.size * globals_.count;
    report.seen = true;
    if (flags & kFlagConstant) return {};  // padding: moves the following fields, creates none

    const bool isArray = (flags & kFlagVariable) == 0;
    const LayoutError arrayError = input_ ? LayoutError::inputArrayUnsupported : LayoutError::unsupported;
    const bool inTouchScope =
        std::any_of(collections_.begin(), collections_.end(), [](const Collection& c) { return c.touchScreen.has_value(); });
    bool tolerated = false;
    if (inTouchScope) {
      if (input_) report.touchScreenInput = true;
      if (isArray) return std::unexpected(arrayError);
    } else if (!input_ || collections_.empty()) {
      if (isArray) return std::unexpected(arrayError);
    } else {
      // Keyboards, consumer controls and vendor collections beside the touch screen may use
      // arrays and odd usages; their bits are counted but they carry no touch data.
      tolerated = collections_.back().nonTouchApplication.has_value();
      if (isArray) {
        if (!tolerated) return std::unexpected(LayoutError::inputArrayUnsupported);
        report.unmappedInput = true;
        return {};
      }
    }

    auto mapped = itemUsages(inTouchScope);
    if (!mapped) return std::unexpected(mapped.error());
    const std::vector<Usage>& usages = *mapped;
    const auto count = static_cast<std::size_t>(globals_.count);
    if (usages.size() == count) return addFields(report, start, usages, flags);

    const bool vendorShortList = !usages.empty() && usages.size() < count &&
                                 std::all_of(usages.begin(), usages.end(), [](const Usage& u) { return hid::isVendorPage(u.page); });
    if (vendorShortList || tolerated) {
      if (input_) report.unmappedInput = true;
      return {};
    }
    return std::unexpected(input_ ? LayoutError::usageMappingUnsupported : LayoutError::unsupported);
  }

  std::span<const std::uint8_t> bytes_;
  std::uint8_t reportTag_;
  bool input_;
  Pass pass_;
  Globals globals_;
  std::vector<Globals> saved_;
  Locals locals_;
  std::vector<Collection> collections_;
  std::array<ReportState, 256> reports_{};
  std::size_t fieldCount_ = 0;  // across all reports, against kMaxFieldsPerParse
};

}  // namespace

Expected<std::vector<Report>, LayoutError> HIDFeatureLayout::parse(std::span<const std::uint8_t> descriptor,
                                                                    std::uint8_t reportTag) {
  // Counted first: a descriptor declaring more fields than the cap is refused before any field
  // is built, so refusing one costs next to nothing. A descriptor that passes the count is laid out
  // by the same rules and cannot fail differently.
  if (auto counted = Parser(descriptor, reportTag, Parser::Pass::count).run(); !counted) {
    return std::unexpected(counted.error());
  }
  return Parser(descriptor, reportTag, Parser::Pass::layOut).run();
}

void to_json(nlohmann::json& json, const HIDFeatureLayout::Field& field) {
  json = nlohmann::json{
      {"usagePage", field.usagePage},           {"usage", field.usage},
      {"bitOffset", field.bitOffset},           {"bitWidth", field.bitWidth},
      {"logicalMinimum", field.logicalMinimum}, {"logicalMaximum", field.logicalMaximum},
      {"stableAbsolute", field.stableAbsolute},
  };
  const auto put = [&](const char* key, const std::optional<std::int32_t>& value) {
    if (value) json[key] = *value;
  };
  put("configurationApplication", field.configurationApplication);
  put("touchScreenApplication", field.touchScreenApplication);
  put("fingerCollection", field.fingerCollection);
  put("unnamedTouchCollection", field.unnamedTouchCollection);
  put("inputVariableIndex", field.inputVariableIndex);
  put("inputVariableCount", field.inputVariableCount);
}

void to_json(nlohmann::json& json, const HIDFeatureLayout::Report& report) {
  json = nlohmann::json{{"id", report.id}, {"payloadLength", report.payloadLength}, {"fields", report.fields}};
  if (report.containsUnmappedInput) json["containsUnmappedInput"] = *report.containsUnmappedInput;
  if (report.containsTouchScreenInput) json["containsTouchScreenInput"] = *report.containsTouchScreenInput;
}

void to_json(nlohmann::json& json, HIDFeatureLayout::LayoutError error) { json = std::string(toString(error)); }

}  // namespace orvelo
