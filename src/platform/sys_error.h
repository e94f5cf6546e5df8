#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvane::platform {

// A file-system failure as "OP PATH: reason", reason being `reason` or the
// system's text for the error number `err`; ENOENT is of kind kNotFound.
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
  Error error = SysError(op, path, std::strerror(err));
  if (err == ENOENT) error.kind = ErrorKind::kNotFound;
  return error;
}

}  // namespace korvane::platform
