/*
 * Derives the snapshot's input state from its counters and turns it into the support report's one
 * sentence.
 */
#include "observation/InputObservationSnapshot.h"

#include <algorithm>

namespace orvelo {

InputObservationSnapshot::InputState InputObservationSnapshot::inputState() const {
  // Contacts decide first: a maximum of 2 or more wins even with no frames counted.
  if (maximumObservedContacts > 1) return InputState::multipleContactsObserved;
  if (maximumObservedContacts == 1) return InputState::singleContactObserved;
  // Entries with a zero count are not input; an empty map gives false.
  const bool anyReport = std::any_of(reports.begin(), reports.end(), [](const auto& entry) { return entry.second != 0; });
  if (frames != 0 || valueCallbacks != 0 || anyReport) return InputState::reportsWithoutContacts;
  return InputState::awaitingInput;
}

std::string InputObservationSnapshot::summary() const {
  // A verified independent touch overrides every input state.
  if (independentTouchVerified) {
    return "Independent two-finger input verified for this input epoch; gestures and mapping not yet verified";
  }
  switch (inputState()) {
    case InputState::awaitingInput:
      return "Waiting for input; multi-touch not yet verified";
    case InputState::reportsWithoutContacts:
      return "Input received without active contacts; multi-touch not yet verified";
    case InputState::singleContactObserved:
      return "Single contact observed; multi-touch not yet verified";
    case InputState::multipleContactsObserved:
      return "Multiple contacts observed; independent-touch verification pending";
  }
  // Only a value outside the four cases gets here: empty sentence.
  return {};
}

}  // namespace orvelo
