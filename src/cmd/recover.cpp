#include "cmd/handlers.h"

namespace korvane::cmd {

Result<void> RunRecover(const RecoverOptions& /*options*/, Io& /*io*/) {
  return Fail("the recover command is not available yet");
}

}  // namespace korvane::cmd
