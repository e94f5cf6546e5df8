// Wallet store costs. Save and load are dominated by the key derivation (one
// per sealed field), so they are reported as a ratio to the derivation alone;
// reading summaries is reported in wallet files per second over a directory
// of 10,000 wallets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "eth/secp256k1.h"
#include "platform/clock.h"
#include "primitives/pbkdf2.h"
#include "storage/storage.h"
#include "storage/wallet_file.h"

namespace {

using namespace korvane;
using Clock = std::chrono::steady_clock;

constexpr int kWallets = 10000;
double g_derivation_seconds = 0;

// A private directory for the whole run, removed at exit; the wallet
// directory is made inside it by the first save.
struct BenchDir {
  BenchDir() {
    char pattern[] = "/tmp/korvane-bench-XXXXXX";
    path = mkdtemp(pattern);
    wallets = path + "/wallets";
  }
  ~BenchDir() { std::filesystem::remove_all(path); }
  std::string path;
  std::string wallets;
};

const BenchDir* g_dir = nullptr;

const std::string& WalletDir() { return g_dir->wallets; }

wallet::Wallet MakeWallet(const std::string& name, bool hd, uint8_t seed = 7) {
  std::array<uint8_t, 32> secret{};
  secret.fill(seed);
  auto key = eth::KeyPairFromSecret(secret);
  wallet::Wallet w;
  w.Name = name;
  w.Address = eth::AddressOf(key->public_key);
  w.PrivateKey = std::move(*key);
  w.CreatedAt = platform::Now();
  if (hd) {
    w.IsHD = true;
    w.Mnemonic = platform::Secret(
        "legal winner thank year wave sausage worth useful legal winner thank yellow");
    w.Path = "m/44'/60'/0'/0/0";
  }
  return w;
}

// This thread's CPU time: on a shared machine wall time also counts the
// other processes' turns, so each figure is given both ways.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double g_derivation_cpu_seconds = 0;

double MeasureDerivation() {
  const std::array<uint8_t, 32> salt{1, 2, 3};
  std::array<uint8_t, 32> out{};
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    const double cpu = CpuSeconds();
    primitives::Pbkdf2HmacSha256("password", salt, 100000, out);
    benchmark::DoNotOptimize(out);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    const double cpu_used = CpuSeconds() - cpu;
    if (g_derivation_cpu_seconds == 0 || cpu_used < g_derivation_cpu_seconds) {
      g_derivation_cpu_seconds = cpu_used;
    }
  }
  return best;
}

