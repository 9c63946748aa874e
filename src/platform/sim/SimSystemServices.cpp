// The sim bundle of platform services.

#include "platform/sim/SimSystemServices.h"

namespace orvelo {

// Every sim port is built first and the same shared pointers are then copied into `services`, so a
// test that scripts a typed handle such as `sim.permissions` changes what any holder of `services`
// sees. The clock comes first because the main queue, the accessibility port and the HID system
// take it, and the main queue comes before the displays, workspace, input monitor and HID system,
// which take it in turn.
SimSystemServices makeSimSystemServices() {
  SimSystemServices sim;
  sim.clock = std::make_shared<FakeClock>();
  sim.mainQueue = std::make_shared<ManualMainQueue>(sim.clock);
  sim.eventOutput = std::make_shared<SimEventOutput>();
  sim.inputPreferences = std::make_shared<SimInputPreferences>();
  // One screen at the origin, 1920 by 1080, display ID 1, with a fixed UUID so every run sees the
  // same display.
  sim.displays = std::make_shared<SimDisplayServices>(std::vector<SimDisplayServices::SimScreen>{
      {.frame = Rect{0, 0, 1920, 1080},
       .name = "Display",
       .displayID = 1,
       .uuid = std::string("6A3E1C52-1F0B-4E7D-9C55-0A7F2B9D4E11")}},
      sim.mainQueue);
  sim.workspace = std::make_shared<SimWorkspace>(sim.mainQueue);
  sim.accessibility = std::make_shared<SimAccessibility>(sim.clock);
  // Page probing, catalog download and file writes each get their own named queue rather than
  // sharing one.
  sim.pageProbeQueue = std::make_shared<ManualSerialQueue>("page-probe");
  sim.inputMonitor = std::make_shared<SimInputMonitor>(sim.mainQueue);
  sim.permissions = std::make_shared<SimPermissions>();
  sim.systemInfo = std::make_shared<SimSystemInfo>();
  sim.hid = std::make_shared<SimHidSystem>(sim.mainQueue, sim.clock);
  sim.downloadQueue = std::make_shared<ManualSerialQueue>("catalog-download");
  sim.fileWriteQueue = std::make_shared<ManualSerialQueue>("file-write");
  sim.loginItems = std::make_shared<SimLoginItemService>();
  sim.updater = std::make_shared<SimUpdaterBackend>();

  // A field left unset here would leave that port empty in the bundle even though its typed handle
  // exists.
  SystemServices& services = sim.services;
  services.mainQueue = sim.mainQueue;
  services.clock = sim.clock;
  services.eventOutput = sim.eventOutput;
  services.inputPreferences = sim.inputPreferences;
  services.displays = sim.displays;
  services.workspace = sim.workspace;
  services.accessibility = sim.accessibility;
  services.pageProbeQueue = sim.pageProbeQueue;
  services.inputMonitor = sim.inputMonitor;
  services.permissions = sim.permissions;
  services.systemInfo = sim.systemInfo;
  services.hid = sim.hid;
  services.downloadQueue = sim.downloadQueue;
  services.fileWriteQueue = sim.fileWriteQueue;
  services.loginItems = sim.loginItems;
  services.updater = sim.updater;
  // Every environment lookup answers none, so variables of the host never reach a simulated run.
  services.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  return sim;
}

}  // namespace orvelo
