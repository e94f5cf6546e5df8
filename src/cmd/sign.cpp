#include "cmd/handlers.h"

namespace korvane::cmd {

Result<void> RunSign(const SignOptions& /*options*/, Io& /*io*/) {
  return Fail("the sign command is not available yet");
}

}  // namespace korvane::cmd
