// Whole-process start-up: `korvane --help` and a usage error beside the
// floors of running anything at all: /bin/true (a small dynamically linked C
// program) and a statically linked C++ hello-world, so that the cost of our
// own start (loading, relocation, static set-up, building the command tree)
// shows against the bare cost of a process. The medians and their ratios
// are printed at the end. scripts/bench_startup.sh measures the same with
// hyperfine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/scoped_env.h"

namespace {

// Wall time of every run of each row, in milliseconds.
std::map<std::string, std::vector<double>>& Samples() {
  static std::map<std::string, std::vector<double>> samples;
  return samples;
}

// Runs the program with this process's environment and its output discarded;
// returns its status.
int RunQuietly(const std::vector<std::string>& argv) {
  static const std::map<std::string, std::string> env = korvane::test::InheritedEnvironment();
  return korvane::test::RunQuietly(argv[0], {argv.begin() + 1, argv.end()}, env).status;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

void Run(benchmark::State& state, const std::string& row, const std::vector<std::string>& argv,
         int expected) {
  std::vector<double>& samples = Samples()[row];
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = RunQuietly(argv);
    samples.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (status != expected) {
      state.SkipWithError("unexpected exit status");
      break;
    }
  }
  state.counters["median_ms"] = Median(samples);
}

const char* const kTrue = "/bin/true";
const char* const kHello = "static hello";
const char* const kHelp = "korvane --help";

void BinTrue(benchmark::State& state) { Run(state, kTrue, {"/bin/true"}, 0); }
void KorvaneHelp(benchmark::State& state) { Run(state, kHelp, {KORVANE_BINARY, "--help"}, 0); }
void KorvaneUsageError(benchmark::State& state) {
  Run(state, "korvane create (usage error)", {KORVANE_BINARY, "create"}, 1);
}

BENCHMARK(BinTrue)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef HELLO_STATIC_BINARY
void HelloStatic(benchmark::State& state) { Run(state, kHello, {HELLO_STATIC_BINARY}, 0); }
BENCHMARK(HelloStatic)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(KorvaneHelp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(KorvaneUsageError)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatio(const char* what, const char* floor, double limit) {
  const auto a = Samples().find(what);
  const auto b = Samples().find(floor);
  if (a == Samples().end() || b == Samples().end()) return;
  const double ratio = Median(a->second) / Median(b->second);
  std::printf("  %-16s / %-14s %5.2f  (target <= %.1f)\n", what, floor, ratio, limit);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nMedian wall time per run:\n");
  for (const auto& [row, samples] : Samples()) {
    std::printf("  %-30s %7.3f ms  (%zu runs)\n", row.c_str(), Median(samples), samples.size());
  }
  std::printf("Ratios of the medians:\n");
  PrintRatio(kHelp, kHello, 1.5);
  PrintRatio(kHelp, kTrue, 2.0);
  return 0;
}
