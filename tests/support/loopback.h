#pragma once

namespace korvane::test {

// A TCP socket listening on 127.0.0.1 at a port the system picks; `*port`
// receives that port. Throws when the socket cannot be set up.
[[nodiscard]] int ListenOnLoopback(int backlog, int* port);

// A TCP socket connected to 127.0.0.1:`port`, or -1 when nothing answers.
[[nodiscard]] int ConnectToLoopback(int port);

}  // namespace korvane::test
