// Whole-command wall times of the wallet commands, each to be read beside
// what the command cannot avoid: the start-up of the program (`--help`) and
// its key derivations (PBKDF2-HMAC-SHA256 with 100000 iterations per sealed
// field, PBKDF2-HMAC-SHA512 with 2048 iterations per mnemonic).
//
//   create         start-up + 1 x SHA256-100000 (seal the key)
//   create --hd    start-up + 1 x SHA512-2048 + 2 x SHA256-100000
//   export (HD)    start-up + 2 x SHA256-100000 (open key and mnemonic)
//   sign (simple)  start-up + 1 x SHA256-100000
//   list           start-up only, with 0 and with 1000 wallets
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "primitives/pbkdf2.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

// A fresh HOME under the temporary directory, removed at the end.
struct BenchHome {
  std::string wallet_dir() const { return dir.path() + "/.config/korvane/wallets"; }
  const std::string& path() const { return dir.path(); }
  korvane::test::TempDir dir;
};

// CPU time (user + system) of the last child, in milliseconds: on a shared
// machine the wall time of a short process is mostly waiting for a core.
double last_child_cpu_ms = 0;

// Runs the program with HOME set, output discarded; returns the exit status.
int Run(const std::string& home, const std::vector<std::string>& args) {
  const korvane::test::QuietRun run =
      korvane::test::RunQuietly(KORVANE_BINARY, args, {{"HOME", home}});
  last_child_cpu_ms = run.cpu_ms;
  return run.status;
}

void Check(benchmark::State& state, int status) {
  if (status != 0) state.SkipWithError("the command failed");
  state.counters["child_cpu_ms"] += last_child_cpu_ms;
}

void AverageCpu(benchmark::State& state) {
  state.counters["child_cpu_ms"] =
      benchmark::Counter(state.counters["child_cpu_ms"], benchmark::Counter::kAvgIterations);
}

void BM_Pbkdf2Sha256_100000(benchmark::State& state) {
  const std::array<unsigned char, 32> salt{1, 2, 3};
  std::array<unsigned char, 32> key{};
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC("password", 8, salt.data(), salt.size(), 100000, EVP_sha256(), key.size(),
                      key.data());
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Pbkdf2Sha256_100000)->Unit(benchmark::kMillisecond);

// The derivation the wallet store really runs (pad states computed once).
void BM_StorePbkdf2Sha256_100000(benchmark::State& state) {
  const std::array<uint8_t, 32> salt{1, 2, 3};
  std::array<uint8_t, 32> key{};
  for (auto _ : state) {
    korvane::primitives::Pbkdf2HmacSha256("password", salt, 100000, key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_StorePbkdf2Sha256_100000)->Unit(benchmark::kMillisecond);

void BM_Pbkdf2Sha512_2048(benchmark::State& state) {
  const std::string words =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  const std::string salt = "mnemonicpassword";
  std::array<unsigned char, 64> seed{};
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(words.data(), static_cast<int>(words.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), 2048, EVP_sha512(), seed.size(), seed.data());
    benchmark::DoNotOptimize(seed);
  }
}
BENCHMARK(BM_Pbkdf2Sha512_2048)->Unit(benchmark::kMillisecond);

// The mnemonic seed derivation the program really runs.
void BM_StorePbkdf2Sha512_2048(benchmark::State& state) {
  const std::string words =
      "legal winner thank year wave sausage worth useful legal winner thank yellow";
  const std::string salt = "mnemonicpassword";
  std::array<uint8_t, 64> seed{};
  for (auto _ : state) {
    korvane::primitives::Pbkdf2HmacSha512(
        words, std::span(reinterpret_cast<const uint8_t*>(salt.data()), salt.size()), 2048, seed);
    benchmark::DoNotOptimize(seed);
  }
}
BENCHMARK(BM_StorePbkdf2Sha512_2048)->Unit(benchmark::kMillisecond);

void BM_StartupHelp(benchmark::State& state) {
  BenchHome home;
  for (auto _ : state) Check(state, Run(home.path(), {"--help"}));
  AverageCpu(state);
}
BENCHMARK(BM_StartupHelp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Create(benchmark::State& state) {
  BenchHome home;
  int i = 0;
  for (auto _ : state) {
    Check(state, Run(home.path(), {"create", "--name", "w" + std::to_string(i++), "-p", "pw"}));
  }
  AverageCpu(state);
}
BENCHMARK(BM_Create)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CreateHD(benchmark::State& state) {
  BenchHome home;
  int i = 0;
  for (auto _ : state) {
    Check(state,
          Run(home.path(), {"create", "--hd", "--name", "w" + std::to_string(i++), "-p", "pw"}));
  }
  AverageCpu(state);
}
BENCHMARK(BM_CreateHD)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportHD(benchmark::State& state) {
  BenchHome home;
  if (Run(home.path(), {"create", "--hd", "--name", "hd", "-p", "pw"}) != 0) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    Check(state, Run(home.path(), {"export", "--name", "hd", "-p", "pw", "--mnemonic"}));
  }
  AverageCpu(state);
}
BENCHMARK(BM_ExportHD)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sign(benchmark::State& state) {
  BenchHome home;
  const std::string key = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
  if (Run(home.path(), {"import", "--name", "s", "--key", key, "-p", "pw"}) != 0) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state) {
    Check(state, Run(home.path(), {"sign", "-a", "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23", "-m",
                                   "hello", "-p", "pw"}));
  }
  AverageCpu(state);
}
BENCHMARK(BM_Sign)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_List(benchmark::State& state) {
  BenchHome home;
  const int wallets = static_cast<int>(state.range(0));
  if (wallets > 0) fs::create_directories(home.wallet_dir());
  // list opens no secret, so files with the public fields and a sealed text
  // of the real length stand in for saved wallets.
  const std::string sealed(168, 'A');
  for (int i = 0; i < wallets; ++i) {
    const std::string name = "wallet-" + std::to_string(i);
    std::ofstream(home.wallet_dir() + "/" + name + ".json")
        << "{\n  \"name\": \"" << name
        << "\",\n  \"address\": \"0x2c7536E3605D9C16a7a3D7b1898e529396a65c23\",\n"
           "  \"encrypted_key\": \""
        << sealed
        << "\",\n  \"is_hd\": false,\n  \"created_at\": \"2026-01-02T03:04:05.123456789+01:00\"\n}";
  }
  for (auto _ : state) Check(state, Run(home.path(), {"list"}));
  AverageCpu(state);
}
BENCHMARK(BM_List)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
