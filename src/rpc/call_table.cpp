#include "rpc/call_table.h"

#include <utility>

#include "rpc/transport.h"

namespace korvane::rpc {

void CallTable::Register(int64_t id) {
  std::lock_guard lock(mutex_);
  waiting_[id].reset();
}

void CallTable::Forget(int64_t id) {
  std::lock_guard lock(mutex_);
  waiting_.erase(id);
}

Result<nlohmann::json> CallTable::Call(int64_t id, const Step& write, const Step& reopen) {
  std::optional<Error> lost;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      return Fail(kConnectionClosed);
    }
    lost = broken_;
    waiting_[id].reset();
  }
  // A connection whose reader already failed cannot carry the request: that
  // counts as a failed write.
  Result<void> written = lost ? Result<void>(std::unexpected(std::move(*lost))) : write();
  if (!written) {
    written = reopen();
    if (written) {
      // The old reader may have failed this call while it went down.
      Register(id);
      written = write();
    }
    if (!written) {
      Forget(id);
      return std::unexpected(std::move(written.error()));
    }
  }
  std::unique_lock lock(mutex_);
  auto& slot = waiting_[id];
  answered_.wait(lock, [&] { return slot.has_value() || broken_.has_value(); });
  Result<nlohmann::json> answer = slot ? std::move(*slot) : std::unexpected(*broken_);
  waiting_.erase(id);
  return answer;
}

void CallTable::Deliver(nlohmann::json answer) {
  if (!answer.is_object()) return;
  auto id = answer.find("id");
  if (id == answer.end() || !id->is_number_integer()) return;
  std::lock_guard lock(mutex_);
  auto waiting = waiting_.find(id->get<int64_t>());
  if (waiting != waiting_.end() && !waiting->second) {
    waiting->second = std::move(answer);
    answered_.notify_all();
  }
}

void CallTable::FailAll(const Error& error) {
  std::lock_guard lock(mutex_);
  broken_ = error;
  for (auto& [id, answer] : waiting_) {
    if (!answer) {
      answer = std::unexpected(error);
    }
  }
  answered_.notify_all();
}

void CallTable::Reset() {
  std::lock_guard lock(mutex_);
  broken_.reset();
}

void CallTable::Close() {
  FailAll(Error{kConnectionClosed, nullptr});
  std::lock_guard lock(mutex_);
  closed_ = true;
}

}  // namespace korvane::rpc
