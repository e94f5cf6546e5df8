#include "support/wallet_home.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace korvane::test {

WalletHome::WalletHome()
    : env_({{"HOME", dir_.path()}, {"APPDATA", std::nullopt}, {"USERPROFILE", std::nullopt}}) {}

WalletHome::~WalletHome() = default;

std::string WalletHome::WalletDir() const { return path() + "/.config/korvane/wallets"; }

std::string WalletHome::WalletFile(const std::string& name) const {
  return WalletDir() + "/" + name + ".json";
}

std::vector<std::string> WalletHome::Files() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(WalletDir(), ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ProcessResult WalletHome::Run(const std::vector<std::string>& args,
                              const std::string& input) const {
  return RunKorvane(args, path(), input);
}

nlohmann::json OpenSealedFields(const std::string& wallet_file, const std::string& password) {
  ProcessOptions options;
  if (const char* p = std::getenv("PATH")) options.env["PATH"] = p;
  const ProcessResult r =
      RunProcess("/usr/bin/env",
                 {"node", std::string(KORVANE_NODE_DIR) + "/open_sealed_test_helper.mjs",
                  wallet_file, password},
                 options);
  if (r.status != 0) {
    ADD_FAILURE() << "cannot open " << wallet_file << ": " << r.err;
    return nlohmann::json::object();
  }
  return nlohmann::json::parse(r.out);
}

bool ErrorMentionedTwice(const std::string& err, const std::string& message) {
  const std::string line = "Error: " + message + "\n";
  const size_t first = err.find(line);
  return first == 0 && err.find(line, first + line.size()) != std::string::npos &&
         err.ends_with(line);
}

}  // namespace korvane::test
