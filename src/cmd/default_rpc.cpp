#include "cmd/handlers.h"

namespace korvane::cmd {

std::string DefaultRpcUrl() { return "https://" KORVANE_DEFAULT_RPC_HOST "/v3/default"; }

}  // namespace korvane::cmd
