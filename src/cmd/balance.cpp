#include "cmd/handlers.h"

namespace korvane::cmd {

Result<void> RunBalance(const BalanceOptions& /*options*/, Io& /*io*/) {
  return Fail("the balance command is not available yet");
}

}  // namespace korvane::cmd
