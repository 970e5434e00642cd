// Command and status codes of the client connection. A request carries its
// command code; its reply carries the same code (2000 for every reply to a
// login) and one of the status codes below.
#pragma once

#include <cstdint>

namespace zel::protocol {

// Requests from the client library to the server.
inline constexpr std::uint16_t CONNECTSERVER = 2000;
inline constexpr std::uint16_t GETUSERGROUPS = 2001;
inline constexpr std::uint16_t GETGROUPVARS = 2002;
inline constexpr std::uint16_t EXECGROUPS = 2003;
inline constexpr std::uint16_t CHANGEUSERPWD = 2004;
inline constexpr std::uint16_t BESPEAKTASK = 2005;
inline constexpr std::uint16_t GETUSERFINISHEDTASKS = 2006;
inline constexpr std::uint16_t GETTASKRESULT = 2007;
inline constexpr std::uint16_t GETUSERWAITTASKS = 2008;
inline constexpr std::uint16_t DELETEUSERTASK = 2009;

// Reply statuses. A successful BESPEAKTASK reply carries the task number in
// the status field instead (see TaskNumberStatus in layouts.h).
inline constexpr std::uint16_t STATUS_OK = 0;
inline constexpr std::uint16_t STATUS_IP_REFUSED = 3000;
inline constexpr std::uint16_t STATUS_TOO_MANY = 3001;
inline constexpr std::uint16_t STATUS_BAD_LOGIN = 3002;
inline constexpr std::uint16_t STATUS_NOT_LOGIN = 3003;
inline constexpr std::uint16_t STATUS_RUN_NO_GROUPS = 3004;
inline constexpr std::uint16_t STATUS_RUN_BAD_VALUES = 3005;
inline constexpr std::uint16_t STATUS_RUN_FAILED = 3006;
inline constexpr std::uint16_t STATUS_PWD_NO_USER = 3007;
inline constexpr std::uint16_t STATUS_PWD_WRONG_OLD = 3008;
inline constexpr std::uint16_t STATUS_PWD_TOO_LONG = 3009;
inline constexpr std::uint16_t STATUS_FILE_OR_STORE_FAILED = 3010;
inline constexpr std::uint16_t STATUS_ALREADY_ONLINE = 3011;
inline constexpr std::uint16_t STATUS_BOOK_FAILED = 3012;
inline constexpr std::uint16_t STATUS_BOOK_DUPLICATE = 3013;
inline constexpr std::uint16_t STATUS_NO_SUCH_TASK = 3014;
inline constexpr std::uint16_t STATUS_NO_RESULT_YET = 3015;
inline constexpr std::uint16_t STATUS_DELETE_FAILED = 3016;

// True for the commands a logged-in connection accepts (2001 to 2009).
inline constexpr bool IsSessionCommand(std::uint16_t command) {
  return command >= GETUSERGROUPS && command <= DELETEUSERTASK;
}

// The upper-case name of a command ("CONNECTSERVER", ...), or nullptr for an
// unknown code. For logs and test messages.
const char* CommandName(std::uint16_t command);
// The name of a status ("STATUS_OK", ...), or nullptr for an unknown code.
const char* StatusName(std::uint16_t status);

}  // namespace zel::protocol
