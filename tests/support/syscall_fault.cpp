#include "support/syscall_fault.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#if !defined(__x86_64__) || !defined(__linux__)
#error "the system-call tracer reads x86-64 Linux registers"
#endif

namespace korvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// Feeds standard input and collects both output streams until they close or
// the deadline passes, so that a child blocked on a full pipe never stalls
// the tracer.
void PumpStreams(int in_fd, int out_fd, int err_fd, const std::string& input,
                 Clock::time_point deadline, ProcessResult* result) {
  size_t written = 0;
  if (input.empty() && in_fd >= 0) {
    close(in_fd);
    in_fd = -1;
  }
  char buffer[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left, 1000))) < 0) {
      continue;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if ((w < 0 && errno != EAGAIN) || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (fds[i].fd == out_fd ? result->out : result->err).append(buffer, static_cast<size_t>(r));
      } else if (r == 0 || errno != EAGAIN) {
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  for (int fd : {in_fd, out_fd, err_fd}) {
    if (fd >= 0) close(fd);
  }
}

// Kills the child's process group when the deadline passes first.
class Watchdog {
 public:
  Watchdog(pid_t group, Clock::time_point deadline)
      : thread_([this, group, deadline] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_until(lock, deadline, [this] { return done_; })) {
            fired_ = true;
            kill(-group, SIGKILL);
            kill(group, SIGKILL);
          }
        }) {}
  ~Watchdog() { Stop(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] bool fired() const { return fired_; }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

struct ThreadState {
  bool in_call = false;  // between a syscall-entry stop and its exit stop
  bool failing = false;  // the call in progress was replaced and must fail
};

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool OpensForChange(unsigned long long flags) {
  return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

}  // namespace

bool ChangesFileSystem(const SyscallEntry& call) {
  switch (call.number) {
    case SYS_open:
      return OpensForChange(call.args[1]);
    case SYS_openat:
      return OpensForChange(call.args[2]);
    case SYS_openat2:  // flags sit in a structure in the tracee; assume the worst
    case SYS_creat:
    case SYS_mkdir:
    case SYS_mkdirat:
    case SYS_mknod:
    case SYS_mknodat:
    case SYS_link:
    case SYS_linkat:
    case SYS_symlink:
    case SYS_symlinkat:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_rmdir:
    case SYS_truncate:
    case SYS_ftruncate:
    case SYS_fallocate:
    case SYS_chmod:
    case SYS_fchmod:
    case SYS_fchmodat:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_syncfs:
    case SYS_sync:
    case SYS_sync_file_range:
      return true;
    default:
      return false;
  }
}

const std::set<long>& SyncCalls() {
  static const std::set<long> calls = {SYS_fsync, SYS_fdatasync, SYS_syncfs, SYS_sync,
                                       SYS_sync_file_range};
  return calls;
}

TracedRun RunTraced(const std::string& program, const std::vector<std::string>& args,
                    const ProcessOptions& options, const SyscallPlan& plan) {
  // Everything the child needs is built before fork: after it, the child
  // only makes system calls.
  ExecArgs exec_args(program, args, options.env);
  char** argv = exec_args.argv();
  char** envp = exec_args.envp();

  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The child may exit without reading its input; writing must not kill us.
  signal(SIGPIPE, SIG_IGN);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    if (dup2(in_pipe[0], 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) {
      _exit(127);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(127);
    // Waits for the tracer; kill() is one plain system call, so the next
    // call the tracer sees is execve.
    kill(getpid(), SIGSTOP);
    execve(program.c_str(), argv, envp);
    _exit(127);
  }
  setpgid(pid, pid);  // either this or the child's own call wins; both agree
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  SetNonBlocking(in_pipe[1]);
  SetNonBlocking(out_pipe[0]);
  SetNonBlocking(err_pipe[0]);

  TracedRun run;
  const auto deadline = Clock::now() + plan.deadline;
  Watchdog watchdog(pid, deadline);
  std::thread pump(PumpStreams, in_pipe[1], out_pipe[0], err_pipe[0], std::cref(options.input),
                   deadline, &run.result);

  int status = 0;
  int main_status = 0;
  bool main_ended = false;
  std::map<pid_t, ThreadState> threads;
  // The child's own SIGSTOP: from here on it is traced with our options.
  if (waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status)) {
    threads[pid] = {};
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
               PTRACE_O_TRACEVFORK | PTRACE_O_TRACEEXEC);
    ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
  } else if (WIFEXITED(status) || WIFSIGNALED(status)) {
    main_status = status;
    main_ended = true;
  }

  while (!main_ended || !threads.empty()) {
    const pid_t p = waitpid(-1, &status, __WALL);
    if (p < 0) {
      if (errno == EINTR) continue;
      break;  // ECHILD: nothing traced is left
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (p == pid) {
        main_status = status;
        main_ended = true;
      }
      threads.erase(p);
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    const int sig = WSTOPSIG(status);
    const auto [it, fresh] = threads.try_emplace(p);
    ThreadState& thread = it->second;
    int deliver = 0;
    if (sig == (SIGTRAP | 0x80)) {
      user_regs_struct regs{};
      ptrace(PTRACE_GETREGS, p, nullptr, &regs);
      if (!thread.in_call) {
        thread.in_call = true;
        ++run.syscalls;
        const long number = static_cast<long>(regs.orig_rax);
        const SyscallEntry entry{number,
                                 {regs.rdi, regs.rsi, regs.rdx, regs.r10, regs.r8, regs.r9}};
        if (plan.record) run.calls.push_back(entry);
        if (plan.on_entry) plan.on_entry(p, entry);
        bool replace = false;
        if (plan.copy_memory_at_exit && number == SYS_exit_group && !run.memory) {
          // Every thread shares the memory; the first to leave copies it.
          run.memory = CopyWritableMemory(p, run.memory_error);
        }
        if (plan.kill_at != 0 && run.syscalls == plan.kill_at) {
          run.killed = true;
          replace = true;  // the kill alone already stops the call; this makes sure
        } else if (plan.fail_calls.contains(number)) {
          ++run.matched;
          if (plan.fail_only == 0 || run.matched == plan.fail_only) {
            thread.failing = true;
            ++run.failed;
            replace = true;
          }
        }
        if (replace) {
          regs.orig_rax = static_cast<unsigned long long>(-1);
          ptrace(PTRACE_SETREGS, p, nullptr, &regs);
        }
        if (run.killed) {
          kill(-pid, SIGKILL);
          kill(pid, SIGKILL);
        }
      } else {
        thread.in_call = false;
        if (thread.failing) {
          thread.failing = false;
          regs.rax = static_cast<unsigned long long>(-static_cast<long long>(plan.fail_errno));
          ptrace(PTRACE_SETREGS, p, nullptr, &regs);
        }
      }
    } else if ((status >> 16) != 0) {
      // clone, fork, vfork or exec event: the new tracee announces itself
      // with its own stop.
    } else if (fresh && sig == SIGSTOP) {
      // The first stop of a new thread or child process.
    } else {
      deliver = sig;
    }
    ptrace(PTRACE_SYSCALL, p, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(deliver)));
  }
  // Whatever the program started and left behind goes too.
  kill(-pid, SIGKILL);
  pump.join();
  watchdog.Stop();

  run.timed_out = watchdog.fired();
  if (run.timed_out) {
    ADD_FAILURE() << program << " did not finish within " << plan.deadline.count()
                  << " ms and was killed";
  }
  run.result.status =
      WIFEXITED(main_status) ? WEXITSTATUS(main_status) : 128 + WTERMSIG(main_status);
  return run;
}

ProcessOptions KorvaneOptions(const std::string& home) {
  ProcessOptions options;
  options.env["HOME"] = home;
  if (const char* path = std::getenv("PATH")) options.env["PATH"] = path;
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
    if (const char* v = std::getenv(keep)) options.env[keep] = v;
  }
#if KORVANE_SANITIZED
  // The leak checker stops the world with ptrace of its own, which fails
  // under a tracer and turns every run into an error.
  std::string& asan = options.env["ASAN_OPTIONS"];
  asan += asan.empty() ? "detect_leaks=0" : ":detect_leaks=0";
#endif
  options.cwd = home;
  return options;
}

}  // namespace korvane::test
