#include "routing/DisplayTopologyProvider.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace orvelo {
namespace {

// Display services may report any value; only a whole number of degrees that fits the integer
// type can be normalised to a quarter turn.
std::optional<std::int64_t> wholeDegrees(double degrees) {
  constexpr double kBound = 9223372036854775808.0;  // 2^63, exact in a double
  if (!std::isfinite(degrees) || std::trunc(degrees) != degrees || degrees < -kBound || degrees >= kBound) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(degrees);
}

}  // namespace

DisplayTopologyProvider::DisplayTopologyProvider(std::shared_ptr<const DisplayServices> services,
                                                 std::shared_ptr<const DisplayModelCatalog> catalog)
    : services_(std::move(services)), catalog_(std::move(catalog)) {}

DisplayTopologyProvider::DisplayTopologyProvider(std::shared_ptr<const DisplayServices> services)
    : DisplayTopologyProvider(std::move(services), bundledCatalog()) {}

std::shared_ptr<const DisplayModelCatalog> DisplayTopologyProvider::bundledCatalog() {
  const auto& bundled = DisplayModelCatalog::bundled();
  if (!bundled) return nullptr;
  // The built-in catalog lives for the whole process: share it without owning it.
  return std::shared_ptr<const DisplayModelCatalog>(std::shared_ptr<const void>(), &*bundled);
}

DisplayTopology DisplayTopologyProvider::readRawTopology() const {
  std::vector<DisplayInfo> displays;
  readDisplays(displays);
  return DisplayTopology(std::move(displays));
}

void DisplayTopologyProvider::readDisplays(std::vector<DisplayInfo>& displays) const {
  displays.clear();
  if (!services_) return;
  const auto screens = services_->screens();
  displays.reserve(screens.size());
  for (const auto& screen : screens) {
    std::optional<DisplayModelKey> modelKey;
    std::optional<DisplayIdentity> identity;
    std::optional<bool> builtin;
    std::optional<std::int64_t> rotation;
    if (screen.displayID) {
      const std::uint32_t id = *screen.displayID;
      modelKey = DisplayModelKey::make(services_->vendorNumber(id), services_->modelNumber(id));
      if (const auto uuid = services_->uuidString(id)) identity = DisplayIdentity::fromString(*uuid);
      builtin = services_->isBuiltin(id);
      rotation = wholeDegrees(services_->rotation(id));
      // DisplayInfo keeps only quarter turns; any other whole value becomes none there.
    }
    std::string name = catalog_ ? presentationName(modelKey, screen.localizedName) : screen.localizedName;
    displays.emplace_back(screen.frame, std::move(identity), std::move(name), screen.displayID, builtin, rotation,
                          modelKey, screen.localizedName);
  }
}

std::string DisplayTopologyProvider::presentationName(std::optional<DisplayModelKey> modelKey,
                                                      const std::string& systemName) const {
  const std::lock_guard lock(namesMutex_);
  for (const auto& named : names_) {
    if (named.modelKey == modelKey && named.systemName == systemName) return named.name;
  }
  std::string name = catalog_->presentationName(modelKey, systemName);
  // Screens come and go over a session; a bounded list forgets the old ones wholesale.
  if (names_.size() >= kMaxNamedScreens) names_.clear();
  names_.push_back({modelKey, systemName, name});
  return name;
}

DisplayTopology DisplayTopologyProvider::current() {
  // What the services answered is read again only when they may answer differently.
  const auto generation = services_ ? services_->factsGeneration() : std::nullopt;
  if (!generation || generation != rawScratchGeneration_) {
    readDisplays(rawScratch_);
    rawScratchGeneration_ = generation;
  }
  const std::lock_guard lock(mutex_);
  // The screens of an unchanged desktop: the continuity would answer its last answer for them,
  // which shares its displays, so no topology is built to ask it.
  if (continuity_.lastRaw && continuity_.lastRaw->displays() == rawScratch_) return continuity_.lastResolved;
  return continuity_.resolve(DisplayTopology(rawScratch_));
}

void DisplayTopologyProvider::useConfirmedTouchDisplayModels(KeyValueStore defaults) {
  DisplayIdentityContinuity fresh;
  fresh.defaults = std::move(defaults);
  const std::lock_guard lock(mutex_);
  continuity_ = std::move(fresh);
}

DisplayTopologyProvider::TargetResolution DisplayTopologyProvider::resolve(const DisplayTargetSelection& selection) {
  DisplayTopology topology = current();
  DisplayTargetResolution resolution = topology.resolveTarget(selection);
  const auto appKitFrame = topology.targetAppKitFrame(selection);
  const auto cgEventFrame = topology.targetCGEventFrame(selection);
  return {std::move(topology), std::move(resolution), appKitFrame, cgEventFrame};
}

void DisplayTopologyProvider::rememberConfirmedDisplay(const DisplayInfo& display) {
  const std::lock_guard lock(mutex_);
  continuity_.rememberConfirmedDisplay(display);
}

}  // namespace orvelo
