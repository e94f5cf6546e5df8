#include <windows.h>

#include "platform/process.h"

namespace korvane::platform {

// Nothing is done yet. Windows writes a crash dump only where Windows Error
// Reporting has been configured for local dumps, which is the machine
// owner's choice. Processes of the same user can still open this one and
// read its memory; a process security descriptor that denies PROCESS_VM_READ
// to everyone but the system would narrow that, and is left for later.
void KeepMemoryPrivate() {}

// There is no SIGPIPE: a write to a closed pipe already fails as an error.
void ReportBrokenPipesAsErrors() {}

}  // namespace korvane::platform
