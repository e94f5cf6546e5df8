#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace korvane::rpc {

// The calls waiting on a connection that carries many at once (WebSocket,
// local socket or pipe, standard streams): a reader thread hands each answer
// to the call with the same id, and a lost connection fails every call that
// waits on it.
class CallTable {
 public:
  using Step = std::function<Result<void>()>;

  // Sends one request with `write` and waits for the answer with `id`. When
  // the write fails, or the reader has already stopped on a failure, the
  // connection is re-opened once with `reopen` and the request written again.
  [[nodiscard]] Result<nlohmann::json> Call(int64_t id, const Step& write, const Step& reopen);

  // Reader side. An answer without a waiting id (a notification, a late or
  // unknown answer) is dropped.
  void Deliver(nlohmann::json answer);
  // The connection is lost: every waiting call fails with `error`, and the
  // next call re-opens it.
  void FailAll(const Error& error);
  // A fresh connection is up: later calls no longer see the old failure.
  void Reset();
  // For good: waiting calls and every later one fail, nothing is re-opened.
  void Close();

 private:
  void Register(int64_t id);
  void Forget(int64_t id);

  std::mutex mutex_;
  std::condition_variable answered_;
  std::map<int64_t, std::optional<Result<nlohmann::json>>> waiting_;
  std::optional<Error> broken_;
  bool closed_ = false;
};

}  // namespace korvane::rpc
