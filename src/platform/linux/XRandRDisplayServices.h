#pragma once
// The display services of an X11 session, read through XRandR on a connection of their own.
//
// Screens are the connected outputs that drive a CRTC, the primary first (RandrLayout holds the
// conversion to desktop coordinates). Display IDs are the outputs' XIDs; vendor, model and UUID
// come from each output's EDID property, built-in from the connector name, rotation from the
// CRTC; every screen has scale 1 (X has no points apart from pixels).
//
// The facts are read once and kept until RandR says the configuration changed: the connection's
// socket is watched on the main queue, and the events read there (screen, CRTC, output and
// output-property changes) refresh the facts and are announced to the subscribers once per batch.
// A read also takes in what the server has already sent, so it never answers from a layout the
// server has announced as gone. A lost connection leaves no screens.
//
// Main thread only, except lastPrimaryRootOrigin().

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "foundation/Result.h"
#include "platform/linux/RandrLayout.h"
#include "platform/linux/XConnection.h"
#include "ports/DisplayServices.h"

namespace orvelo {

class XRandRDisplayServices final : public DisplayServices {
 public:
  // Connects to the display (none: $DISPLAY) and checks for RandR 1.3 or later; the error says
  // which failed.
  static Expected<std::shared_ptr<XRandRDisplayServices>, std::string> connect(
      std::shared_ptr<MainQueue> queue, const std::optional<std::string>& displayName = std::nullopt);
  ~XRandRDisplayServices() override;

  std::vector<Screen> screens() const override;
  // Moves on with every configuration change taken in (and a lost connection).
  std::optional<std::uint64_t> factsGeneration() const override;
  Subscription subscribeScreenChanges(Handler handler) const override;
  std::uint32_t vendorNumber(std::uint32_t displayID) const override;
  std::uint32_t modelNumber(std::uint32_t displayID) const override;
  bool isBuiltin(std::uint32_t displayID) const override;
  double rotation(std::uint32_t displayID) const override;
  std::optional<std::string> uuidString(std::uint32_t displayID) const override;
  double backingScaleFactor(std::uint32_t displayID) const override;

  // The primary output's top-left corner in root-window pixels, for event output; (0, 0) when
  // there is no screen.
  Point primaryRootOrigin() const;
  // The same origin as of the configuration the main thread last took in, for readers on other
  // threads (the window list): it asks nothing of the server. Any thread.
  Point lastPrimaryRootOrigin() const;

 private:
  struct Private {};

 public:
  XRandRDisplayServices(Private, std::shared_ptr<MainQueue> queue, std::unique_ptr<XConnection> connection,
                        int eventBase);

 private:
  // Reads every event waiting on the connection; refreshes and announces when RandR spoke.
  // Returns whether anything changed.
  bool takeEvents() const;
  void refresh() const;
  std::vector<RandrOutput> readOutputs() const;
  const RandrDisplay* find(std::uint32_t displayID) const;

  std::shared_ptr<MainQueue> queue_;
  std::unique_ptr<XConnection> connection_;
  int eventBase_;
  // Dropped once the connection is lost: its socket would stay readable for ever.
  mutable std::unique_ptr<FdWatch> watch_;
  Signal<> changes_;
  // Facts as of the last refresh, and the primary's root origin.
  mutable std::vector<RandrDisplay> displays_;
  mutable std::uint64_t factsGeneration_ = 0;
  mutable Point primaryRootOrigin_{};
  // Guards primaryRootOrigin_ between the main thread's writes and lastPrimaryRootOrigin().
  mutable std::mutex originLock_;
  Logger log_{"Displays"};
};

}  // namespace orvelo
