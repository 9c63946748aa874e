#pragma once
// Decides which catalog parser plans apply to one touch controller and in which order they are
// tried. A pure function of the candidates, the controller's fingerprint and the table of
// installed parser versions: no state, no files, any thread.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"

namespace orvelo {

struct CompatibilityResolver {
  // Parser identifier -> installed version.
  using InstalledParsers = std::map<std::string, std::int64_t, std::less<>>;

  // How well a plan is backed; a lower rank sorts first.
  enum class Evidence {
    externalReference,  // rank 2
    reviewedProtocol,   // rank 1
    verifiedHardware,   // rank 0
  };

  enum class Rejection {
    identityMismatch,    // vendor or product ID differs from the controller's
    descriptorMismatch,  // the plan names a descriptor the controller does not have
    interfaceMismatch,   // the plan names an interface the controller is not on
    parserUnavailable,   // the parser is not installed at the version the plan needs
    invalidCandidate,    // the plan itself is malformed
  };

  // One plan offered for a controller.
  struct Candidate {
    std::string id;                 // not empty
    std::int64_t revision = 0;      // at least 1
    std::int64_t vendorID = 0;      // 0...0xFFFF
    std::int64_t productID = 0;     // 0...0xFFFF
    std::optional<std::string> descriptorHash;    // 64 hex digits, either case; absent: any descriptor
    std::optional<std::int64_t> interfaceNumber;  // 0...255; absent: any interface
    std::string parserID;
    std::int64_t minimumParserVersion = 0;  // at least 1
    Evidence evidence = Evidence::externalReference;
    bool permitsModeWrite = false;  // carried unchanged; not consulted here
    friend bool operator==(const Candidate&, const Candidate&) = default;
  };

  struct Evaluation {
    Candidate candidate;
    std::optional<Rejection> rejection;  // absent: accepted
    friend bool operator==(const Evaluation&, const Evaluation&) = default;
  };

  // The controller at hand. Not validated; only compared against.
  struct Fingerprint {
    std::int64_t vendorID = 0;
    std::int64_t productID = 0;
    std::optional<std::string> descriptorHash;    // SHA-256 of the report descriptor, hex, either case
    std::optional<std::int64_t> interfaceNumber;  // USB interface of the HID attachment
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
  };

  // The first failing check decides: validity, identity, descriptor, interface, parser.
  static Evaluation evaluate(const Candidate& candidate, const Fingerprint& fingerprint,
                             const InstalledParsers& installedParsers);

  // Every candidate's evaluation, accepted before rejected; within each group by evidence rank,
  // then ascending id (Unicode order of the canonically composed texts), then higher revision;
  // ties keep their input order.
  static std::vector<Evaluation> resolve(std::span<const Candidate> candidates, const Fingerprint& fingerprint,
                                         const InstalledParsers& installedParsers);

  static int rank(Evidence evidence);
};

template <>
struct EnumText<CompatibilityResolver::Evidence> {
  using E = CompatibilityResolver::Evidence;
  static constexpr std::array<std::pair<E, std::string_view>, 3> entries{{
      {E::externalReference, "externalReference"},
      {E::reviewedProtocol, "reviewedProtocol"},
      {E::verifiedHardware, "verifiedHardware"},
  }};
};

template <>
struct EnumText<CompatibilityResolver::Rejection> {
  using E = CompatibilityResolver::Rejection;
  static constexpr std::array<std::pair<E, std::string_view>, 5> entries{{
      {E::identityMismatch, "identityMismatch"},
      {E::descriptorMismatch, "descriptorMismatch"},
      {E::interfaceMismatch, "interfaceMismatch"},
      {E::parserUnavailable, "parserUnavailable"},
      {E::invalidCandidate, "invalidCandidate"},
  }};
};

}  // namespace orvelo
