#include "rpc/fd_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace korvane::rpc {
namespace {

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

class FdStream final : public ByteStream {
 public:
  FdStream(int read_fd, int write_fd, bool owned, int wake_read, int wake_write)
      : read_fd_(read_fd),
        write_fd_(write_fd),
        owned_(owned),
        wake_read_(wake_read),
        wake_write_(wake_write) {}

  ~FdStream() override {
    ::close(wake_read_);
    ::close(wake_write_);
    if (owned_) {
      ::close(read_fd_);
      if (write_fd_ != read_fd_) ::close(write_fd_);
    }
  }

  Result<size_t> Read(std::span<char> buffer) override {
    for (;;) {
      pollfd fds[2] = {{read_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return Fail(SystemError("poll", errno));
      }
      if (fds[1].revents != 0) return 0;
      const ssize_t n = ::read(read_fd_, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR || errno == EAGAIN) continue;
      return Fail(SystemError("read from the node", errno));
    }
  }

  // The wake pipe stays readable once written, so every later Read returns too.
  void Interrupt() override {
    char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(wake_write_, &byte, 1);
  }

  Result<void> Write(std::string_view data, std::chrono::milliseconds limit) override {
    // No answer can come once the node has closed its side and nothing of
    // it is left to read: that is a failed write, which re-opens the
    // connection, whether or not the reader has seen the end yet.
    if (NodeHasClosed()) return Fail("the node closed the connection");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    size_t done = 0;
    while (done < data.size()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return Fail("timeout writing to the node");
      }
      pollfd fd{write_fd_, POLLOUT, 0};
      const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) {
        return Fail(SystemError("poll", errno));
      }
      if (ready <= 0) continue;
      const ssize_t n = WriteNoSignal(write_fd_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return Fail(SystemError("write to the node", errno));
      }
      done += static_cast<size_t>(n);
    }
    return {};
  }

 private:
  // The end of the stream is there, unread: a socket reads as its end at
  // once (a peek returns 0), a pipe hangs up with nothing in it.
  bool NodeHasClosed() const {
    char byte = 0;
    const ssize_t peeked = ::recv(read_fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked >= 0 || errno != ENOTSOCK) return peeked == 0;
    pollfd fd{read_fd_, POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLHUP) != 0 && (fd.revents & POLLIN) == 0;
  }

  int read_fd_;
  int write_fd_;
  bool owned_;
  int wake_read_;
  int wake_write_;
};

}  // namespace

Result<std::unique_ptr<ByteStream>> MakeFdStream(int read_fd, int write_fd, bool owned) {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    const int error = errno;
    if (owned) {
      ::close(read_fd);
      if (write_fd != read_fd) ::close(write_fd);
    }
    return Fail(SystemError("pipe", error));
  }
  return std::make_unique<FdStream>(read_fd, write_fd, owned, wake[0], wake[1]);
}

}  // namespace korvane::rpc
