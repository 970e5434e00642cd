// The message header and the outcome type shared by the builders and parsers.
//
// A message is a 10-byte MessageHeader followed by 0 to 1590 payload bytes;
// every 16-bit number travels in network byte order (big-endian):
//
//   offset 0  width 2  command   the request's code; a reply copies it
//   offset 2  width 2  status    0 in requests; the status code in replies
//   offset 4  width 4  reserved  0
//   offset 8  width 2  length    total length of the message, header included
//
// Texts are narrow GBK bytes and are never converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::protocol {

inline constexpr std::size_t kHeaderSize = 10;
inline constexpr std::size_t kMaxMessageSize = 1600;
inline constexpr std::size_t kMaxPayloadSize = kMaxMessageSize - kHeaderSize;  // 1590

inline constexpr std::size_t kCommandOffset = 0;
inline constexpr std::size_t kStatusOffset = 2;
inline constexpr std::size_t kReservedOffset = 4;
inline constexpr std::size_t kLengthOffset = 8;

struct MessageHeader {
  std::uint16_t command = 0;
  std::uint16_t status = 0;
  std::uint32_t reserved = 0;
  std::uint16_t length = 0;  // total message length, header included
};

// A declared message length the connection can carry (10 to 1600). Any other
// length means the peer does not speak this protocol: the connection must end.
inline constexpr bool IsValidMessageLength(std::size_t length) {
  return length >= kHeaderSize && length <= kMaxMessageSize;
}

// Writes the header into out[0..10) in network byte order.
void EncodeHeader(const MessageHeader& h, char* out);
// Reads a header from in[0..10). No check is made here; see ParseHeader.
MessageHeader DecodeHeader(const char* in);

// Why a message could not be built or parsed.
enum class WireError {
  kNone = 0,
  kFieldTooLong,    // a text does not fit its field; nothing may be sent
  kShort,           // fewer bytes than the header or the layout needs
  kOverlong,        // more bytes than the layout allows
  kBadLength,       // the header's length is outside 10..1600
  kLengthMismatch,  // the header's length differs from the bytes given
  kWrongCommand,    // the message carries another command code
};

// A short English description of the error, for logs and test messages.
const char* WireErrorText(WireError e);

// The outcome of a builder or parser: the value when error is kNone.
template <class T>
struct WireResult {
  WireError error = WireError::kNone;
  T value{};

  bool ok() const { return error == WireError::kNone; }
  explicit operator bool() const { return ok(); }

  static WireResult Fail(WireError e) {
    WireResult r;
    r.error = e;
    return r;
  }
  static WireResult Of(T v) {
    WireResult r;
    r.value = std::move(v);
    return r;
  }
};

// Reads the header of a complete message and checks it against the bytes:
// kShort below 10 bytes, kBadLength for a length outside 10..1600,
// kLengthMismatch when the byte count differs from the declared length.
WireResult<MessageHeader> ParseHeader(std::string_view message);

// A message of exactly the header: the given command and status, length 10.
// Used for the login reply, every status reply and the requests without a
// payload (GETUSERGROUPS, GETUSERFINISHEDTASKS, GETUSERWAITTASKS).
std::string BuildHeaderOnly(std::uint16_t command, std::uint16_t status = 0);

}  // namespace zel::protocol
