#include "cmd/handlers.h"

namespace korvane::cmd {

Result<void> RunExport(const ExportOptions& /*options*/, Io& /*io*/) {
  return Fail("the export command is not available yet");
}

}  // namespace korvane::cmd
