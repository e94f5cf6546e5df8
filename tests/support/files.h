#pragma once

#include <string>

namespace korvane::test {

// Reads a whole file; fails the current test when it cannot.
[[nodiscard]] std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace korvane::test
