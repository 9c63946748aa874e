// Input observation snapshots travel as JSON in support reports and may be read back; the strict
// decoder must survive any bytes. A snapshot that decodes must encode to JSON that decodes to an
// equal snapshot, and its texts must be computable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "foundation/JsonCoding.h"
#include "observation/InputObservationSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo;
  const auto decoded = json::decodeDocument<InputObservationSnapshot>(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;
  (void)decoded->summary();
  if (decoded->observedFrameOrigins) (void)decoded->observedFrameOrigins->summary();
  const json::Json encoded(*decoded);
  const auto again = json::decode<InputObservationSnapshot>(encoded);
  if (!again || !(*again == *decoded)) std::abort();
  return 0;
}
