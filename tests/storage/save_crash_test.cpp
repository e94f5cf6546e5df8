// The creation commands stopped or failed at each system call of a save: a
// wallet file is either absent or complete, and an absent one never blocks
// the name.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "eth/address.h"
#include "eth/secp256k1.h"
#include "storage/storage.h"
#include "support/fixtures.h"
#include "support/syscall_fault.h"
#include "support/wallet_home.h"

namespace korvane::test {
namespace {

enum class Source { kCreate, kCreateHd, kKey, kMnemonic, kKeystore, kRecover };

struct SaveCommand {
  std::string label;
  std::vector<std::string> args;
  std::string password;
  // Known for imports; a created wallet only has to match its own key.
  std::optional<std::string> address;
  // The stored mnemonic exactly; create --hd stores fresh words of its own.
  std::optional<std::string> mnemonic;
  bool hd = false;
};

// Builds the command line of one source; `keystore` is the path of a
// keystore file that opens with fixtures' password.
SaveCommand MakeCommand(Source source, const std::string& keystore) {
  const nlohmann::json fx = LoadJson(FixturePath("commands.json"));
  // The wallet password is also the BIP-39 passphrase, so the mnemonic
  // sources use a fixture made with one.
  const nlohmann::json& imported = fx["mnemonics"][1];
  const nlohmann::json& recovered = fx["mnemonics"][4];
  const std::string pass = imported["passphrase"];
  const std::string secret = fx["keys"][0]["secret"];
  const std::string key_address = fx["keys"][0]["address"];
  const std::string keystore_password = fx["keystores"][0]["password"];
  const std::string keystore_address = fx["keystores"][0]["address"];
  const std::string recovered_words = recovered["words"];
  const std::string recovered_pass = recovered["passphrase"];
  switch (source) {
    case Source::kCreate:
      return {"create", {"create", "--name", "w", "--password", "pw"}, "pw", {}, "", false};
    case Source::kCreateHd:
      return {"create_hd", {"create", "--hd", "--name", "w", "--password", "pw"}, "pw", {}, {},
              true};
    case Source::kKey:
      return {"import_key", {"import", "--name", "w", "--key", secret, "--password", "pw"},
              "pw",         key_address,
              "",           false};
    case Source::kMnemonic:
      return {"import_mnemonic",
              {"import", "--name", "w", "--mnemonic", imported["words"].get<std::string>(),
               "--password", pass},
              pass,
              imported["address"].get<std::string>(),
              imported["words"].get<std::string>(),
              true};
    case Source::kKeystore:
      return {"import_keystore",
              {"import", "--name", "w", "--keystore", keystore, "--keystore-password",
               keystore_password, "--password", "pw"},
              "pw",
              keystore_address,
              "",
              false};
    case Source::kRecover:
      return {
          "recover",
          {"recover", "--name", "w", "--mnemonic", recovered_words, "--password", recovered_pass},
          recovered_pass,
          recovered["address"].get<std::string>(),
          recovered_words,
          true};
  }
  return {};
}

std::string SourceName(const testing::TestParamInfo<Source>& info) {
  return MakeCommand(info.param, "").label;
}

void PrintTo(Source source, std::ostream* os) { *os << MakeCommand(source, "").label; }

// Why the wallet file of `home` is not the complete wallet `command` saves,
// or nothing when it is.
std::optional<std::string> Damage(const WalletHome& home, const SaveCommand& command) {
  auto loaded = storage::LoadWallet(home.WalletDir(), "w", command.password);
  if (!loaded) return "does not load: " + loaded.error().message;
  const wallet::Wallet& w = *loaded;
  std::ostringstream why;
  if (w.Name != "w") why << "name " << w.Name << "; ";
  if (!w.PrivateKey || eth::AddressOf(w.PrivateKey->public_key) != w.Address) {
    why << "address " << eth::AddressText(w.Address) << " is not the key's; ";
  }
  if (command.address && eth::AddressText(w.Address) != *command.address) {
    why << "address " << eth::AddressText(w.Address) << " instead of " << *command.address << "; ";
  }
  if (w.IsHD != command.hd) why << "is_hd " << w.IsHD << "; ";
  if (command.mnemonic ? w.Mnemonic.view() != *command.mnemonic : w.Mnemonic.empty()) {
    why << "mnemonic \"" << w.Mnemonic.view() << "\"; ";
  }
  if (why.str().empty()) return std::nullopt;
  return why.str();
}

// Files of the wallet directory that the listing would show besides w.json;
// a save killed half-way may leave a hidden temporary file, nothing else.
std::vector<std::string> StrayFiles(const WalletHome& home) {
  std::vector<std::string> stray;
  for (const std::string& f : home.Files()) {
    if (f == "w.json") continue;
    if (f.starts_with(".") && !f.ends_with(".json")) continue;
    stray.push_back(f);
  }
  return stray;
}

// The first call in `calls` that may change the file system (1-based, as
// SyscallPlan::kill_at counts).
uint64_t FirstChange(const std::vector<SyscallEntry>& calls) {
  for (size_t i = 0; i < calls.size(); ++i) {
    if (ChangesFileSystem(calls[i])) return i + 1;
  }
  return calls.size() + 1;
}

class SaveCommandTest : public testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    const nlohmann::json fx = LoadJson(FixturePath("commands.json"));
    keystore_ = keystore_dir_.path() + "/keystore.json";
    WriteFile(keystore_, fx["keystores"][0]["file"].dump());
    command_ = MakeCommand(GetParam(), keystore_);
  }

