// The notify protocol: see service_notify.h.
#include "zel/server/service_notify.h"

#include "zel/fd.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace zel {

bool NotifyServiceManager(const std::string& state) {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (!name || !*name) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(name);
  // A name that fills sun_path is refused too, which leaves at least one zero byte after a path.
  if ((name[0] != '/' && name[0] != '@') || length >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, name, length);
  if (name[0] == '@') addr.sun_path[0] = '\0';  // the abstract namespace
  const UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  // The size covers only the bytes of the name, because in the abstract namespace trailing zeros
  // would count as part of it. For "@zel" that is the offset of sun_path plus 4.
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const ssize_t sent = ::sendto(fd.get(), state.data(), state.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&addr), size);
  // Only a datagram sent whole counts as success.
  return sent == static_cast<ssize_t>(state.size());
}

}  // namespace zel
