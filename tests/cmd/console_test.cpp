// The program's own standard streams and process: every byte of a report
// reaches its reader or the run fails, a broken pipe is an error rather than
// a killing signal, memory stays private, and running out of it ends with a
// message.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/wallet_home.h"

namespace korvane::test {
namespace {

std::string Field(const std::string& text, const std::string& label) {
  const size_t at = text.find("\n" + label);
  if (at == std::string::npos) return "";
  const size_t start = at + 1 + label.size();
  return text.substr(start, text.find('\n', start) - start);
}

// Fills the pipe through its non-blocking write end until it takes no more;
// returns how many bytes that was.
size_t Fill(int write_fd) {
  fcntl(write_fd, F_SETFL, fcntl(write_fd, F_GETFL) | O_NONBLOCK);
  const std::string chunk(4096, 'f');
  size_t filled = 0;
  for (;;) {
    const ssize_t n = write(write_fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
  return filled;
}

struct StreamRun {
  std::string stream;  // what arrived on the stream under test
  std::string other;   // what arrived on the other output stream
  int status = -1;
};

ProcessOptions Options(const std::string& home) {
  ProcessOptions options;
  options.env = KorvaneEnv(home);
  options.cwd = home;
  return options;
}

// Runs korvane with its descriptor `fd` (1 or 2) a non-blocking pipe that is
// already full when it starts, as an event-loop parent may hand down. The
// pipe is drained only once korvane has had to wait for it (or has ended).
StreamRun RunWithFullPipe(int fd, const std::vector<std::string>& args, const std::string& home) {
  Pipe full, other;
  const size_t filler = Fill(full.write);
  const Fd null(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ChildSetup setup;
  setup.fds[0] = null.fd;
  setup.fds[fd] = full.write;
  setup.fds[3 - fd] = other.write;
  const pid_t pid = StartProcess(KORVANE_BINARY, args, Options(home), setup);
  full.CloseWrite();
  other.CloseWrite();
  EXPECT_TRUE(WaitUntilAsleep(pid)) << "korvane ended without waiting for the full pipe";
  StreamRun run;
  run.stream = ReadToEnd(full.read);
  run.other = ReadToEnd(other.read);
  run.status = WaitProcess(pid);
  EXPECT_EQ(run.stream.substr(0, filler), std::string(filler, 'f'));
  run.stream.erase(0, filler);
  return run;
}

// Runs korvane with its descriptor `fd` (1 or 2) a pipe whose reader has gone.
StreamRun RunWithBrokenPipe(int fd, const std::vector<std::string>& args, const std::string& home) {
  Pipe broken, other;
  broken.CloseRead();
  const Fd null(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ChildSetup setup;
  setup.fds[0] = null.fd;
  setup.fds[fd] = broken.write;
  setup.fds[3 - fd] = other.write;
  const pid_t pid = StartProcess(KORVANE_BINARY, args, Options(home), setup);
  broken.CloseWrite();
  other.CloseWrite();
  StreamRun run;
  run.other = ReadToEnd(other.read);
  run.status = WaitProcess(pid);
  return run;
}

class FullPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult created = home.Run({"create", "--name", "w", "--password", "pw"});
    ASSERT_EQ(created.status, 0) << created.err;
    address = Field(created.out, "Address:  ");
    ASSERT_FALSE(address.empty()) << created.out;
  }
  WalletHome home;
  std::string address;
};

// The whole report arrives, exactly as on a blocking stream, however long
// the wait for the reader.
TEST_F(FullPipe, StandardOutputGetsEveryByte) {
  // As long as one argument may be (131072 bytes with its terminator), with
  // a pattern that shows a lost or repeated piece.
  std::string message;
  for (int i = 0; message.size() < 131000; ++i) message += std::to_string(i) + ",";
  message.resize(131000);
  const std::vector<std::vector<std::string>> commands = {
      {"sign", "-a", address, "-m", message, "-p", "pw"},
      {"--help"},
      {"list"},
  };
  for (const auto& args : commands) {
    const ProcessResult expected = home.Run(args);
    ASSERT_EQ(expected.status, 0) << args[0] << ": " << expected.err;
    const StreamRun run = RunWithFullPipe(1, args, home.path());
    EXPECT_EQ(run.status, 0) << args[0] << ": " << run.other;
    EXPECT_EQ(run.stream.size(), expected.out.size()) << args[0];
    EXPECT_TRUE(run.stream == expected.out) << args[0];
    EXPECT_EQ(run.other, "") << args[0];
  }
}

// The mnemonic is shown once only, before the wallet is saved: it must not
// be lost on a stream that is momentarily full.
TEST_F(FullPipe, MnemonicOfANewWalletArrives) {
  const StreamRun run = RunWithFullPipe(1, {"create", "--hd", "-n", "hd", "-p", "pw"}, home.path());
  EXPECT_EQ(run.status, 0) << run.other;
  EXPECT_TRUE(run.stream.starts_with("Creating HD wallet with mnemonic...\n")) << run.stream;
  EXPECT_TRUE(run.stream.ends_with("hd.json\n")) << run.stream;
  const std::string mnemonic = Field(run.stream, "Mnemonic: ");
  ASSERT_FALSE(mnemonic.empty()) << run.stream;
  const ProcessResult exported = home.Run({"export", "-n", "hd", "-p", "pw", "--mnemonic"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.out.find("\n" + mnemonic + "\n"), std::string::npos) << exported.out;
}

TEST_F(FullPipe, StandardErrorGetsEveryByte) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"delete", "--name", "nosuch", "--force"}, 1},
      // Quoted twice in the error: far more than a pipe holds.
      {{std::string(100000, 'x')}, 1},
      {{"help", "nosuch"}, 0},
  };
  for (const Case& c : cases) {
    const ProcessResult expected = home.Run(c.args);
    ASSERT_EQ(expected.status, c.status) << c.args[0];
    ASSERT_NE(expected.err, "") << c.args[0];
    const StreamRun run = RunWithFullPipe(2, c.args, home.path());
    const std::string what = c.args[0].substr(0, 20);
    EXPECT_EQ(run.status, c.status) << what;
    EXPECT_EQ(run.stream.size(), expected.err.size()) << what;
    EXPECT_TRUE(run.stream == expected.err) << what;
    EXPECT_EQ(run.other, expected.out) << what;
  }
}

// A reader that has gone makes the run fail with a reason, whichever stream
// it was; the process is not killed by SIGPIPE.
TEST(BrokenPipe, FailsTheRun) {
  WalletHome home;
  struct Case {
    const char* what;
    int fd;
    std::vector<std::string> args;
    std::string other;  // what the other stream shows
  };
  const Case cases[] = {
      {"help on standard output",
       1,
       {"--help"},
       "Error: failed to write to standard output: Broken pipe\n"},
      {"a report on standard output",
       1,
       {"list"},
       "Error: failed to write to standard output: Broken pipe\n"},
      {"a successful command's message on standard error", 2, {"help", "nosuch"}, ""},
      {"a failed command's error on standard error", 2, {"delete", "-n", "nosuch", "--force"}, ""},
  };
  for (const Case& c : cases) {
    const StreamRun run = RunWithBrokenPipe(c.fd, c.args, home.path());
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.other, c.other) << c.what;
  }

