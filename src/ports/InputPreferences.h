#pragma once
// The user's keyboard and mouse timing preferences as the desktop reports them, in seconds.
// Read whenever a value is needed, so a change in the desktop's settings applies at once.
//
// Main thread only.

namespace orvelo {

class InputPreferences {
 public:
  virtual ~InputPreferences() = default;
  // Delay before a held key starts repeating.
  virtual double keyRepeatDelay() const = 0;
  // Time between two repeats of a held key.
  virtual double keyRepeatInterval() const = 0;
  // Longest time between the clicks of a double click.
  virtual double doubleClickInterval() const = 0;
};

}  // namespace orvelo
