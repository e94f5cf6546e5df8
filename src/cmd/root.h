#pragma once

#include <functional>
#include <memory>

#include "cli/command.h"
#include "cmd/handlers.h"

namespace korvane::cmd {

// The storage of every command's options, holding the defaults until the
// parser overwrites them.
struct OptionStore {
  CreateOptions create;
  ImportOptions import;
  ListOptions list;
  SignOptions sign;
  SendOptions send;
  BalanceOptions balance;
  ExportOptions export_;
  DeleteOptions delete_;
  RecoverOptions recover;
};

// The handler each command calls; tests may put their own in place.
struct Handlers {
  std::function<Result<void>(const CreateOptions&, Io&)> create = RunCreate;
  std::function<Result<void>(const ImportOptions&, Io&)> import = RunImport;
  std::function<Result<void>(const ListOptions&, Io&)> list = RunList;
  std::function<Result<void>(const SignOptions&, Io&)> sign = RunSign;
  std::function<Result<void>(const SendOptions&, Io&)> send = RunSend;
  std::function<Result<void>(const BalanceOptions&, Io&)> balance = RunBalance;
  std::function<Result<void>(const ExportOptions&, Io&)> export_ = RunExport;
  std::function<Result<void>(const DeleteOptions&, Io&)> delete_ = RunDelete;
  std::function<Result<void>(const RecoverOptions&, Io&)> recover = RunRecover;
};

// The root command `korvane` with its nine commands in attach order, every
// option bound to `store`. `store`, `handlers` and `io` must outlive the tree.
[[nodiscard]] std::unique_ptr<cli::Command> BuildRootCommand(OptionStore& store,
                                                             const Handlers& handlers, Io& io);

}  // namespace korvane::cmd
