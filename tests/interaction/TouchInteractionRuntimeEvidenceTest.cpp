/*
 * Checks the runtime record of touch decisions. record() counts each contact overall, by effective
 * behaviour, by rule source and per surface profile, and keeps the last eight entries, whose
 * sequence numbers start at 1. noteFileClickOutput() later attaches a click result to the entry
 * with a given sequence. Counters saturate at the int64 maximum, and the JSON form leaves out
 * absent fields. The log budget at the end admits two lines per profile|source|behaviour key, over
 * at most 72 keys. The helpers build canned decisions and collections so each test states only the
 * behaviour it feeds in.
 */
#include "interaction/TouchInteractionRuntimeEvidence.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "interaction/TouchInteractionDecisionLogBudget.h"

namespace orvelo {
namespace {

using Evidence = TouchInteractionRuntimeEvidence;
using Behavior = TouchInteractionDecision::Behavior;
using Reason = TouchInteractionDecision::Reason;
using Region = TouchInteractionRegion;
using Source = TouchInteractionRules::Source;
using Profile = TouchInteractionSurfaceProfile;
using Collection = TouchSurfaceCollectionEvidence;

// Maps an effective behaviour to a full decision. For classic and suppressed the recommended
// behaviour stays directNavigation, so the tests show that the counters follow the effective
// behaviour, not the suggestion. Any value outside the four cases falls back to
// classicWithoutEvidence.
TouchInteractionDecision decided(Behavior effective) {
  switch (effective) {
    case Behavior::directNavigation:
      return {Behavior::directNavigation, Behavior::directNavigation, Region::scrollableContent,
              Reason::verifiedScrollableContent};
    case Behavior::directObject:
      return {Behavior::directObject, Behavior::directObject, Region::fileBrowserObject, Reason::verifiedFileBrowser};
    case Behavior::classic:
      return {Behavior::directNavigation, Behavior::classic, Region::scrollableContent, Reason::approvalRequired};
    case Behavior::suppressed:
      return {Behavior::directNavigation, Behavior::suppressed, Region::scrollableContent, Reason::outputUnavailable};
  }
  return TouchInteractionDecision::classicWithoutEvidence();
}

// A finished collection with no hierarchy, for tests that need a checkpoint but not a shape.
Collection collected() {
  Collection collection;
  collection.step = Collection::Step::completed;
  collection.outcome = Collection::Outcome::collected;
  return collection;
}

// Pulls the sequence numbers out of the recent window, oldest first, so its eviction can be
// compared as one vector.
std::vector<std::int64_t> sequences(const Evidence& evidence) {
  std::vector<std::int64_t> out;
  for (const auto& entry : evidence.recent) out.push_back(entry.sequence);
  return out;
}

TEST(TouchInteractionRuntimeEvidence, CountsDecisionsByBehaviourAndKeepsTheLastEight) {
  Evidence evidence;
  // Nine decisions. Two directNavigation and two directObject make 4 direct, there are four
  // classic and there is one suppressed.
  const Behavior behaviours[] = {Behavior::directNavigation, Behavior::directObject, Behavior::classic,
                                 Behavior::suppressed,       Behavior::classic,      Behavior::directObject,
                                 Behavior::classic,          Behavior::classic,      Behavior::directNavigation};
  int i = 0;
  for (const auto behaviour : behaviours) {
    // Every third contact (i = 0, 3, 6) is tagged evaluation, which gives the 3 evaluation
    // contacts expected below. Profile and collection are absent.
    evidence.record(decided(behaviour), i++ % 3 == 0 ? Source::evaluation : Source::verified, std::nullopt, std::nullopt);
  }
  EXPECT_EQ(evidence.contacts, 9);
  EXPECT_EQ(evidence.directContacts, 4);
  EXPECT_EQ(evidence.classicContacts, 4);
  EXPECT_EQ(evidence.suppressedContacts, 1);
  EXPECT_EQ(evidence.evaluationContacts, 3);
  // Sequences run from 1 to 9. With room for eight entries, sequence 1 has been dropped.
  EXPECT_EQ(sequences(evidence), (std::vector<std::int64_t>{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(evidence.recent.back().decision, decided(Behavior::directNavigation));
  EXPECT_TRUE(evidence.sceneRoutes.empty());  // no decision had a surface profile
}

TEST(TouchInteractionRuntimeEvidence, EntriesCarryTheCollectionCheckpoint) {
  Evidence evidence;
  Collection collection = collected();
  collection.hierarchy = Collection::HierarchyShape::make(std::vector<std::string>{"AXTextField", "AXCell"}, {},
                                                          TouchSurfaceHierarchy::Termination::windowReached, false);
  evidence.record(decided(Behavior::directObject), Source::verified, Profile::finderListView, collection);

  // Clearing the caller's shape after the first record leaves the first entry unchanged, which
  // shows that record() copies what it needs from the collection.
  collection.hierarchy->roles.clear();
  collection.hierarchy->subroles.clear();
  collection.hierarchy->listLabelFocused.reset();
  evidence.record(decided(Behavior::classic), Source::none, std::nullopt, collection);
  evidence.record(decided(Behavior::classic), Source::none, std::nullopt, std::nullopt);

  ASSERT_EQ(evidence.recent.size(), 3u);
  const auto& first = evidence.recent[0];
  EXPECT_EQ(first.collectionStep, Collection::Step::completed);
  EXPECT_EQ(first.collectionOutcome, Collection::Outcome::collected);
  // The hit role comes from the first role of the shape, AXTextField here.
  EXPECT_EQ(first.hitRole, Collection::HierarchyShape::Role::textField);
  EXPECT_EQ(first.listLabelFocused, false);
  EXPECT_EQ(first.surfaceProfile, Profile::finderListView);
  EXPECT_EQ(first.ruleSource, Source::verified);

  const auto& emptyShape = evidence.recent[1];
  EXPECT_EQ(emptyShape.collectionStep, Collection::Step::completed);
  // With no roles left there is no hit role, and the reset label focus stays absent.
  EXPECT_EQ(emptyShape.hitRole, std::nullopt);
  EXPECT_EQ(emptyShape.listLabelFocused, std::nullopt);

  // A default Entry with only sequence and decision set equals an entry recorded without profile
  // or collection. Every other field therefore defaults to absent or none.
  Evidence::Entry bare;
  bare.sequence = 3;
  bare.decision = decided(Behavior::classic);
  EXPECT_EQ(evidence.recent[2], bare);
}

TEST(TouchInteractionRuntimeEvidence, SceneRoutesCountEachProfileBySourceInOrderOfFirstSight) {
  Evidence evidence;
  // finderListView sees directObject from the verified, none and evaluation sources plus one
  // classic. previewPDFBody sees one evaluation directNavigation and one suppressed.
  evidence.record(decided(Behavior::directObject), Source::verified, Profile::finderListView, std::nullopt);
  evidence.record(decided(Behavior::directNavigation), Source::evaluation, Profile::previewPDFBody, std::nullopt);
  evidence.record(decided(Behavior::directObject), Source::none, Profile::finderListView, std::nullopt);
  evidence.record(decided(Behavior::directObject), Source::evaluation, Profile::finderListView, std::nullopt);
  evidence.record(decided(Behavior::classic), Source::verified, Profile::finderListView, std::nullopt);
  evidence.record(decided(Behavior::suppressed), Source::verified, Profile::previewPDFBody, std::nullopt);
  // A decision without a profile adds no route.
  evidence.record(decided(Behavior::directObject), Source::none, std::nullopt, std::nullopt);

  using Route = Evidence::SceneRoute;
  // Routes appear in the order their profile was first recorded, with finderListView before
  // previewPDFBody.
  EXPECT_EQ(evidence.sceneRoutes, (std::vector<Route>{
                                      // profile, contacts, direct: verified, evaluation, none; classic, suppressed
                                      {Profile::finderListView, 4, 1, 1, 1, 1, 0},
                                      {Profile::previewPDFBody, 2, 0, 1, 0, 0, 1},
                                  }));
  EXPECT_EQ(evidence.directContacts, 5);  // the unclassified direct contact counts overall
}

TEST(TouchInteractionRuntimeEvidence, FileClickOutputLandsOnTheEntryOfItsSequence) {
  Evidence evidence;
  // Ten records fill sequences 1 to 10. The window keeps 3 to 10, so sequence 9 sits at index 6.
  for (int i = 0; i < 10; ++i) {
    evidence.record(decided(Behavior::directObject), Source::verified, Profile::finderIconView, std::nullopt);
  }
  // A copy that proves the rejected notes below change nothing, counters included.
  const Evidence untouched = evidence;
  // The arguments are the click count, whether the clicks were submitted, and the sequence. Counts
  // 3 and 0 are rejected.
  evidence.noteFileClickOutput(3, true, 9);   // not a click count
  evidence.noteFileClickOutput(0, false, 9);
  evidence.noteFileClickOutput(1, true, 2);   // its entry already left
  evidence.noteFileClickOutput(1, true, 11);  // no such decision yet
  EXPECT_EQ(evidence, untouched);

  // Two submitted clicks land on sequence 9 only.
  evidence.noteFileClickOutput(2, true, 9);
  const auto& entry = evidence.recent[6];
  ASSERT_EQ(entry.sequence, 9);
  EXPECT_EQ(entry.submittedFileClickCount, 2);
  EXPECT_EQ(entry.failedFileClickCount, std::nullopt);

  evidence.noteFileClickOutput(1, false, 9);  // a later result replaces the earlier one
  // Submitted and failed counts exclude each other: recording a failure clears the submitted
  // count.
  EXPECT_EQ(entry.submittedFileClickCount, std::nullopt);
  EXPECT_EQ(entry.failedFileClickCount, 1);
  // No other entry picked up a click result.
  for (const auto& other : evidence.recent) {
    if (other.sequence == 9) continue;
    EXPECT_FALSE(other.submittedFileClickCount || other.failedFileClickCount) << other.sequence;
  }
}

TEST(TouchInteractionRuntimeEvidence, CountersStayAtTheirMaximum) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  Evidence evidence;
  // Preloading the counters at the maximum checks that record() saturates instead of overflowing.
  evidence.contacts = max;
  evidence.directContacts = max;
  evidence.evaluationContacts = max;
  evidence.record(decided(Behavior::directObject), Source::evaluation, std::nullopt, std::nullopt);
  EXPECT_EQ(evidence.contacts, max);
  EXPECT_EQ(evidence.directContacts, max);
  EXPECT_EQ(evidence.evaluationContacts, max);
  // The new entry's sequence also stays at the maximum rather than wrapping to a negative number.
  EXPECT_EQ(evidence.recent.back().sequence, max);
}

TEST(TouchInteractionRuntimeEvidence, JsonUsesFieldNamesAndLeavesOutAbsentFields) {
  Evidence evidence;
  evidence.record(decided(Behavior::directObject), Source::verified, Profile::finderDesktop,
                  collected());
  // One submitted click on sequence 1. submittedFileClickCount is therefore written, while
  // failedFileClickCount, hit role and label focus are left out.
  evidence.noteFileClickOutput(1, true, 1);
  const auto written = nlohmann::json(evidence);
  EXPECT_EQ(written, nlohmann::json::parse(R"({
    "contacts": 1, "directContacts": 1, "classicContacts": 0, "suppressedContacts": 0,
    "evaluationContacts": 0, "externalInputCancellations": 0,
    "recent": [{"sequence": 1, "collectionStep": "completed", "collectionOutcome": "collected",
                "submittedFileClickCount": 1,
                "decision": {"recommended": "directObject", "effective": "directObject",
                             "region": "fileBrowserObject", "reason": "verifiedFileBrowser"},
                "ruleSource": "verified", "surfaceProfile": "finderDesktop"}],
    "sceneRoutes": [{"surfaceProfile": "finderDesktop", "contacts": 1, "verifiedDirectContacts": 1,
                     "evaluationDirectContacts": 0, "unattributedDirectContacts": 0,
                     "classicContacts": 0, "suppressedContacts": 0}]})"));

  // Setting the optional timing and click-decision evidence makes those objects appear. Empty ones
  // write an empty recentSlow array and a zero primaryClicks count.
  evidence.fileTiming = FileInteractionTimingEvidence{};
  evidence.fileClickDecisions = FileClickDecisionEvidence{};
  const auto filled = nlohmann::json(evidence);
  EXPECT_EQ(filled["fileTiming"]["recentSlow"], nlohmann::json::array());
  EXPECT_EQ(filled["fileClickDecisions"]["primaryClicks"], 0);
}

TEST(TouchInteractionDecisionLogBudget, AdmitsTwoLinesPerKindAndSeventyTwoKinds) {
  TouchInteractionDecisionLogBudget budget;
  // The first two takes of a key pass and the third is refused.
  EXPECT_TRUE(budget.take(Profile::previewPDFBody, Source::verified, Behavior::directNavigation));
  EXPECT_TRUE(budget.take(Profile::previewPDFBody, Source::verified, Behavior::directNavigation));
  EXPECT_FALSE(budget.take(Profile::previewPDFBody, Source::verified, Behavior::directNavigation));
  // An absent profile is keyed as unclassified.
  EXPECT_TRUE(budget.take(std::nullopt, Source::none, Behavior::classic));
  EXPECT_EQ(budget.counts, (std::map<std::string, int>{{"previewPDFBody|verified|directNavigation", 2},
                                                      {"unclassified|none|classic", 1}}));

  // Five profiles and none, three sources and four behaviours make exactly 72 kinds, so take()
  // alone never meets a 73rd key: below, one known key is swapped for a foreign one.
  TouchInteractionDecisionLogBudget full;
  const std::optional<Profile> profiles[] = {std::nullopt, Profile::previewPDFBody, Profile::genericScrollArea,
                                             Profile::finderIconView, Profile::finderListView, Profile::finderDesktop};
  const Source sources[] = {Source::none, Source::verified, Source::evaluation};
  const Behavior behaviours[] = {Behavior::classic, Behavior::directNavigation, Behavior::directObject,
                                 Behavior::suppressed};
  // Takes every producible key once, which fills the map to its limit.
  for (const auto& profile : profiles) {
    for (const auto source : sources) {
      for (const auto behaviour : behaviours) EXPECT_TRUE(full.take(profile, source, behaviour));
    }
  }
  EXPECT_EQ(full.counts.size(), 72u);
  EXPECT_TRUE(full.take(Profile::finderDesktop, Source::none, Behavior::suppressed));  // a known key, second line
  EXPECT_FALSE(full.take(Profile::finderDesktop, Source::none, Behavior::suppressed));

  // Swapping a producible key for a foreign one keeps the size at 72 while leaving a producible
  // key unseen.
  full.counts.erase("unclassified|none|classic");
  full.counts.emplace("retired|key|text", 1);  // a 72nd key that no call can produce
  const auto before = full.counts;
  EXPECT_FALSE(full.take(std::nullopt, Source::none, Behavior::classic));  // the 73rd key
  // A refused new key leaves the map untouched rather than adding it with a zero count.
  EXPECT_EQ(full.counts, before);
  // A key already in the map still gets its second line once the limit is reached.
  EXPECT_TRUE(full.take(Profile::previewPDFBody, Source::evaluation, Behavior::classic));
}

}  // namespace
}  // namespace orvelo
