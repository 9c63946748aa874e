#pragma once
// The log lines of file clicks handed to the event output: a failed submission, a double click
// with the recognizer's decision behind it, or another click, each within its own line budget for
// the life of the process, so a long session of file work cannot flood the log.
//
// Main thread only, like the gesture handler that calls it.

#include <cstdint>
#include <utility>

#include "foundation/Logger.h"

namespace orvelo {

struct FileClickDecisionEvidence;

class FileClickTrace {
 public:
  explicit FileClickTrace(Logger logger) : logger_(std::move(logger)) {}

  // One click of `clickCount` handed over for the decision `routeSequence`; `decisions` is the
  // recognizer's evidence, whose latest double click a double-click line describes.
  void note(std::int64_t clickCount, bool submitted, std::int64_t routeSequence,
            const FileClickDecisionEvidence& decisions);

 private:
  Logger logger_;
  std::int64_t failedLines_ = 0;
  std::int64_t doubleClickLines_ = 0;
  std::int64_t otherLines_ = 0;
};

}  // namespace orvelo
