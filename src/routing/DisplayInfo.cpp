/*
 * Builds display values and derives facts from them: the frame's aspect ratio, the catalogue's
 * maximum contact count for the model, and a rotation normalised to a quarter turn.
 */
#include "routing/DisplayInfo.h"

#include "routing/DisplayModelCatalog.h"

namespace orvelo {

DisplayInfo::DisplayInfo(Rect appKitFrame, std::optional<DisplayIdentity> identity, std::string name,
                         std::optional<std::uint32_t> runtimeID, std::optional<bool> isBuiltin,
                         std::optional<std::int64_t> rotationDegrees, std::optional<DisplayModelKey> modelKey,
                         std::optional<std::string> systemName)
    : appKitFrame(appKitFrame),
      identity(identity),
      reportedIdentity(identity),
      name(name),
      systemName(systemName ? std::move(*systemName) : name),
      runtimeID(runtimeID),
      isBuiltin(isBuiltin),
      rotationDegrees(rotationDegrees ? normalizedRotation(*rotationDegrees) : std::nullopt),
      modelKey(modelKey) {}

std::optional<double> DisplayInfo::aspectRatio() const {
  const double w = appKitFrame.width(), h = appKitFrame.height();
  // The negated comparisons also turn away NaN; 1920 by 1080 gives about 1.778, and 1080 by 1920
  // gives the same.
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  return w > h ? w / h : h / w;
}

std::optional<std::int64_t> DisplayInfo::manufacturerDeclaredMaximumContacts() const {
  const auto& catalog = DisplayModelCatalog::bundled();
  // Without a bundled catalog there is no maximum, whatever the model key.
  if (!catalog) return std::nullopt;
  return DisplayModelCatalog::documentedMaximum(catalog->documentedSpecifications(modelKey, systemName));
}

std::optional<std::int64_t> DisplayInfo::normalizedRotation(std::int64_t degrees) {
  // In C++, -90 % 360 is -90, which is raised to 270; 450 gives 90, and 45 gives none.
  std::int64_t r = degrees % 360;
  if (r < 0) r += 360;
  if (r == 0 || r == 90 || r == 180 || r == 270) return r;
  return std::nullopt;
}

}  // namespace orvelo
