#include "base/error.h"

#include <utility>

namespace korvane {

const Error& Error::Root() const {
  const Error* e = this;
  while (e->cause) e = e->cause.get();
  return *e;
}

std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error{std::move(message), nullptr});
}

std::unexpected<Error> Wrap(std::string_view outer, Error inner) {
  std::string message(outer);
  message += ": ";
  message += inner.message;
  const ErrorKind kind = inner.kind;
  return std::unexpected(
      Error{std::move(message), std::make_shared<const Error>(std::move(inner)), kind});
}

}  // namespace korvane
