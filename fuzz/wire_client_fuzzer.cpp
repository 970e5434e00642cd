// The client's side of the wire: a reply of any bytes for each command,
// and the texts taken out of a successful one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zel/protocol/protocol.h"

namespace zp = zel::protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::uint16_t command = zp::CONNECTSERVER; command <= zp::CONNECTSERVER + 12; ++command) {
    zp::WireResult<zp::Reply> r = zp::ParseReply(bytes, command);
    if (!r) continue;
    (void)zp::ParseTaskResultPayload(r.value);
    (void)zp::SplitExecGroupsReplyText(r.value.payload);
  }
  (void)zp::SplitExecGroupsReplyText(bytes);
  return 0;
}
