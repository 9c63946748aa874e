#include "diagnostics/SupportDiagnosticPackage.h"

namespace orvelo {

std::string SupportDiagnosticPackage::renderText() const { return {}; }

}  // namespace orvelo
