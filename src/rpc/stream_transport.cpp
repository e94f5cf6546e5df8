#include "rpc/stream_transport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rpc/response.h"

namespace korvane::rpc {
namespace {

constexpr auto kWriteLimit = std::chrono::seconds(10);

std::string SystemError(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// write() on a pipe whose reader is gone raises SIGPIPE; keep it from
// ending the process and report EPIPE instead.
ssize_t WriteNoSignal(int fd, const char* data, size_t size) {
  ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
  if (n >= 0 || errno != ENOTSOCK) {
    return n;
  }
  sigset_t pipe_set;
  sigset_t old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  n = ::write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE) {
    timespec zero{};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return n;
}

}  // namespace

Result<std::unique_ptr<Transport>> StreamTransport::Open(Opener opener) {
  std::unique_ptr<StreamTransport> transport(new StreamTransport(std::move(opener)));
  if (auto started = transport->Start(); !started) {
    return std::unexpected(std::move(started.error()));
  }
  return transport;
}

StreamTransport::~StreamTransport() { Close(); }

Result<void> StreamTransport::Start() {
  auto fds = opener_();
  if (!fds) {
    return std::unexpected(std::move(fds.error()));
  }
  fds_ = *fds;
  if (::pipe(wake_pipe_) != 0) {
    int error = errno;
    Stop();
    return Fail(SystemError("pipe", error));
  }
  {
    std::lock_guard lock(mutex_);
    broken_.reset();
  }
  reader_ = std::thread(&StreamTransport::ReadLoop, this, fds_.read_fd, wake_pipe_[0]);
  return {};
}

void StreamTransport::Stop() {
  if (reader_.joinable()) {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(wake_pipe_[1], &byte, 1);
    reader_.join();
  }
  for (int& fd : wake_pipe_) {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fds_.owned) {
    if (fds_.read_fd >= 0) {
      ::close(fds_.read_fd);
    }
    if (fds_.write_fd >= 0 && fds_.write_fd != fds_.read_fd) {
      ::close(fds_.write_fd);
    }
  }
  fds_ = StreamFds{};
}

void StreamTransport::Close() {
  Stop();
  FailAll(Error{"the node connection is closed", nullptr});
}

void StreamTransport::FailAll(const Error& error) {
  std::lock_guard lock(mutex_);
  broken_ = error;
  for (auto& [id, answer] : waiting_) {
    if (!answer) {
      answer = std::unexpected(error);
    }
  }
  answered_.notify_all();
}

void StreamTransport::ReadLoop(int read_fd, int wake_fd) {
  std::string buffer;
  char chunk[65536];
  for (;;) {
    pollfd fds[2] = {{read_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      FailAll(Error{SystemError("poll", errno), nullptr});
      return;
    }
    if (fds[1].revents != 0) {
      return;
    }
    ssize_t n = ::read(read_fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      FailAll(Error{SystemError("read from the node", errno), nullptr});
      return;
    }
    if (n == 0) {
      bool partial = buffer.find_first_not_of(" \t\r\n") != std::string::npos;
      FailAll(Error{partial ? "the node closed the connection in the middle of an answer"
                            : "the node closed the connection",
                    nullptr});
      return;
    }
    buffer.append(chunk, static_cast<size_t>(n));
    for (;;) {
      auto end = FindJsonValueEnd(buffer);
      if (!end) {
        FailAll(end.error());
        return;
      }
      if (!*end) {
        if (buffer.size() > kMaxAnswerBytes) {
          FailAll(Error{"the node's answer is larger than 32 MiB", nullptr});
          return;
        }
        break;
      }
      auto value = ParseJson(std::string_view(buffer).substr(0, **end));
      buffer.erase(0, **end);
      if (!value) {
        // The stream cannot be resynchronised after malformed JSON.
        FailAll(value.error());
        return;
      }
      if (!value->is_object()) continue;
      auto id = value->find("id");
      if (id == value->end() || !id->is_number_integer()) continue;
      std::lock_guard lock(mutex_);
      auto waiting = waiting_.find(id->get<int64_t>());
      if (waiting != waiting_.end() && !waiting->second) {
        waiting->second = std::move(*value);
        answered_.notify_all();
      }
    }
  }
}

Result<void> StreamTransport::Write(const std::string& data) {
  if (fds_.write_fd < 0) {
    return Fail("the node connection is closed");
  }
  auto deadline = std::chrono::steady_clock::now() + kWriteLimit;
  size_t done = 0;
  while (done < data.size()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return Fail("timeout writing to the node");
    }
    pollfd fd{fds_.write_fd, POLLOUT, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      return Fail(SystemError("poll", errno));
    }
    if (ready <= 0) continue;
    ssize_t n = WriteNoSignal(fds_.write_fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(SystemError("write to the node", errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<nlohmann::json> StreamTransport::Call(int64_t id, const std::string& request) {
  bool lost = false;
  {
    std::lock_guard lock(mutex_);
    lost = broken_.has_value();
    waiting_[id].reset();
  }
  std::string line = request + "\n";
  // A stream whose reader already failed cannot carry the request: that
  // counts as a failed write, so it is re-opened once.
  auto written = lost ? Result<void>(std::unexpected(*broken_)) : Write(line);
  if (!written) {
    Stop();
    if (auto reopened = Start(); !reopened) {
      std::lock_guard lock(mutex_);
      waiting_.erase(id);
      return std::unexpected(std::move(reopened.error()));
    }
    {
      std::lock_guard lock(mutex_);
      waiting_[id].reset();
    }
    written = Write(line);
    if (!written) {
      std::lock_guard lock(mutex_);
      waiting_.erase(id);
      return std::unexpected(std::move(written.error()));
    }
  }
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return waiting_[id].has_value() || broken_.has_value(); });
  Result<nlohmann::json> answer =
      waiting_[id] ? std::move(*waiting_[id]) : std::unexpected(*broken_);
  waiting_.erase(id);
  return answer;
}

}  // namespace korvane::rpc
