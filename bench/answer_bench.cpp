// Framing a large node answer read in 64 KiB pieces from a socket, beside
// parsing it, which every transport must do anyway: framing looks at each
// byte once (strings are crossed with memchr), so it stays a small fraction
// of the parse however the reads split. A framer that rescanned its buffer
// on every read would grow with the square of the answer's size.
#include <benchmark/benchmark.h>

#include <string>

#include "rpc/answer_framer.h"
#include "rpc/response.h"

namespace {

// {"jsonrpc":"2.0","id":1,"result":[...]} with hex strings, like a block
// with its transactions, of about `size` bytes.
std::string LargeAnswer(size_t size) {
  std::string out = R"({"jsonrpc":"2.0","id":1,"result":[)";
  const std::string item = R"({"hash":"0x)" + std::string(64, 'a') + R"(","input":"0x)" +
                           std::string(512, 'b') + R"(","nonce":"0x1f"})";
  while (out.size() + item.size() + 3 < size) {
    if (out.back() != '[') out += ',';
    out += item;
  }
  return out + "]}";
}

void BM_FrameAnswer(benchmark::State& state) {
  const std::string answer = LargeAnswer(static_cast<size_t>(state.range(0)) << 20);
  constexpr size_t kPiece = 65536;
  for (auto _ : state) {
    korvane::rpc::AnswerFramer framer;
    size_t framed = 0;
    for (size_t at = 0; at < answer.size(); at += kPiece) {
      framer.Append(std::string_view(answer).substr(at, kPiece));
      auto value = framer.Next();
      if (value && *value) framed += (*value)->size();
    }
    if (framed != answer.size()) state.SkipWithError("the answer was not framed whole");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

void BM_ParseAnswer(benchmark::State& state) {
  const std::string answer = LargeAnswer(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto value = korvane::rpc::ParseJson(answer);
    if (!value) state.SkipWithError("the answer did not parse");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

BENCHMARK(BM_FrameAnswer)->ArgName("MiB")->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAnswer)->ArgName("MiB")->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
