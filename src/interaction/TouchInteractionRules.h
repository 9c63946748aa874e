#pragma once
// The built-in approvals in use, narrowed to the running system build. Verified approvals are
// the shipped, tested ones; evaluation approvals have the same form, are matched more loosely (a
// row without a profile covers every surface of its region) and are counted apart in evidence.
// The coordinator makes one value at start-up and never changes it: immutable after creation,
// readable from any thread.

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"
#include "interaction/TouchInteractionApproval.h"
#include "interaction/TouchInteractionRegion.h"
#include "interaction/TouchInteractionScope.h"
#include "interaction/TouchInteractionSurfaceProfile.h"

namespace orvelo {

struct TouchInteractionRules {
  // Which list produced a match; `none` is for callers that found none.
  enum class Source { none, verified, evaluation };

  struct Match {
    TouchInteractionApproval approval;
    Source source = Source::none;
    friend bool operator==(const Match&, const Match&) = default;
  };

  std::vector<TouchInteractionApproval> verified;
  std::vector<TouchInteractionApproval> evaluation;
  std::vector<TouchInteractionApproval> verifiedSelectionMenus;
  std::vector<TouchInteractionApproval> evaluationSelectionMenus;

  // The shipped rows, in order (see ShippedInteractionSurfaces.h).
  static std::vector<TouchInteractionApproval> shippedNavigation();
  static std::vector<TouchInteractionApproval> shippedSelectionMenus();
  // The shipped lists with empty evaluation lists, before scoping.
  static TouchInteractionRules shipped();

  // A copy keeping, in every list and in order, exactly the rows of `build`. An empty build keeps
  // nothing.
  TouchInteractionRules scoped(std::string_view build) const;

  // The approval for a touch in `scope` on `region` with the observed profile (pass `unknown` and
  // none without an observation): a verified row equal to it (only when a profile was observed),
  // else an evaluation row equal to it, else the first evaluation row of the scope and region
  // without a profile, returned without a profile. Texts compare exactly.
  std::optional<Match> match(const TouchInteractionScope& scope, TouchInteractionRegion region,
                             std::optional<TouchInteractionSurfaceProfile> surfaceProfile) const;
  // The same over the selection-menu lists, with the region fixed to scrollable content.
  std::optional<Match> selectionMenuMatch(const TouchInteractionScope& scope,
                                          std::optional<TouchInteractionSurfaceProfile> surfaceProfile) const;
  // Whether any rule could match a touch in this application: a verified row with a profile or
  // any evaluation row names it. Version, build and region are not looked at.
  bool mayMatch(std::string_view applicationID) const;
};

template <>
struct EnumText<TouchInteractionRules::Source> {
  using S = TouchInteractionRules::Source;
  static constexpr std::array<std::pair<S, std::string_view>, 3> entries{{
      {S::none, "none"},
      {S::verified, "verified"},
      {S::evaluation, "evaluation"},
  }};
};

}  // namespace orvelo
