/*
 * Renders a send result as its log text, with any failure status in decimal.
 */
#include "activation/ActivationSendResult.h"

namespace orvelo {

std::string ActivationSendResult::text() const {
  if (!failure_) return "submitted";
  return "failed(status: " + std::to_string(*failure_) + ")";
}

}  // namespace orvelo
