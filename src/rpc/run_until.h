#pragma once

// Running an io_context on the calling thread until an operation started on
// it has completed, for the transports that wait for a node without an io
// thread of their own (or before starting it).
#include <chrono>

#include <boost/asio/io_context.hpp>

namespace korvane::rpc {

// Runs handlers until `done()` holds or `deadline` passes; false when the
// deadline came first (the operation is then still under way: cancel it and
// RunUntilDone).
template <typename Done>
bool RunUntil(boost::asio::io_context& ioc, std::chrono::steady_clock::time_point deadline,
              Done done) {
  ioc.restart();
  while (!done()) {
    if (ioc.run_one_until(deadline) == 0 && !done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      ioc.restart();
    }
  }
  return true;
}

// Runs handlers until `done()` holds, however long that takes.
template <typename Done>
void RunUntilDone(boost::asio::io_context& ioc, Done done) {
  ioc.restart();
  while (!done()) ioc.run_one();
}

}  // namespace korvane::rpc
