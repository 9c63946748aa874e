find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
# The journal (logging) and logind over sd-bus (sleep and wake).
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# Synthesized input: XTest on X11, uinput through libevdev elsewhere.
pkg_check_modules(XTEST REQUIRED IMPORTED_TARGET x11 xtst)
# Displays, their EDID and configuration changes on X11.
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)
# The user's own pointer and keyboard input on X11 (raw events).
pkg_check_modules(XI REQUIRED IMPORTED_TARGET xi)
pkg_check_modules(EVDEV REQUIRED IMPORTED_TARGET libevdev)
# hidraw enumeration and hot-plug.
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
# The support archive (ZIP).
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)

if(ORVELO_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ORVELO_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Third-party libraries each layer may use. Heavy headers (JSON, property lists) stay inside .cpp
# files; only these link lines know about them.
set(ORVELO_DEPS_foundation
  Threads::Threads OpenSSL::Crypto nlohmann_json::nlohmann_json PkgConfig::PLIST ICU::uc ICU::i18n)
if(SYSTEMD_FOUND)
  list(APPEND ORVELO_DEPS_foundation PkgConfig::SYSTEMD)
  set(ORVELO_DEFS_foundation ORVELO_HAVE_SYSTEMD=1)
endif()
set(ORVELO_DEPS_platform_linux
  CURL::libcurl PkgConfig::XTEST PkgConfig::XRANDR PkgConfig::XI PkgConfig::EVDEV PkgConfig::UDEV PkgConfig::SYSTEMD)
set(ORVELO_DEPS_diagnostics PkgConfig::LIBZIP)
# The loopback HTTPS server of the tests speaks TLS itself.
set(ORVELO_DEPS_test_support OpenSSL::SSL)

# The tray application's window toolkit: only the app/qt layer, the program and their tests link
# it. The accessibility tests' fixture application (tests/programs/atspi-fixture) uses it too.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
set(ORVELO_DEPS_app_qt Qt6::Widgets)
if(ORVELO_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  set(ORVELO_DEPS_test_app_qt Qt6::Test)
endif()