  // A command that wrote a line and then failed is reported as always; its
  // own error is the one that matters.
  const std::vector<std::string> failing = {"import", "-n", "x", "--keystore",
                                            home.path() + "/missing.json"};
  const ProcessResult expected = home.Run(failing);
  ASSERT_EQ(expected.status, 1);
  ASSERT_NE(expected.out, "");
  const StreamRun run = RunWithBrokenPipe(1, failing, home.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.other, expected.err);
}

// While korvane waits at the delete prompt its memory is out of reach: no
// core file may be written, and it is not dumpable, which makes its /proc
// files root's. As root, korvane runs as another user so that the owner
// shows the difference.
TEST(Process, MemoryIsPrivate) {
  WalletHome home;
  std::filesystem::create_directories(home.WalletDir());
  WriteFile(home.WalletFile("w"),
            "{\"name\": \"w\", \"address\": \"0x2c7536E3605D9C16a7a3D7b1898e529396a65c23\", "
            "\"encrypted_key\": \"x\", \"is_hd\": false}");
  const bool root = geteuid() == 0;
  const unsigned uid = root ? 65534 : getuid();
  if (root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
      chmod(entry.path().c_str(), 0777);
    }
    chmod(home.path().c_str(), 0777);
  }
  // The other user may not be able to reach the build tree (a clone under
  // /root, say): it runs a copy of the program from the home it can use.
  std::string program = KORVANE_BINARY;
  if (root) {
    program = home.path() + "/korvane";
    std::filesystem::copy_file(KORVANE_BINARY, program);
    chmod(program.c_str(), 0755);
  }
  Pipe in, out;
  ChildSetup setup;
  setup.fds[0] = in.read;
  setup.fds[1] = out.write;
  setup.fds[2] = out.write;
  if (root) setup.uid = uid;
  const pid_t pid = StartProcess(program, {"delete", "--name", "w"}, Options(home.path()), setup);
  in.CloseRead();
  out.CloseWrite();
  ASSERT_TRUE(WaitUntilAsleep(pid));
  const std::string proc = "/proc/" + std::to_string(pid);

  std::ifstream limits(proc + "/limits");
  std::string line, core_line;
  while (std::getline(limits, line)) {
    if (line.starts_with("Max core file size")) core_line = line;
  }
  std::istringstream fields(core_line.substr(std::string("Max core file size").size()));
  std::string soft, hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, "0") << core_line;
  EXPECT_EQ(hard, "0") << core_line;

  std::ifstream status_file(proc + "/status");
  std::string status_uid;
  while (std::getline(status_file, line)) {
    if (line.starts_with("Uid:")) status_uid = line;
  }
  std::istringstream uids(status_uid.substr(4));
  unsigned real_uid = 0;
  uids >> real_uid;
  EXPECT_EQ(real_uid, uid) << status_uid;
  struct stat st {};
  ASSERT_EQ(stat((proc + "/status").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "owner of " << proc << "/status";

  in.CloseWrite();
  const std::string report = ReadToEnd(out.read);
  EXPECT_EQ(WaitProcess(pid), 1) << report;
  EXPECT_NE(report.find("Error: failed to read input: EOF"), std::string::npos) << report;
  EXPECT_TRUE(std::filesystem::exists(home.WalletFile("w")));
}

// An input that needs more memory than the process may have: a keystore at
// the size limit whose JSON expands to tens of megabytes once parsed.
TEST(Process, OutOfMemoryEndsWithAMessage) {
  if (KORVANE_SANITIZED) GTEST_SKIP() << "the sanitizers reserve far more address space";
  WalletHome home;
  std::string keystore = "[{}";
  while (keystore.size() + 4 < (1 << 20)) keystore += ",{}";
  keystore += "]";
  const std::string path = home.path() + "/huge.json";
  WriteFile(path, keystore);
  const std::vector<std::string> args = {"import", "-n", "x", "--keystore", path};
  const auto run = [&](unsigned long long limit) {
    return RunKorvaneWithin(limit, args, home.path());
  };
  // The least address space in which the program loads at all (with less,
  // the kernel cannot map the executable and the exec ends in SIGSEGV, or
  // the dynamic loader cannot map a library and fails with status 127), then
  // a little more so that startup is safe and the parse is what runs out.
  const auto loads = [](int status) { return status != 127 && status != 128 + SIGSEGV; };
  const unsigned long long step = 4ull << 20;
  unsigned long long limit = step;
  while (limit < (1ull << 30) && !loads(run(limit).status)) limit += step;
  const ProcessResult r = run(limit + step);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "Error: out of memory\n");
  EXPECT_EQ(home.Files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace korvane::test
