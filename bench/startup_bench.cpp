// Whole-process start-up: `korvane --help` and a usage error beside /bin/true,
// so that the cost of our own start (dynamic loading, static set-up, building
// the command tree) shows against the bare cost of running a program.
// scripts/bench_startup.sh measures the same with hyperfine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs the program with its output sent to /dev/null and returns its status.
int RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Run(benchmark::State& state, const std::vector<std::string>& argv, int expected) {
  for (auto _ : state) {
    if (RunQuietly(argv) != expected) {
      state.SkipWithError("unexpected exit status");
      break;
    }
  }
}

void BinTrue(benchmark::State& state) { Run(state, {"/bin/true"}, 0); }
void KorvaneHelp(benchmark::State& state) { Run(state, {KORVANE_BINARY, "--help"}, 0); }
void KorvaneUsageError(benchmark::State& state) { Run(state, {KORVANE_BINARY, "create"}, 1); }

BENCHMARK(BinTrue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KorvaneHelp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KorvaneUsageError)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
