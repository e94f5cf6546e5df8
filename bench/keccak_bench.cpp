// Keccak-256 throughput: the 40-character text behind every EIP-55 address
// (one permutation), and a long input whose cost is the permutations alone
// (one per 136 bytes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "primitives/keccak.h"

namespace {

void BM_KeccakAddressText(benchmark::State& state) {
  const std::string text = "2c7536e3605d9c16a7a3d7b1898e529396a65c23";
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    auto digest = korvane::primitives::Keccak(text);
    benchmark::DoNotOptimize(digest);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeccakAddressText);

void BM_KeccakLong(benchmark::State& state) {
  const std::vector<uint8_t> data(136 * 64, 0x5a);
  for (auto _ : state) {
    auto digest = korvane::primitives::Keccak(data);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_KeccakLong);

}  // namespace

BENCHMARK_MAIN();
