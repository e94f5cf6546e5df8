#pragma once

#include <chrono>
#include <functional>

namespace korvane::test {

// How long a test waits for what another process does in its own time (a
// node mining a transaction): generous, so that a loaded machine does not
// fail a test that a quiet one passes.
inline constexpr std::chrono::seconds kEventLimit{30};

// Asks `done` again, with a short pause between, until it holds or `limit`
// has passed; whether it held.
[[nodiscard]] bool PollUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds limit = kEventLimit);

}  // namespace korvane::test
