#include "support/scoped_env.h"

#include <cstdlib>

#ifdef _WIN32
#include "platform/windows_text.h"
#else
extern char** environ;
#endif

namespace korvane::test {
namespace {

// On Windows the program reads the wide environment, where an empty value
// unsets a variable.
std::optional<std::string> Get(const std::string& name) {
#ifdef _WIN32
  const wchar_t* value = _wgetenv(platform::Utf8ToWide(name).c_str());
  return value ? std::optional<std::string>(platform::WideToUtf8(value)) : std::nullopt;
#else
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

void Put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  _wputenv_s(platform::Utf8ToWide(name).c_str(), platform::Utf8ToWide(value.value_or("")).c_str());
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(const Values& values) {
  for (const auto& [name, value] : values) {
    saved_[name] = Get(name);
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

#ifndef _WIN32
std::map<std::string, std::string> InheritedEnvironment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const size_t equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return env;
}
#endif

}  // namespace korvane::test
