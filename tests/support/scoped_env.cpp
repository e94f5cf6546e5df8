#include "support/scoped_env.h"

#include <cstdlib>

extern char** environ;

namespace korvane::test {
namespace {

void Put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(const Values& values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    Put(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) Put(name, value);
}

NetworkEnvironment::NetworkEnvironment(const std::map<std::string, std::string>& values)
    : env_(With(values)) {}

ScopedEnv::Values NetworkEnvironment::With(const std::map<std::string, std::string>& values) {
  ScopedEnv::Values all;
  for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                           "no_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    all[name] = std::nullopt;
  }
  for (const auto& [name, value] : values) all[name] = value;
  return all;
}

std::map<std::string, std::string> InheritedEnvironment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const size_t equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return env;
}

}  // namespace korvane::test
