#include "cmd/handlers.h"

namespace korvane::cmd {

Result<void> RunDelete(const DeleteOptions& /*options*/, Io& /*io*/) {
  return Fail("the delete command is not available yet");
}

}  // namespace korvane::cmd
