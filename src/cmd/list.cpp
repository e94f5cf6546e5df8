#include "cmd/handlers.h"

namespace korvane::cmd {

Result<void> RunList(const ListOptions& /*options*/, Io& /*io*/) {
  return Fail("the list command is not available yet");
}

}  // namespace korvane::cmd
