// Costs of the sealing primitives, each against the bare SHA-256 compression
// that bounds them: a PBKDF2 iteration is two compressions, so 100000
// iterations should cost little more than 200000 compressions, and sealing or
// opening a short secret little more than its key derivation.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>

#include "primitives/aes_gcm.h"
#include "primitives/pbkdf2.h"
#include "storage/crypto.h"

namespace {

constexpr int kCompressions = 200000;
constexpr uint32_t kIterations = 100000;

void BM_Sha256Compressions(benchmark::State& state) {
  const std::array<uint8_t, 64> block{1, 2, 3};
  for (auto _ : state) {
    // Each compression depends on the chaining value of the one before, as
    // in PBKDF2, so they run one after another.
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    for (int i = 0; i < kCompressions; ++i) SHA256_Transform(&ctx, block.data());
    benchmark::DoNotOptimize(ctx.h[0]);
  }
}
BENCHMARK(BM_Sha256Compressions)->Unit(benchmark::kMillisecond);

void BM_Pbkdf2(benchmark::State& state) {
  const std::array<uint8_t, 32> salt{1, 2, 3};
  std::array<uint8_t, 32> key;
  for (auto _ : state) {
    korvane::primitives::Pbkdf2HmacSha256("correct horse battery staple", salt, kIterations, key);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Pbkdf2)->Unit(benchmark::kMillisecond);

// OpenSSL's one-call PBKDF2 with the same parameters, the alternative ours
// replaces.
void BM_Pbkdf2OpenSsl(benchmark::State& state) {
  const std::array<uint8_t, 32> salt{1, 2, 3};
  const std::string password = "correct horse battery staple";
  std::array<uint8_t, 32> key;
  for (auto _ : state) {
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                      static_cast<int>(salt.size()), kIterations, EVP_sha256(),
                      static_cast<int>(key.size()), key.data());
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Pbkdf2OpenSsl)->Unit(benchmark::kMillisecond);

// AES-256-GCM sealing a 64-byte secret with each backend: libsodium's
// (preferred where the processor has AES instructions) and OpenSSL's.
void BM_AesGcmSeal(benchmark::State& state) {
  using korvane::primitives::GcmBackend;
  const auto backend = state.range(0) == 0 ? GcmBackend::kSodium : GcmBackend::kOpenSsl;
  if (!korvane::primitives::GcmBackendAvailable(backend)) {
    state.SkipWithError("backend not available on this processor");
    return;
  }
  const std::array<uint8_t, 32> key{7};
  const std::array<uint8_t, 12> nonce{9};
  const std::array<uint8_t, 64> plain{1};
  std::array<uint8_t, 64> sealed;
  std::array<uint8_t, 16> tag;
  for (auto _ : state) {
    auto ok = korvane::primitives::AesGcmSeal(backend, key, nonce, plain, sealed, tag);
    if (!ok) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(tag);
  }
}
BENCHMARK(BM_AesGcmSeal)
    ->ArgName("sodium0_openssl1")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

const std::string kSecret(64, 'a');

void BM_Encrypt(benchmark::State& state) {
  for (auto _ : state) {
    auto sealed = korvane::storage::Encrypt(kSecret, "password");
    if (!sealed) state.SkipWithError(sealed.error().message.c_str());
    benchmark::DoNotOptimize(sealed);
  }
}
BENCHMARK(BM_Encrypt)->Unit(benchmark::kMillisecond);

void BM_Decrypt(benchmark::State& state) {
  const std::string sealed = korvane::storage::Encrypt(kSecret, "password").value();
  for (auto _ : state) {
    auto opened = korvane::storage::Decrypt(sealed, "password");
    if (!opened) state.SkipWithError(opened.error().message.c_str());
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_Decrypt)->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each benchmark's time per iteration for
// the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const auto n = static_cast<double>(run.iterations);
      real_[run.run_name.function_name] = run.real_accumulated_time / n;
      cpu_[run.run_name.function_name] = run.cpu_accumulated_time / n;
    }
  }

  // CPU time is the steadier measure on a shared machine; wall time is shown
  // beside it.
  void PrintRatios() const {
    const auto ratio = [](const std::map<std::string, double>& times, const char* name) {
      const auto base = times.find("BM_Sha256Compressions");
      const auto it = times.find(name);
      if (base == times.end() || it == times.end() || base->second <= 0) return -1.0;
      return it->second / base->second;
    };
    std::printf(
        "ratios to %d SHA-256 compressions, cpu (wall): pbkdf2 %.3f (%.3f) target <= 1.30; "
        "encrypt %.3f (%.3f), decrypt %.3f (%.3f) targets <= 1.35\n",
        kCompressions, ratio(cpu_, "BM_Pbkdf2"), ratio(real_, "BM_Pbkdf2"),
        ratio(cpu_, "BM_Encrypt"), ratio(real_, "BM_Encrypt"), ratio(cpu_, "BM_Decrypt"),
        ratio(real_, "BM_Decrypt"));
  }

 private:
  std::map<std::string, double> real_;
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
