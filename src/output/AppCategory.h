#pragma once
// The kind of the frontmost application, as far as pinch and rotation care: browsers, photo
// applications (rotate events, zoom shortcuts), map applications, video players, and the rest.
// Decided by exact bundle identifier (case-sensitive); anything unlisted, no identifier, or no
// application at all is `other`.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

class Workspace;

enum class AppCategory {
  browser,
  photo,
  map,
  video,
  other,
};

template <>
struct EnumText<AppCategory> {
  static constexpr std::array<std::pair<AppCategory, std::string_view>, 5> entries{{
      {AppCategory::browser, "Browser"},
      {AppCategory::photo, "Photo"},
      {AppCategory::map, "Map"},
      {AppCategory::video, "Video"},
      {AppCategory::other, "Other"},
  }};
};

struct AppCategoryDetector {
  AppCategoryDetector() = delete;

  static constexpr std::array<std::string_view, 9> kBrowsers{
      "com.apple.Safari",        "com.google.Chrome",        "com.mozilla.firefox",
      "org.mozilla.firefox",     "com.microsoft.edgemac",    "com.operasoftware.Opera",
      "com.brave.Browser",       "com.vivaldi.Vivaldi",      "company.thebrowser.Browser",
  };
  static constexpr std::array<std::string_view, 6> kPhotoApplications{
      "com.apple.Photos",
      "com.apple.Preview",
      "com.adobe.Lightroom",
      "com.pixelmatorteam.pixelmator",
      "com.pixelmatorteam.pixelmator.x",
      "com.apple.iPhoto",
  };
  // The second entry is a map web application installed as a browser application.
  static constexpr std::array<std::string_view, 2> kMapApplications{
      "com.apple.Maps",
      "com.google.Chrome.app.Default-gmndgjeilophahpndjkablnabomdchdc",
  };
  static constexpr std::array<std::string_view, 6> kVideoApplications{
      "com.apple.QuickTimePlayerX", "com.apple.TV",   "com.apple.iMovieApp",
      "com.apple.FinalCut",         "io.iina.Iina",   "org.videolan.vlc",
  };

  // Browsers are checked first, then photo, map and video applications.
  static AppCategory category(std::string_view bundleIdentifier);
  // The category of the workspace's front application (`other` without one or without an
  // identifier). Main thread.
  static AppCategory current(const Workspace& workspace);
  // The front application's name, or "Unknown". Main thread.
  static std::string currentAppName(const Workspace& workspace);
};

}  // namespace orvelo
