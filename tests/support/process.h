#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::test {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

struct ProcessOptions {
  // Written to the child's standard input, which is then closed.
  std::string input;
  // The child's whole environment (nothing is inherited).
  std::map<std::string, std::string> env;
  // Working directory; empty keeps the current one.
  std::string cwd;
};

// Runs `program` with `args`, feeding `input` and collecting both output streams.
[[nodiscard]] ProcessResult RunProcess(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const ProcessOptions& options);

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the built korvane binary with HOME set to `home` (APPDATA unset), PATH
// kept, and `extra_env` added.
[[nodiscard]] ProcessResult RunKorvane(const std::vector<std::string>& args,
                                       const std::string& home, const std::string& input = "",
                                       const std::map<std::string, std::string>& extra_env = {});

// Reads a whole file; fails the current test when it cannot.
[[nodiscard]] std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace korvane::test
