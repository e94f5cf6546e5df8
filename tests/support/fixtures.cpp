#include "support/fixtures.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace korvane::test {

std::string FixturePath(const std::string& name) {
  return std::string(KORVANE_FIXTURES) + "/" + name;
}

std::string VectorPath(const std::string& name) {
  return std::string(KORVANE_VECTORS) + "/" + name;
}

nlohmann::json LoadJson(const std::string& path) {
  const std::string text = ReadFile(path);
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) ADD_FAILURE() << "not JSON: " << path;
  return json;
}

}  // namespace korvane::test
