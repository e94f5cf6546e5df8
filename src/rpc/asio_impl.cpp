// The compiled parts of Asio, its TLS layer and Beast, built once here rather
// than inline in every file that uses them (the library's "separate
// compilation" mode, switched on for every user of the rpc layer).

// With the sanitizers on, GCC 12 takes a boost::optional inside Beast's
// parser for uninitialised (a false maybe-uninitialized warning).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
