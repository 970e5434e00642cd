// The service manager's notify protocol (systemd, Type=notify): one datagram
// with "READY=1", "STOPPING=1" or "STATUS=..." to the socket that
// NOTIFY_SOCKET names (a path, or "@name" in the abstract namespace).
#pragma once

#include <string>

namespace zel {

// Sends state. True when it was sent; false without NOTIFY_SOCKET (not run
// by a service manager) or when the socket cannot be reached.
bool NotifyServiceManager(const std::string& state);

}  // namespace zel
