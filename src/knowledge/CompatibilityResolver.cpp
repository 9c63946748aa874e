/*
 * Checks each candidate plan against a controller's fingerprint and the installed parser versions,
 * then orders all evaluations so that accepted plans come first. evaluate() runs its checks in a
 * fixed order and reports only the first failure. resolve() evaluates every candidate, attaches a
 * composed form of its id as the sort key, and stable-sorts them. Nothing is dropped: rejected
 * candidates stay in the result with their reason.
 */
#include "knowledge/CompatibilityResolver.h"

#include <algorithm>

#include "routing/UnicodeText.h"
#include "foundation/AsciiText.h"

namespace orvelo {
namespace {

// Length alone is not enough: 64 characters that include a 'g' fail, while upper and lower case
// hex both pass.
bool isDescriptorHash(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), ascii::isHexDigit);
}

bool isValid(const CompatibilityResolver::Candidate& candidate) {
  // A revision or minimum parser version below 1, including the default 0, makes the candidate
  // invalid.
  if (candidate.id.empty() || candidate.revision < 1 || candidate.minimumParserVersion < 1) return false;
  if (candidate.vendorID < 0 || candidate.vendorID > 0xFFFF) return false;
  if (candidate.productID < 0 || candidate.productID > 0xFFFF) return false;
  if (candidate.descriptorHash && !isDescriptorHash(*candidate.descriptorHash)) return false;
  // Only a present interface number is range-checked, since an absent one means any interface.
  if (candidate.interfaceNumber && (*candidate.interfaceNumber < 0 || *candidate.interfaceNumber > 255)) return false;
  return true;
}

}  // namespace

// Maps evidence to its sort rank; the fallback of 2 ranks any value outside the enumerators
// together with externalReference.
int CompatibilityResolver::rank(Evidence evidence) {
  switch (evidence) {
    case Evidence::verifiedHardware:
      return 0;
    case Evidence::reviewedProtocol:
      return 1;
    case Evidence::externalReference:
      return 2;
  }
  return 2;
}

CompatibilityResolver::Evaluation CompatibilityResolver::evaluate(const Candidate& candidate,
                                                                  const Fingerprint& fingerprint,
                                                                  const InstalledParsers& installedParsers) {
  const auto rejected = [&](Rejection rejection) { return Evaluation{candidate, rejection}; };
  if (!isValid(candidate)) return rejected(Rejection::invalidCandidate);
  // Identity is compared before the descriptor, so a plan for another device reports
  // identityMismatch even if its hash differs as well.
  if (candidate.vendorID != fingerprint.vendorID || candidate.productID != fingerprint.productID) {
    return rejected(Rejection::identityMismatch);
  }
  // A plan without a hash matches any controller, while a plan with one rejects a controller that
  // has no known hash. Case is ignored, so "AB..." equals "ab...".
  if (candidate.descriptorHash) {
    if (!fingerprint.descriptorHash ||
        ascii::lowercased(*candidate.descriptorHash) != ascii::lowercased(*fingerprint.descriptorHash)) {
      return rejected(Rejection::descriptorMismatch);
    }
  }
  // This compares optionals, so a fingerprint without an interface number fails any plan that
  // names one.
  if (candidate.interfaceNumber && fingerprint.interfaceNumber != candidate.interfaceNumber) {
    return rejected(Rejection::interfaceMismatch);
  }
  const auto parser = installedParsers.find(candidate.parserID);
  // The installed version must be at least the minimum: installed 3 with minimum 3 passes,
  // installed 2 fails, and a parser absent from the table fails too.
  if (parser == installedParsers.end() || parser->second < candidate.minimumParserVersion) {
    return rejected(Rejection::parserUnavailable);
  }
  return Evaluation{candidate, std::nullopt};
}

std::vector<CompatibilityResolver::Evaluation> CompatibilityResolver::resolve(
    std::span<const Candidate> candidates, const Fingerprint& fingerprint, const InstalledParsers& installedParsers) {
  struct Entry {
    Evaluation evaluation;
    std::string orderKey;  // canonically composed id: equivalent spellings compare equal
  };
  std::vector<Entry> entries;
  entries.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    // The key is the id in Unicode composed form, so ids that differ only in decomposition sort as
    // equal and are then ordered by revision.
    entries.push_back(Entry{evaluate(candidate, fingerprint, installedParsers), unicode_text::composed(candidate.id)});
  }
  // UTF-8 byte order is code point order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    const bool acceptedA = !a.evaluation.rejection;
    const bool acceptedB = !b.evaluation.rejection;
    // Returns true when only `a` is accepted, which puts every accepted evaluation ahead of every
    // rejected one.
    if (acceptedA != acceptedB) return acceptedA;
    const int rankA = rank(a.evaluation.candidate.evidence);
    const int rankB = rank(b.evaluation.candidate.evidence);
    if (rankA != rankB) return rankA < rankB;
    if (a.orderKey != b.orderKey) return a.orderKey < b.orderKey;
    // For equal keys the higher revision comes first, e.g. revision 3 before revision 2; a full
    // tie returns false, and stable_sort keeps the input order.
    return a.evaluation.candidate.revision > b.evaluation.candidate.revision;
  });
  std::vector<Evaluation> out;
  out.reserve(entries.size());
  for (auto& entry : entries) out.push_back(std::move(entry.evaluation));
  return out;
}

}  // namespace orvelo
