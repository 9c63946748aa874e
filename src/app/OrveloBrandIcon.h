#pragma once
// The application icon drawn in the panel's header (and later in the setup wizard): the shipped
// "Icons/AppIcon.svg" resource, fitted into a size x size square with its aspect kept, decoration
// only (hidden from accessibility). The toolkit loads the image once per process, on first use;
// without the resource, or when it cannot be read, it draws the application's own icon.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace orvelo {

struct OrveloBrandIcon {
  static constexpr std::string_view kResourceFolder = "Icons";
  static constexpr std::string_view kResourceFile = "AppIcon.svg";

  double size;  // points, the edge of the square

  // The icon file in the resource roots; none when it is not shipped.
  static std::optional<std::filesystem::path> file();
  static std::optional<std::filesystem::path> file(std::span<const std::filesystem::path> roots);
};

}  // namespace orvelo
