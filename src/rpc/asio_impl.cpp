// The compiled parts of Asio, its TLS layer and Beast, built once here rather
// than inline in every file that uses them (the library's "separate
// compilation" mode, switched on for every user of the rpc layer).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
