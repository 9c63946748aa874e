#pragma once
// Input preferences a test or the demonstration run sets directly. The defaults are the common
// desktop defaults: a 0.5 s repeat delay, a repeat every 0.033 s, a 0.5 s double-click interval.

#include "ports/InputPreferences.h"

namespace orvelo {

class SimInputPreferences final : public InputPreferences {
 public:
  double keyRepeatDelay() const override { return keyRepeatDelay_; }
  double keyRepeatInterval() const override { return keyRepeatInterval_; }
  double doubleClickInterval() const override { return doubleClickInterval_; }

  void setKeyRepeatDelay(double seconds) { keyRepeatDelay_ = seconds; }
  void setKeyRepeatInterval(double seconds) { keyRepeatInterval_ = seconds; }
  void setDoubleClickInterval(double seconds) { doubleClickInterval_ = seconds; }

 private:
  double keyRepeatDelay_ = 0.5;
  double keyRepeatInterval_ = 0.033;
  double doubleClickInterval_ = 0.5;
};

}  // namespace orvelo
