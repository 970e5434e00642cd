// The message header in network byte order: see message.h.
#include "zel/protocol/message.h"

namespace zel::protocol {
namespace {

// The high byte goes first whatever the host's own order: 0x0102 is written as the bytes 01 02.
void Put16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>((v >> 8) & 0xFF);
  p[1] = static_cast<char>(v & 0xFF);
}

// Each byte passes through unsigned char because plain char may be signed: 0xFF would then widen
// to -1, and its high bits would swamp the other byte in the OR.
std::uint16_t Get16(const char* p) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(p[0]) << 8) |
                                    static_cast<unsigned char>(p[1]));
}

}  // namespace

// The caller provides room for the whole header, since nothing is checked here. The 32-bit
// reserved field goes out as two halves, high half first: 0x00010002 becomes 00 01 00 02.
void EncodeHeader(const MessageHeader& h, char* out) {
  Put16(out + kCommandOffset, h.command);
  Put16(out + kStatusOffset, h.status);
  Put16(out + kReservedOffset, static_cast<std::uint16_t>(h.reserved >> 16));
  Put16(out + kReservedOffset + 2, static_cast<std::uint16_t>(h.reserved & 0xFFFF));
  Put16(out + kLengthOffset, h.length);
}

MessageHeader DecodeHeader(const char* in) {
  MessageHeader h;
  h.command = Get16(in + kCommandOffset);
  h.status = Get16(in + kStatusOffset);
  h.reserved = (static_cast<std::uint32_t>(Get16(in + kReservedOffset)) << 16) |
               Get16(in + kReservedOffset + 2);
  h.length = Get16(in + kLengthOffset);
  return h;
}

const char* WireErrorText(WireError e) {
  switch (e) {
    case WireError::kNone:
      return "no error";
    case WireError::kFieldTooLong:
      return "a text does not fit its field";
    case WireError::kShort:
      return "message too short";
    case WireError::kOverlong:
      return "message too long";
    case WireError::kBadLength:
      return "header length outside 10..1600";
    case WireError::kLengthMismatch:
      return "header length differs from the message";
    case WireError::kWrongCommand:
      return "unexpected command code";
  }
  return "unknown error";
}

// The size check comes first because DecodeHeader reads without bounds. The view must hold exactly
// one message: 12 bytes whose header says 10 give kLengthMismatch, while a header length of 5
// already stops at kBadLength.
WireResult<MessageHeader> ParseHeader(std::string_view message) {
  using R = WireResult<MessageHeader>;
  if (message.size() < kHeaderSize) return R::Fail(WireError::kShort);
  MessageHeader h = DecodeHeader(message.data());
  if (!IsValidMessageLength(h.length)) return R::Fail(WireError::kBadLength);
  if (message.size() != h.length) return R::Fail(WireError::kLengthMismatch);
  return R::Of(h);
}

std::string BuildHeaderOnly(std::uint16_t command, std::uint16_t status) {
  std::string out(kHeaderSize, '\0');
  MessageHeader h;
  h.command = command;
  h.status = status;
  // The length field counts the header itself, as ParseHeader compares it with the size of the
  // whole message.
  h.length = static_cast<std::uint16_t>(kHeaderSize);
  EncodeHeader(h, out.data());
  return out;
}

}  // namespace zel::protocol
