#pragma once
// The device layer's tables and gates: the attachment and connection tables, the stores, the
// capture gate and selection, the retry budgets, the activation runtime and the delegate. Held by
// the layer (DeviceConnection::state_) and reached by its own parts; only the folder's sources and
// the tests' access include this. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "activation/ModeVerificationStore.h"
#include "activation/ModeWriteJournal.h"
#include "connection/CaptureRetryBudget.h"
#include "connection/ConnectedDevice.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionDelegate.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/DiscoveredTouchscreen.h"
#include "connection/TouchCaptureSelection.h"
#include "decoding/DescriptorConflict.h"
#include "decoding/DescriptorInputRoute.h"
#include "decoding/HybridTouchObservation.h"
#include "decoding/TouchPoint.h"
#include "decoding/WCHRawTouchReport.h"
#include "diagnostics/RawTouchSample.h"
#include "foundation/MainQueue.h"
#include "foundation/Uuid.h"
#include "gestures/GestureEvent.h"
#include "knowledge/CompatibilityCatalogRefresh.h"
#include "knowledge/LearnedDeviceStore.h"
#include "observation/InputStreamObservation.h"
#include "ports/HidSystem.h"
#include "routing/DisplayIdentity.h"

namespace orvelo {

class TouchSettings;

struct DeviceConnectionState {
  std::shared_ptr<HidManager> manager;
  std::shared_ptr<LearnedDeviceStore> learnedDeviceStore;
  std::unique_ptr<ModeVerificationStore> modeVerification;
  std::unique_ptr<ModeWriteJournal> modeWriteJournal;
  std::unique_ptr<CompatibilityCatalogRefresh> compatibilityRefresh;
  // Ordered by device key, which is the order devices were first seen in.
  std::map<HIDDeviceKey, std::shared_ptr<DiscoveredTouchscreen>> discoveredTouchscreens;
  std::shared_ptr<TouchSettings> collisionSettings;
  std::map<HIDDeviceKey, ConnectedDevice> connectedDevices;
  // Shared so that its timers can hold it weakly and tell whether it is still the running one.
  std::shared_ptr<ActiveRawSample> rawSample;
  bool captureAllowed = false;
  std::optional<std::set<DeviceConnectionToken>> availableOutputTokens;
  std::set<DisplayIdentity> visibleDisplays;
  std::optional<TouchCaptureSelection> captureSelection;
  Uuid captureSelectionGeneration = Uuid::random();
  std::optional<std::int32_t> managerOpenStatus;
  CaptureRetryBudget managerRetryBudget;
  std::shared_ptr<WorkItem> managerRetryWork;
  CaptureRetryBudget deviceRetryBudget;
  DeviceConnectionTokenAllocator tokenAllocator;
  std::shared_ptr<DeviceConnection::Runtime> runtime;
  std::weak_ptr<DeviceConnectionDelegate> delegate;
  // Set first thing in the destructor: what runs from there must not reach for the layer's own
  // shared pointer nor tell the delegate.
  bool tearingDown = false;
  // The report descriptor digest of the WCH raw format; tests give their own descriptor's.
  std::string wchDescriptorDigest{WCHRawTouchReport::kDescriptorDigest};
  // Active contacts of the frame being delivered; reused so a frame allocates nothing once warm.
  std::vector<TouchPoint> activeScratch;
  // The status rows' order, kept for its storage (DeviceConnectionStatusRows.cpp).
  std::vector<std::pair<HIDDeviceKey, const DiscoveredTouchscreen*>> statusOrderScratch;
};

}  // namespace orvelo
