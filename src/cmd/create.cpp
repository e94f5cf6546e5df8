#include "cmd/handlers.h"

namespace korvane::cmd {

Result<void> RunCreate(const CreateOptions& /*options*/, Io& /*io*/) {
  return Fail("the create command is not available yet");
}

}  // namespace korvane::cmd
