#include "cmd/handlers.h"

namespace korvane::cmd {

Result<void> RunImport(const ImportOptions& /*options*/, Io& /*io*/) {
  return Fail("the import command is not available yet");
}

}  // namespace korvane::cmd
