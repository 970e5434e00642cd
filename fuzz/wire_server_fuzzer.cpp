// The server's side of the wire: framing of arbitrary bytes, then every
// request parser on each whole message.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zel/protocol/protocol.h"

namespace zp = zel::protocol;

// Cuts the input into messages with one reused FrameReceiver and gives each whole message to all
// the parsers, whatever its command code, so they also meet requests meant for another parser.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zp::FrameReceiver rx;
  while (!bytes.empty()) {
    std::size_t taken = rx.Feed(bytes);
    bytes.remove_prefix(taken);
    if (rx.state() == zp::FrameReceiver::State::kBadLength) break;
    // The input ended inside a message, such as 30 bytes of a declared 50.
    if (!rx.complete()) break;
    const std::string& m = rx.message();
    (void)zp::ParseConnectServer(m);
    (void)zp::ParseGetGroupVars(m);
    (void)zp::ParseExecGroups(m);
    (void)zp::ParseChangeUserPwd(m);
    (void)zp::ParseBespeakTask(m);
    (void)zp::ParseTaskNumberRequest(m, zp::GETTASKRESULT);
    (void)zp::ParseTaskNumberRequest(m, zp::DELETEUSERTASK);
    (void)zp::ParseSimpleRequest(m, zp::GETUSERGROUPS);
    // Comes after the parsers because m refers to the receiver's own buffer.
    rx.Reset();
    if (taken == 0) break;
  }
  return 0;
}
