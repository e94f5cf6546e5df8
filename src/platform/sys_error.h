#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::platform {

// A file-system failure as "OP PATH: reason", reason being `reason` or the
// system's text for the error number `err`.
[[nodiscard]] inline Error SysError(std::string_view op, std::string_view path,
                                    std::string_view reason) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += reason;
  return Error{std::move(message), nullptr};
}

[[nodiscard]] inline Error SysError(std::string_view op, std::string_view path, int err) {
  return SysError(op, path, std::strerror(err));
}

}  // namespace korvane::platform
