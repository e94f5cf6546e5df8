// Our scrypt, which wipes its working memory, against libsodium's, which
// does not, with the parameters of the strongest real keystores: n=2^18 with
// r=8, p=1 (256 MiB) and with r=1, p=8 (32 MiB, eight lanes). The two run
// alternately in one loop, so that load from other processes hits both
// alike; the medians and their ratio are printed at the end, with what the
// wipe of a 256 MiB table costs on its own.
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/working_memory.h"
#include "primitives/scrypt.h"

namespace {

struct Times {
  double wall_ms = 0;
  double cpu_ms = 0;
};

Times Now() {
  timespec wall{};
  timespec cpu{};
  clock_gettime(CLOCK_MONOTONIC, &wall);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  return {static_cast<double>(wall.tv_sec) * 1e3 + static_cast<double>(wall.tv_nsec) / 1e6,
          static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6};
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Samples per row, in milliseconds: wall time and the process's CPU time
// (the steadier of the two on a shared machine).
struct Samples {
  std::vector<double> wall;
  std::vector<double> cpu;
  void Add(Times from, Times to) {
    wall.push_back(to.wall_ms - from.wall_ms);
    cpu.push_back(to.cpu_ms - from.cpu_ms);
  }
};
std::map<std::string, Samples>& Rows() {
  static std::map<std::string, Samples> rows;
  return rows;
}

constexpr std::string_view kPassword = "correct horse battery staple";
constexpr std::array<uint8_t, 32> kSalt{1, 2, 3, 4, 5, 6, 7, 8};

std::string RowName(const char* who, uint32_t r, uint32_t p) {
  return std::string(who) + " n=2^18 r=" + std::to_string(r) + " p=" + std::to_string(p);
}

void BM_ScryptOursAndLibsodium(benchmark::State& state) {
  if (sodium_init() < 0) std::abort();
  const uint64_t n = uint64_t{1} << 18;
  const auto r = static_cast<uint32_t>(state.range(0));
  const auto p = static_cast<uint32_t>(state.range(1));
  const auto password = reinterpret_cast<const uint8_t*>(kPassword.data());
  Samples& ours = Rows()[RowName("ours", r, p)];
  Samples& theirs = Rows()[RowName("libsodium", r, p)];
  bool first = true;
  for (auto _ : state) {
    std::array<uint8_t, 32> a{};
    std::array<uint8_t, 32> b{};
    // Which goes first alternates as well.
    for (int turn = 0; turn < 2; ++turn) {
      const Times start = Now();
      if ((turn == 0) == first) {
        if (!korvane::primitives::Scrypt({password, kPassword.size()}, kSalt, n, r, p, a)) {
          std::abort();
        }
        ours.Add(start, Now());
      } else {
        if (crypto_pwhash_scryptsalsa208sha256_ll(password, kPassword.size(), kSalt.data(),
                                                  kSalt.size(), n, r, p, b.data(), b.size()) != 0) {
          std::abort();
        }
        theirs.Add(start, Now());
      }
    }
    first = !first;
    if (a != b) state.SkipWithError("the two derived different keys");
  }
  state.counters["ratio_cpu"] = Median(ours.cpu) / Median(theirs.cpu);
  state.counters["ratio_wall"] = Median(ours.wall) / Median(theirs.wall);
}
BENCHMARK(BM_ScryptOursAndLibsodium)
    ->ArgNames({"r", "p"})
    ->Args({8, 1})
    ->Args({1, 8})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The wipe alone: 256 MiB of working memory, written first so that every
// page is present and dirty, as scrypt leaves its table.
void BM_Wipe256MiB(benchmark::State& state) {
  constexpr size_t kSize = size_t{256} << 20;
  Samples& wipe = Rows()["wipe of 256 MiB"];
  korvane::platform::WorkingMemory memory(kSize);
  if (memory.data() == nullptr) {
    state.SkipWithError("no memory");
    return;
  }
  for (auto _ : state) {
    std::memset(memory.data(), 0xa5, kSize);
    const Times start = Now();
    sodium_memzero(memory.data(), kSize);
    const Times end = Now();
    wipe.Add(start, end);
    state.SetIterationTime((end.wall_ms - start.wall_ms) / 1e3);
  }
}
BENCHMARK(BM_Wipe256MiB)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintSummary() {
  std::printf("\nMedians per run, ms: cpu (wall)\n");
  for (const auto& [name, samples] : Rows()) {
    std::printf("  %-28s %8.1f (%8.1f)  %zu runs\n", name.c_str(), Median(samples.cpu),
                Median(samples.wall), samples.cpu.size());
  }
  const auto median = [](const std::string& name, bool cpu) {
    const auto it = Rows().find(name);
    if (it == Rows().end()) return 0.0;
    return Median(cpu ? it->second.cpu : it->second.wall);
  };
  for (const auto& [r, p] : {std::pair{8u, 1u}, std::pair{1u, 8u}}) {
    const double ours_cpu = median(RowName("ours", r, p), true);
    const double theirs_cpu = median(RowName("libsodium", r, p), true);
    if (ours_cpu <= 0 || theirs_cpu <= 0) continue;
    std::printf("  ours / libsodium at r=%u p=%u: %.3f cpu (%.3f wall)  target <= 1.05\n", r, p,
                ours_cpu / theirs_cpu,
                median(RowName("ours", r, p), false) / median(RowName("libsodium", r, p), false));
  }
  const double wipe = median("wipe of 256 MiB", true);
  const double kdf = median(RowName("ours", 8, 1), true);
  if (wipe > 0 && kdf > 0) {
    std::printf("  wiping 256 MiB: %.1f ms cpu (%.1f wall), %.1f%% of ours at n=2^18 r=8 p=1\n",
                wipe, median("wipe of 256 MiB", false), 100 * wipe / kdf);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
