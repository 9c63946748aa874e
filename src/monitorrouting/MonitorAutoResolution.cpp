/*
 * Names each resolution case and maps a resolution to the action the selection executor carries
 * out, both by std::visit over the variant with one lambda per alternative. A visit that lacks a
 * lambda for some alternative does not compile, so a case added to the variant must be handled in
 * both functions.
 */
#include "monitorrouting/MonitorAutoResolution.h"

namespace orvelo {

namespace {
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// clang 16 does not deduce aggregate bases without a guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string_view MonitorAutoResolution::caseName() const {
  return std::visit(Overloaded{
                        [](const Selected&) { return std::string_view("selected"); },
                        [](const Ambiguous&) { return std::string_view("ambiguous"); },
                        [](const StoredMappingAbsent&) { return std::string_view("storedMappingAbsent"); },
                        [](const CurrentSelectionAbsent&) { return std::string_view("currentSelectionAbsent"); },
                        [](const NoMatch&) { return std::string_view("noMatch"); },
                    },
                    value);
}

MonitorSelectionAction MonitorAutoPolicy::action(const MonitorAutoResolution& resolution) {
  using R = MonitorAutoResolution;
  // Only Selected supplies its own action; both absent cases give temporaryFallback, so a caller
  // that needs the fallback index or the preserved pairing reads it from the resolution, not the
  // action.
  return std::visit(Overloaded{
                        [](const R::Selected& selected) { return selected.action; },
                        [](const R::Ambiguous&) { return MonitorSelectionAction::requestConfirmation; },
                        [](const R::StoredMappingAbsent&) { return MonitorSelectionAction::temporaryFallback; },
                        [](const R::CurrentSelectionAbsent&) { return MonitorSelectionAction::temporaryFallback; },
                        [](const R::NoMatch&) { return MonitorSelectionAction::preserveCurrent; },
                    },
                    resolution.value);
}

bool MonitorAutoPolicy::writesDurableMapping(MonitorSelectionAction action) {
  // Every other action, applyStoredPairing included, writes no new pairing.
  return action == MonitorSelectionAction::applyFreshAutomaticAndPersist;
}

bool MonitorAutoPolicy::installsSessionOverride(MonitorSelectionAction action) {
  return action == MonitorSelectionAction::applySessionOnly;
}

}  // namespace orvelo
