// Importing a keystore with n=262144, r=8, p=1 against libsodium's scrypt alone
// with the same parameters: everything beyond the key derivation (reading the
// file, JSON, MAC, AES, the public key) should stay within 10%.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "primitives/hex.h"
#include "wallet/wallet.h"

namespace {

const std::string kPath =
    std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/keystores/ethers_n262144_r8_p1.json";
constexpr const char* kPassword = "strong";

struct Params {
  std::vector<uint8_t> salt;
  uint64_t n = 0;
  uint32_t r = 0;
  uint32_t p = 0;
};

Params LoadParams() {
  std::ifstream in(kPath);
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = nlohmann::json::parse(text.str());
  const auto& crypto = doc.contains("crypto") ? doc["crypto"] : doc["Crypto"];
  const auto& kdf = crypto["kdfparams"];
  Params p;
  p.salt = *korvane::primitives::FromHex(kdf["salt"].get<std::string>());
  p.n = kdf["n"];
  p.r = kdf["r"];
  p.p = kdf["p"];
  return p;
}

void ScryptOnce(const Params& p) {
  uint8_t out[32];
  if (crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const uint8_t*>(kPassword), 6,
                                            p.salt.data(), p.salt.size(), p.n, p.r, p.p, out,
                                            sizeof out) != 0) {
    std::abort();
  }
  benchmark::DoNotOptimize(out);
}

void ImportOnce() {
  auto w = korvane::wallet::ImportFromKeystore("bench", kPath, kPassword, "");
  if (!w) std::abort();
  benchmark::DoNotOptimize(w);
}

void BM_ImportFromKeystore(benchmark::State& state) {
  for (auto _ : state) ImportOnce();
}
BENCHMARK(BM_ImportFromKeystore)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_ScryptAlone(benchmark::State& state) {
  if (sodium_init() < 0) std::abort();
  const Params p = LoadParams();
  for (auto _ : state) ScryptOnce(p);
}
BENCHMARK(BM_ScryptAlone)->Unit(benchmark::kMillisecond)->MinTime(3);

// Both, alternating, so that load from other processes hits them alike; the
// "ratio" counter is import time over scrypt time.
void BM_ImportOverScrypt(benchmark::State& state) {
  if (sodium_init() < 0) std::abort();
  const Params p = LoadParams();
  using Clock = std::chrono::steady_clock;
  Clock::duration import_total{}, scrypt_total{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    ImportOnce();
    auto t1 = Clock::now();
    ScryptOnce(p);
    auto t2 = Clock::now();
    import_total += t1 - t0;
    scrypt_total += t2 - t1;
  }
  state.counters["ratio"] =
      static_cast<double>(import_total.count()) / static_cast<double>(scrypt_total.count());
}
BENCHMARK(BM_ImportOverScrypt)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
