#pragma once
// The sim ports wired into one SystemServices bundle for tests and the demonstration run: a
// manual main queue over a fake clock, recorded event output, scripted displays, workspace, input
// monitors, permissions and HID system, no USB facts and no catalog download, a login item not registered
// and an updater that starts but cannot check yet. The typed handles let a test script each port;
// `services` is what the coordinator and the application shell take.

#include <memory>

#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "foundation/SerialQueue.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDisplayServices.h"
#include "platform/sim/SimEventOutput.h"
#include "platform/sim/SimHidSystem.h"
#include "platform/sim/SimInputMonitor.h"
#include "platform/sim/SimInputPreferences.h"
#include "platform/sim/SimLoginItemService.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimSystemInfo.h"
#include "platform/sim/SimUpdaterBackend.h"
#include "platform/sim/SimWorkspace.h"
#include "ports/SystemServices.h"

namespace orvelo {

struct SimSystemServices {
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<ManualMainQueue> mainQueue;
  std::shared_ptr<SimEventOutput> eventOutput;
  std::shared_ptr<SimInputPreferences> inputPreferences;
  std::shared_ptr<SimDisplayServices> displays;
  std::shared_ptr<SimWorkspace> workspace;
  std::shared_ptr<SimAccessibility> accessibility;
  std::shared_ptr<ManualSerialQueue> pageProbeQueue;
  std::shared_ptr<SimInputMonitor> inputMonitor;
  std::shared_ptr<SimPermissions> permissions;
  std::shared_ptr<SimSystemInfo> systemInfo;
  std::shared_ptr<SimHidSystem> hid;
  std::shared_ptr<ManualSerialQueue> downloadQueue;
  std::shared_ptr<ManualSerialQueue> fileWriteQueue;
  std::shared_ptr<SimLoginItemService> loginItems;
  std::shared_ptr<SimUpdaterBackend> updater;
  SystemServices services;
};

// One 1920 x 1080 display, everything granted, no touchscreen attached yet.
SimSystemServices makeSimSystemServices();

}  // namespace orvelo
