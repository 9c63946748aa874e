#pragma once
// After a held finger opened a file object's context menu in the file browser, a following drag
// may carry the object itself, but only once the menu is gone and the same object is proven to
// be under the point where the touch began. The continuation does that check through the
// accessibility port on a serial queue of its own and reports one FileObjectMenuOutcome.
//
// It never posts input; its only effect on another application is one "AXCancel" on the menu it
// found. Every step first checks that the check is still current: the lease active, less than
// kBudget since the start, the touched application in front, and the observation's validity
// still ready, valid and set up for the request's scope and bounds.
//
// Threading: `begin` from any thread returns at once; the check and the completion run on the
// continuation's queue, one check at a time. The lease's lock and a validity's lock are never
// held together. Each run holds its own copies: the continuation may go away while one is
// queued.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/SerialQueue.h"
#include "interaction/AXAccess.h"
#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/FileObjectMenuLease.h"
#include "interaction/FileObjectMenuOutcome.h"
#include "interaction/TouchInteractionRequest.h"
#include "ports/Workspace.h"

namespace orvelo {

class FileObjectMenuContinuation {
 public:
  static constexpr std::string_view kQueueLabel = "com.orvelo.file-menu-continuation";
  // The only application whose file objects this applies to.
  static constexpr std::string_view kFileBrowserID = "com.apple.finder";
  // How long one check may take after it starts, seconds.
  static constexpr double kBudget = 0.3;
  // Pause between two looks for the object after the menu was dismissed, seconds.
  static constexpr double kPollInterval = 0.01;
  // Messaging timeout set on every element before it is asked anything, seconds.
  static constexpr double kElementTimeout = 0.02;
  // The hit element and its parents looked at for the menu.
  static constexpr std::size_t kMenuWalkLimit = 8;
  // Offsets from the contact tried for the menu, points, on each axis: every vertical offset for
  // the first horizontal one, then for the next.
  static constexpr std::array<double, 5> kProbeOffsets{0, 8, -8, 24, -24};

  using Completion = std::function<void(FileObjectMenuOutcome)>;

  // What a check reads besides the request: the accessibility port and the uptime clock, the
  // process in front (none: the check is never current), and a blocking pause of the queue's
  // thread (none: a real sleep).
  struct Services {
    AXAccess access;
    std::function<std::optional<std::int32_t>()> frontmostPID;
    std::function<void(double seconds)> sleep;
  };
  // The collector's access, the workspace's frontmost application and a real sleep.
  static Services standardServices(const AXTouchSurfaceCollector::Environment& environment,
                                   std::shared_ptr<const Workspace> workspace);

  // Without `queue`, a serial queue of its own labelled kQueueLabel.
  explicit FileObjectMenuContinuation(Services services, std::shared_ptr<SerialQueue> queue = nullptr);
  FileObjectMenuContinuation(const FileObjectMenuContinuation&) = delete;
  FileObjectMenuContinuation& operator=(const FileObjectMenuContinuation&) = delete;

  // Queues one check of `request` and returns; `completion` gets its outcome on the queue. A
  // missing lease counts as an inactive one.
  void begin(const TouchInteractionRequest& request, std::shared_ptr<const FileObjectMenuLease> lease,
             Completion completion);

  const SerialQueue& queue() const { return *queue_; }

 private:
  class Run;
  static FileObjectMenuOutcome run(const Services& services, const TouchInteractionRequest& request,
                                   const FileObjectMenuLease* lease);

  std::shared_ptr<const Services> services_;
  std::shared_ptr<SerialQueue> queue_;
};

}  // namespace orvelo
