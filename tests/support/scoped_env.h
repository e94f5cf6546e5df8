#pragma once

#include <map>
#include <optional>
#include <string>

namespace korvane::test {

// Environment variables of this process set (or, for nullopt, unset) for the
// life of the object; each is put back as it was when the object goes away.
class ScopedEnv {
 public:
  using Values = std::map<std::string, std::optional<std::string>>;
  explicit ScopedEnv(const Values& values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Values saved_;
};

// The variables that decide how the program reaches a node (the proxy
// variables and the TLS trust variables) as `values` gives them, every other
// one of them unset, for the life of the object.
class NetworkEnvironment {
 public:
  explicit NetworkEnvironment(const std::map<std::string, std::string>& values);

 private:
  static ScopedEnv::Values With(const std::map<std::string, std::string>& values);
  ScopedEnv env_;
};

#ifndef _WIN32
// The whole environment of this process, as a child's environment.
[[nodiscard]] std::map<std::string, std::string> InheritedEnvironment();
#endif

}  // namespace korvane::test
