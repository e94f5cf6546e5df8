#include "platform/process.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string_view>

#include "platform/console.h"

namespace korvane::platform {
namespace {

[[noreturn]] void OnTerminate() noexcept {
  ReportCurrentException();
  // Nothing is left to flush (the console is unbuffered), and running static
  // destructors while another thread may still use them is unsafe.
  std::_Exit(1);
}

}  // namespace

void ReportCurrentException() noexcept {
  // Straight to the descriptor: when memory has run out, a message that
  // needs a heap allocation would not get out.
  FdStreamBuf err(2);
  const auto put = [&err](std::string_view text) {
    err.sputn(text.data(), static_cast<std::streamsize>(text.size()));
  };
  try {
    if (const std::exception_ptr current = std::current_exception()) {
      std::rethrow_exception(current);
    }
    put("Error: internal error\n");
  } catch (const std::bad_alloc&) {
    put("Error: out of memory\n");
  } catch (const std::exception& e) {
    put("Error: ");
    put(e.what());
    put("\n");
  } catch (...) {
    put("Error: internal error\n");
  }
}

void ExitCleanlyOnUncaughtException() { std::set_terminate(&OnTerminate); }

}  // namespace korvane::platform
