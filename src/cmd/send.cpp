#include "cmd/handlers.h"

namespace korvane::cmd {

Result<void> RunSend(const SendOptions& /*options*/, Io& /*io*/) {
  return Fail("the send command is not available yet");
}

}  // namespace korvane::cmd
