#pragma once
// Descriptor housekeeping that differs between platforms, kept apart from the portable server
// code: the open-files limit, and sockets that child processes (the web view's helpers, say)
// never inherit.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>

namespace korvane::net {

// Raises the soft limit on open files to the hard limit. Returns the soft limit now in force,
// 0 where the platform has no such limit.
std::uint64_t RaiseOpenFileLimit();

// The soft limit on open files, 0 where the platform has none.
std::uint64_t OpenFileLimit();

// Opens `acceptor` for `protocol` with a socket that child processes do not inherit.
void OpenUninherited(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp& protocol,
                     boost::system::error_code& ec);

#ifdef _WIN32
// Makes an accepted connection's handle one that child processes do not inherit.
void ClearInheritance(boost::asio::ip::tcp::socket& socket);
#else
// Takes one waiting connection without blocking (would_block when none waits), as a socket of
// `context` that child processes do not inherit.
boost::asio::ip::tcp::socket AcceptUninherited(boost::asio::ip::tcp::acceptor& acceptor,
                                               boost::asio::io_context& context, boost::system::error_code& ec);
#endif

}  // namespace korvane::net