  TracedRun Run(const WalletHome& home, const SyscallPlan& plan) const {
    return RunTraced(KORVANE_BINARY, command_.args, KorvaneOptions(home.path()), plan);
  }

  TempDir keystore_dir_;
  std::string keystore_;
  SaveCommand command_;
};

using SaveCrash = SaveCommandTest;

// Kills the command at the entry of each of its system calls in turn.
TEST_P(SaveCrash, LeavesNoWalletFileOrACompleteOne) {
  SyscallPlan count_plan;
  count_plan.record = true;
  uint64_t calls = 0, first_change = 0;
  {
    WalletHome home;
    const TracedRun count = Run(home, count_plan);
    ASSERT_EQ(count.result.status, 0) << count.result.err;
    ASSERT_FALSE(Damage(home, command_)) << *Damage(home, command_);
    calls = count.syscalls;
    first_change = FirstChange(count.calls);
  }
  // Sanitizer builds run each step several times slower; there the steps
  // before the first change to the file system (loading, key derivation)
  // are left out, since a kill there cannot leave anything on disk.
  const uint64_t first_step = KORVANE_SANITIZED ? first_change : 1;

  uint64_t steps = 0, torn = 0, blocked = 0, temporaries = 0;
  // Runs until a run finishes before its step comes: the number of calls can
  // differ a little from one run to the next.
  for (uint64_t step = first_step; step <= 2 * calls; ++step) {
    SCOPED_TRACE(testing::Message() << command_.label << " killed at call " << step);
    WalletHome home;
    SyscallPlan plan;
    plan.kill_at = step;
    const TracedRun run = Run(home, plan);
    ASSERT_FALSE(run.timed_out);
    if (!run.killed) {
      EXPECT_EQ(run.result.status, 0) << run.result.err;
      EXPECT_FALSE(Damage(home, command_)) << *Damage(home, command_);
      break;
    }
    ++steps;
    EXPECT_EQ(StrayFiles(home), std::vector<std::string>{});
    for (const std::string& f : home.Files()) temporaries += f != "w.json";
    if (access(home.WalletFile("w").c_str(), F_OK) == 0) {
      if (const auto damage = Damage(home, command_)) {
        ++torn;
        ADD_FAILURE() << "torn wallet file (" << ReadFile(home.WalletFile("w")).size()
                      << " bytes): " << *damage;
      }
      continue;
    }
    // A kill before anything was made in the home cannot block the name;
    // otherwise whatever it left must not keep the name taken.
    if (access((home.path() + "/.config").c_str(), F_OK) != 0) continue;
    const TracedRun again = Run(home, {});
    if (again.result.status != 0) {
      ++blocked;
      ADD_FAILURE() << "name not usable again: " << again.result.err;
    } else {
      EXPECT_FALSE(Damage(home, command_)) << *Damage(home, command_);
    }
  }
  std::cout << "[ crash    ] " << command_.label << ": " << calls << " calls, first change at "
            << first_change << ", " << steps << " steps tried from " << first_step << ", " << torn
            << " torn, " << blocked << " blocked, " << temporaries << " temporary files left\n";
  EXPECT_GT(steps, 0u);
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(blocked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Commands, SaveCrash,
                         testing::Values(Source::kCreate, Source::kCreateHd, Source::kKey,
                                         Source::kMnemonic, Source::kKeystore, Source::kRecover),
                         SourceName);

using SaveSyncFailure = SaveCommandTest;

// Every fsync-family call, only the first or only the last one fails: the
// save fails and leaves nothing behind. In a fresh home the first syncs may
// belong to creating the wallet directory, which has a message of its own;
// with the directory already there, every sync is the wallet file's.
TEST_P(SaveSyncFailure, FailsTheSaveAndLeavesNothing) {
  struct Store {
    const char* label;
    bool directory_exists;
    const char* message;
  };
  const Store stores[] = {
      {"in a fresh home", false, "Error: failed to save wallet: "},
      {"with the wallet directory already there", true,
       "Error: failed to save wallet: failed to write wallet file: "},
  };
  const auto prepare = [](const WalletHome& home, const Store& store) {
    if (store.directory_exists) {
      std::filesystem::create_directories(home.WalletDir());
      std::filesystem::permissions(home.WalletDir(), std::filesystem::perms::owner_all);
    }
  };
  for (const Store& store : stores) {
    uint64_t syncs = 0;
    {
      WalletHome home;
      prepare(home, store);
      SyscallPlan count_plan;
      count_plan.fail_calls = SyncCalls();
      count_plan.fail_only = ~uint64_t{0};  // counts them, fails none
      const TracedRun count = Run(home, count_plan);
      ASSERT_EQ(count.result.status, 0) << count.result.err;
      syncs = count.matched;
    }
    ASSERT_GT(syncs, 0u) << command_.label << " never syncs what it saves";

    struct Case {
      const char* which;
      uint64_t only;
    };
    const Case cases[] = {{"every one", 0}, {"the first", 1}, {"the last", syncs}};
    for (const int error : {EIO, ENOSPC}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << command_.label << " " << store.label << ": " << strerror(error) << " in "
                     << c.which << " of " << syncs << " syncs");
        WalletHome home;
        prepare(home, store);
        SyscallPlan plan;
        plan.fail_calls = SyncCalls();
        plan.fail_errno = error;
        plan.fail_only = c.only;
        const TracedRun run = Run(home, plan);
        ASSERT_FALSE(run.timed_out);
        EXPECT_GE(run.failed, 1u);
        EXPECT_EQ(run.result.status, 1) << run.result.out;
        EXPECT_TRUE(run.result.err.starts_with(store.message)) << run.result.err;
        EXPECT_EQ(home.Files(), std::vector<std::string>{}) << "left in the wallet directory";

        const TracedRun again = Run(home, {});
        EXPECT_EQ(again.result.status, 0) << again.result.err;
        EXPECT_FALSE(Damage(home, command_)) << *Damage(home, command_);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, SaveSyncFailure,
                         testing::Values(Source::kCreate, Source::kCreateHd, Source::kMnemonic),
                         SourceName);

}  // namespace
}  // namespace korvane::test
