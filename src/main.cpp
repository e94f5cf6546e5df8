#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/run.h"
#include "cmd/root.h"
#include "platform/console.h"
#include "platform/explorer.h"

int main(int argc, char** argv) {
  using namespace korvane;
  platform::FdOStream out(1);
  platform::FdOStream err(2);
  platform::FdIStream in(0);

  if (platform::StartedFromExplorer()) {
    err << "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n";
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return 1;
  }

  cmd::OptionStore store;
  const cmd::Handlers handlers;
  cmd::Io io{out, in};
  auto root = cmd::BuildRootCommand(store, handlers, io);

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto result = cli::Execute(*root, args, out, err); !result) {
    err << "Error: " << result.error().message << '\n';
    return 1;
  }
  return 0;
}
