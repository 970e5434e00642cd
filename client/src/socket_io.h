// Small POSIX socket helpers shared by the FTP client and the server connection:
// connects to dotted IPv4 addresses, whole sends and receives bounded by a
// deadline. Private to the client library.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "zel/fd.h"

namespace zel::client {

// Waits are given in milliseconds; a negative time means no limit.
inline constexpr int kForever = -1;

// Milliseconds of a monotonic clock, for deadlines.
std::int64_t NowMs();

// Parses a dotted IPv4 address (four decimal numbers, nothing else, no name
// lookup). False for any other text.
bool ParseDottedAddress(const std::string& text, in_addr* out);

// A blocking TCP connection to addr:port; an invalid UniqueFd on failure.
UniqueFd ConnectTcp(const in_addr& addr, int port);

// Sends all n bytes (retrying partial sends, never raising SIGPIPE).
bool SendAll(int fd, const void* data, std::size_t n);

// Waits until fd is readable, at most timeoutMs. True when readable.
bool WaitReadable(int fd, int timeoutMs);

// One recv of at most n bytes after waiting at most timeoutMs for data.
// Returns the byte count, 0 when the peer closed, -1 on failure or time-out.
long RecvSome(int fd, void* buf, std::size_t n, int timeoutMs);

// Receives exactly n bytes, waiting at most timeoutMs in all. False when the
// peer closes early, a receive fails, or time runs out.
bool RecvExact(int fd, void* buf, std::size_t n, int timeoutMs);

}  // namespace zel::client
