#pragma once

// Every time limit on the conversation with a node, each declared once here
// with what it bounds. Nothing else waits for a node with a limit: the
// WebSocket handshake and the wait for an answer, on every transport, take as
// long as the node takes.
#include <chrono>

namespace korvane::rpc {

// Reaching a node over TCP (http, https, ws, wss): name resolution and the
// connection together, and through a proxy the connection to the proxy and
// its CONNECT tunnel to the node as well.
inline constexpr std::chrono::seconds kConnectLimit{30};

// The TLS handshake of https and wss, counted from its start.
inline constexpr std::chrono::seconds kTlsHandshakeLimit{10};

// Opening the local endpoint: a named pipe (on Windows, while every instance
// is busy), or where there are none a Unix domain socket whose listener has
// no room in its queue.
inline constexpr std::chrono::seconds kLocalOpenLimit{2};

// Writing one request on a WebSocket, pipe or standard-stream connection.
inline constexpr std::chrono::seconds kWriteLimit{10};

// Re-opening a WebSocket connection after a failed write, the handshake
// included. (A local endpoint re-opens within kLocalOpenLimit, the standard
// streams need no opening.)
inline constexpr std::chrono::seconds kReopenLimit{10};

// A WebSocket connection with no request written for this long is pinged ...
inline constexpr std::chrono::seconds kIdleBeforePing{30};
// ... the ping must be written within this ...
inline constexpr std::chrono::seconds kPingWriteLimit{5};
// ... and some frame must come back within this after it, or the connection
// is dropped.
inline constexpr std::chrono::seconds kPongLimit{30};

}  // namespace korvane::rpc
