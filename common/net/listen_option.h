#pragma once
// The socket option that lets a listener rebind over TIME_WAIT leftovers without ever sharing its
// port with a second listener. On Linux that is SO_REUSEADDR (sharing would need SO_REUSEPORT).
// On Windows SO_REUSEADDR lets another process bind the same port and take its connections, so
// the listener claims the port with SO_EXCLUSIVEADDRUSE instead.

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace korvane::net {

inline void SetListenerReuse(boost::asio::ip::tcp::acceptor& acceptor, boost::system::error_code& ec) {
#ifdef _WIN32
  using ExclusiveAddressUse = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  acceptor.set_option(ExclusiveAddressUse(true), ec);
#else
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
#endif
}

}  // namespace korvane::net
