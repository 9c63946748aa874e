#pragma once
// Discovery of HID devices as a port: a HidSystem makes managers; a manager, once open, tells
// its matching callback about every present device that meets its matching, and later about
// every such device that arrives, and its removal callback about every matched device that goes
// away. Both callbacks run on the main queue, never after close().
//
// Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"
#include "ports/HidDevice.h"

namespace orvelo {

struct HidUsagePair {
  std::uint32_t usagePage = 0;
  std::uint32_t usage = 0;
  friend bool operator==(const HidUsagePair&, const HidUsagePair&) = default;
};

// What a manager looks for. A device matches when it has the vendor and product ID given (each
// only when given) and, when usage pairs are given, one of its top-level application collections
// has one of them.
struct HidMatching {
  std::optional<std::uint32_t> vendorID{};
  std::optional<std::uint32_t> productID{};
  std::vector<HidUsagePair> usagePairs{};
};

class HidManager {
 public:
  using DeviceCallback = std::function<void(const std::shared_ptr<HidDevice>& device)>;

  virtual ~HidManager() = default;

  // Set before open(); a change while open applies to devices that arrive later.
  virtual void setMatching(HidMatching matching) = 0;
  virtual void setMatchingCallback(DeviceCallback callback) = 0;
  virtual void setRemovalCallback(DeviceCallback callback) = 0;

  virtual HidStatus open() = 0;
  virtual void close() = 0;
};

// The answer of the system's input-access check.
enum class HidAccess { granted, denied, unknown };

template <>
struct EnumText<HidAccess> {
  static constexpr std::array<std::pair<HidAccess, std::string_view>, 3> entries{{
      {HidAccess::granted, "granted"},
      {HidAccess::denied, "denied"},
      {HidAccess::unknown, "unknown"},
  }};
};

class HidSystem {
 public:
  virtual ~HidSystem() = default;
  virtual std::shared_ptr<HidManager> makeManager() = 0;
  // Whether this process may read input devices.
  virtual HidAccess checkAccess() const = 0;
};

}  // namespace orvelo
