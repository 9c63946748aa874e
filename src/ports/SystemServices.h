#pragma once
// Every platform service the touch coordinator and what it builds reach, in one bundle: the main
// loop and clocks, event output and the desktop facts it reads, the permissions, and the device
// layer's HID system, USB registry and catalog download. The application fills it with the real
// ports of its desktop, tests and the demonstration run with the sim ones.
//
// Absent members take away only what needs them, as each user documents; `mainQueue`, `clock`
// and `eventOutput` are always required. A plain value; the ports it shares are main-thread
// objects unless their own headers say otherwise.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/AppInfo.h"
#include "foundation/Clock.h"
#include "foundation/MainQueue.h"
#include "foundation/SerialQueue.h"
#include "ports/Accessibility.h"
#include "ports/DisplayServices.h"
#include "ports/EventOutput.h"
#include "ports/HidSystem.h"
#include "ports/HttpClient.h"
#include "ports/InputMonitor.h"
#include "ports/InputPreferences.h"
#include "ports/LoginItemService.h"
#include "ports/Permissions.h"
#include "ports/SystemInfo.h"
#include "ports/UpdaterBackend.h"
#include "ports/UsbRegistryTree.h"
#include "ports/Workspace.h"

namespace orvelo {

struct SystemServices {
  // The main loop everything runs on and the clocks every deadline is measured with.
  std::shared_ptr<MainQueue> mainQueue;
  std::shared_ptr<const Clock> clock;

  // Event output and what it reads of the desktop.
  std::shared_ptr<EventOutput> eventOutput;
  std::shared_ptr<const InputPreferences> inputPreferences;
  std::shared_ptr<const DisplayServices> displays;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<Accessibility> accessibility;
  // Where the browser page probe's early reads run, off the main thread.
  std::shared_ptr<SerialQueue> pageProbeQueue;

  // The user's real pointer and keyboard input; absent where the desktop offers no monitors yet,
  // which keeps every touch classic (direct touch needs the watch).
  std::shared_ptr<InputMonitor> inputMonitor;

  std::shared_ptr<Permissions> permissions;
  // Facts of the running system the interaction rules are scoped to.
  std::shared_ptr<const SystemInfo> systemInfo;

  // The device layer's touchscreens, USB facts and catalog download.
  std::shared_ptr<HidSystem> hid;
  std::shared_ptr<const UsbRegistryTree> usbRegistry;
  std::shared_ptr<HttpClient> http;
  // Where the catalog download blocks.
  std::shared_ptr<SerialQueue> downloadQueue;
  // Where files the user saves (a raw touch sample, the support archive) are written.
  std::shared_ptr<SerialQueue> fileWriteQueue;
  // Reads an environment variable; empty: none is set.
  std::function<std::optional<std::string>(std::string_view)> environment;
  // This build's version and catalog configuration; none: the build's own.
  std::shared_ptr<const AppInfo> appInfo;

  // The application shell's launch at login and update checks; absent: the shell reports launch
  // at login as not found and the updater as not started.
  std::shared_ptr<LoginItemService> loginItems;
  std::shared_ptr<UpdaterBackend> updater;
};

}  // namespace orvelo
