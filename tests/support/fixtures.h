#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace korvane::test {

// Paths of the test data: tests/fixtures/NAME and the published vectors.
[[nodiscard]] std::string FixturePath(const std::string& name);
[[nodiscard]] std::string VectorPath(const std::string& name);

// Parses a JSON file; fails the current test when it cannot.
[[nodiscard]] nlohmann::json LoadJson(const std::string& path);

}  // namespace korvane::test