void BM_Derivation(benchmark::State& state) {
  const std::array<uint8_t, 32> salt{1, 2, 3};
  std::array<uint8_t, 32> out{};
  for (auto _ : state) {
    primitives::Pbkdf2HmacSha256("password", salt, 100000, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Derivation)->Unit(benchmark::kMillisecond);

// Reports time per call over `derivations` times the derivation alone.
struct Start {
  Clock::time_point wall = Clock::now();
  double cpu = CpuSeconds();
};

void SetRatio(benchmark::State& state, const Start& start, int derivations) {
  const double n = static_cast<double>(state.iterations());
  const double wall = std::chrono::duration<double>(Clock::now() - start.wall).count() / n;
  const double cpu = (CpuSeconds() - start.cpu) / n;
  state.counters["ratio_wall"] = wall / (derivations * g_derivation_seconds);
  state.counters["ratio_cpu"] = cpu / (derivations * g_derivation_cpu_seconds);
}

void SetFileRate(benchmark::State& state, const Start& start, int64_t files) {
  state.counters["files_per_s_wall"] =
      static_cast<double>(files) / std::chrono::duration<double>(Clock::now() - start.wall).count();
  state.counters["files_per_s_cpu"] = static_cast<double>(files) / (CpuSeconds() - start.cpu);
}

void BM_SaveWallet(benchmark::State& state) {
  const bool hd = state.range(0) != 0;
  const auto w = MakeWallet(hd ? "save-hd" : "save-simple", hd);
  const Start start;
  for (auto _ : state) {
    if (!storage::SaveWallet(WalletDir(), w, "password")) state.SkipWithError("save failed");
  }
  SetRatio(state, start, hd ? 2 : 1);
}
BENCHMARK(BM_SaveWallet)->ArgName("hd")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadWallet(benchmark::State& state) {
  const bool hd = state.range(0) != 0;
  const auto w = MakeWallet(hd ? "load-hd" : "load-simple", hd);
  if (!storage::SaveWallet(WalletDir(), w, "password")) state.SkipWithError("save failed");
  const Start start;
  for (auto _ : state) {
    auto loaded = storage::LoadWallet(WalletDir(), w.Name, "password");
    if (!loaded) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  SetRatio(state, start, hd ? 2 : 1);
}
BENCHMARK(BM_LoadWallet)->ArgName("hd")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Fills the wallet directory with 10,000 wallet files (written directly: the
// sealed fields only need the right shape), the last one in listing order
// holding the address searched for.
const std::string& ManyWallets() {
  static const std::string target = [] {
    const std::string& dir = WalletDir();
    std::filesystem::create_directories(dir);
    const auto w = MakeWallet("x", true);
    const std::string sealed(168, 'A');
    for (int i = 0; i < kWallets; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "many-%05d", i);
      const bool last = i == kWallets - 1;
      std::string body =
          std::string("{\n  \"name\": \"") + name + "\",\n  \"address\": \"" +
          (last ? "0x9858EfFD232B4033E47d90003D41EC34EcaEda94"
                : "0x00000000000000000000000000000000000000" + std::to_string(10 + i % 90)) +
          "\",\n  \"encrypted_key\": \"" + sealed + "\",\n  \"mnemonic\": \"" + sealed + sealed +
          "\",\n  \"is_hd\": true,\n  \"path\": \"" + w.Path +
          "\",\n  \"created_at\": \"2024-05-17T09:03:07.123456789+02:00\"\n}";
      FILE* f = std::fopen((dir + "/" + name + ".json").c_str(), "wb");
      std::fwrite(body.data(), 1, body.size(), f);
      std::fclose(f);
    }
    return std::string("0x9858effd232b4033e47d90003d41ec34ecaeda94");
  }();
  return target;
}

// The reader alone on a mnemonic wallet's bytes, without the file system.
void BM_ParseWallet(benchmark::State& state) {
  const std::string sealed(168, 'A');
  const std::string body =
      "{\n  \"name\": \"many-00001\",\n  \"address\": "
      "\"0x9858EfFD232B4033E47d90003D41EC34EcaEda94\",\n  \"encrypted_key\": \"" +
      sealed + "\",\n  \"mnemonic\": \"" + sealed + sealed +
      "\",\n  \"is_hd\": true,\n  \"path\": \"m/44'/60'/0'/0/0\",\n  \"created_at\": "
      "\"2024-05-17T09:03:07.123456789+02:00\"\n}";
  for (auto _ : state) {
    auto w = storage::ParseWallet(body);
    benchmark::DoNotOptimize(w);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseWallet);

void BM_LoadWalletMetaAll(benchmark::State& state) {
  ManyWallets();
  int64_t files = 0;
  const Start start;
  for (auto _ : state) {
    auto names = storage::ListWallets(WalletDir());
    for (const auto& name : *names) {
      if (!name.starts_with("many-")) continue;
      auto meta = storage::LoadWalletMeta(WalletDir(), name);
      if (!meta) state.SkipWithError("load failed");
      benchmark::DoNotOptimize(meta);
      ++files;
    }
  }
  SetFileRate(state, start, files);
}
BENCHMARK(BM_LoadWalletMetaAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// The listing as `list` makes it: the directory opened once, each file read
// relative to it into one buffer.
void BM_ListWalletMetas(benchmark::State& state) {
  ManyWallets();
  int64_t files = 0;
  const Start start;
  for (auto _ : state) {
    auto listed = storage::ListWalletMetas(
        WalletDir(), [](size_t) {},
        [&](const std::string&, const Result<wallet::WalletMeta>& meta) {
          if (!meta) state.SkipWithError("load failed");
          benchmark::DoNotOptimize(meta);
          ++files;
        });
    if (!listed) state.SkipWithError("listing failed");
  }
  SetFileRate(state, start, files);
}
BENCHMARK(BM_ListWalletMetas)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the standard library's directory iteration and streams, the
// alternative the hand-written listing has to beat.
void BM_ListWithStandardLibrary(benchmark::State& state) {
  ManyWallets();
  const std::string& dir = WalletDir();
  int64_t files = 0;
  const Start start;
  for (auto _ : state) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".json" && !entry.is_directory())
        paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      auto stored = storage::ParseWalletPublicFields(bytes);
      if (!stored) state.SkipWithError("parse failed");
      benchmark::DoNotOptimize(stored);
      ++files;
    }
  }
  SetFileRate(state, start, files);
}
BENCHMARK(BM_ListWithStandardLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindWalletByAddressLast(benchmark::State& state) {
  const std::string& target = ManyWallets();
  int64_t files = 0;
  const Start start;
  for (auto _ : state) {
    auto found = storage::FindWalletByAddress(WalletDir(), target);
    if (!found || *found != "many-09999") state.SkipWithError("not found");
    files += kWallets;
  }
  SetFileRate(state, start, files);
}
BENCHMARK(BM_FindWalletByAddressLast)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const BenchDir dir;
  g_dir = &dir;
  g_derivation_seconds = MeasureDerivation();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
