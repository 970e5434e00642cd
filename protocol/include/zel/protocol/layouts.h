// Request and reply layouts: field offsets and widths inside the payload
// (payload offset 0 is message offset 10), builders that produce the bytes of
// a message and parsers that take them apart.
//
// Builders refuse (kFieldTooLong) a text longer than its field allows instead
// of cutting it. Request parsers check the header, the command code and the
// exact length that the layout gives; a reader takes at most a field's width
// from each field, ending the text at its first zero byte.
//
// All functions are pure and safe for concurrent use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zel/protocol/codes.h"
#include "zel/protocol/message.h"

namespace zel::protocol {

// ---- Field widths and payload offsets ------------------------------------
//
// Width is the field's size on the wire; Max is the longest text that may be
// put into it. Names and passwords may fill their 15 bytes without a
// terminator; the other fields keep at least one zero byte, except the task
// description, which may fill its 99 bytes.

inline constexpr std::size_t kNameWidth = 15;  // user names and passwords
inline constexpr std::size_t kNameMax = 15;

inline constexpr std::size_t kGroupListWidth = 500;
inline constexpr std::size_t kGroupListMax = 499;
inline constexpr std::size_t kValuesWidth = 400;
inline constexpr std::size_t kValuesMax = 399;
inline constexpr std::size_t kExecTimeWidth = 15;
inline constexpr std::size_t kExecTimeMax = 14;
inline constexpr std::size_t kDescriptionWidth = 99;
inline constexpr std::size_t kDescriptionMax = 99;

inline constexpr std::size_t kResultPathWidth = 50;
inline constexpr std::size_t kResultPathMax = 49;
inline constexpr std::size_t kResultFilesWidth = 800;
inline constexpr std::size_t kResultFilesMax = 799;

// What the handlers take from the variable-length request payloads.
inline constexpr std::size_t kGroupNameRequestMax = 999;  // GETGROUPVARS
inline constexpr std::size_t kTaskNumberMax = 9;          // GETTASKRESULT, DELETEUSERTASK

// CONNECTSERVER: user name at 0, password at 15; 40 bytes in all.
inline constexpr std::size_t kConnectUserOffset = 0;
inline constexpr std::size_t kConnectPasswordOffset = 15;
inline constexpr std::size_t kConnectServerLength = 40;

// EXECGROUPS: group list at 0 (500), VariableValues at 500 (400); 910 bytes.
inline constexpr std::size_t kExecGroupsGroupsOffset = 0;
inline constexpr std::size_t kExecGroupsValuesOffset = 500;
inline constexpr std::size_t kExecGroupsLength = 910;

// CHANGEUSERPWD: user name at 0, old password at 15, new password at 30; 55.
inline constexpr std::size_t kChangePwdUserOffset = 0;
inline constexpr std::size_t kChangePwdOldOffset = 15;
inline constexpr std::size_t kChangePwdNewOffset = 30;
inline constexpr std::size_t kChangeUserPwdLength = 55;

// BESPEAKTASK: group list at 0 (500), VariableValues at 500 (400), execution
// time at 900 (15), description at 915 (99); 1024 bytes.
inline constexpr std::size_t kBespeakGroupsOffset = 0;
inline constexpr std::size_t kBespeakValuesOffset = 500;
inline constexpr std::size_t kBespeakExecTimeOffset = 900;
inline constexpr std::size_t kBespeakDescriptionOffset = 915;
inline constexpr std::size_t kBespeakTaskLength = 1024;

// GETTASKRESULT reply with status 0: result path at 0 (50), file list at 50
// (800); 860 bytes.
inline constexpr std::size_t kTaskResultPathOffset = 0;
inline constexpr std::size_t kTaskResultFilesOffset = 50;
inline constexpr std::size_t kTaskResultReplyLength = 860;

// ---- Request contents ----------------------------------------------------

struct ConnectServerRequest {
  std::string user;
  std::string password;
};

struct GetGroupVarsRequest {
  std::string group;
};

struct ExecGroupsRequest {
  std::string groups;  // names each followed by ";"
  std::string values;  // VariableValues: name "'" value ";" per Variable
};

struct ChangeUserPwdRequest {
  std::string user;
  std::string oldPassword;
  std::string newPassword;
};

struct BespeakTaskRequest {
  std::string groups;
  std::string values;
  std::string execTime;  // 14-digit time text
  std::string description;
};

// GETTASKRESULT and DELETEUSERTASK carry the task number as decimal digits.
// The parser hands the text on as it came; the task store converts it and
// treats a text that is not a decimal number as a failed statement.
struct TaskNumberRequest {
  std::string number;
};

// ---- Request builders (client side) ----------------------------------------

// 40 bytes; kFieldTooLong when the name or the password exceeds 15 bytes.
WireResult<std::string> BuildConnectServer(std::string_view user, std::string_view password);
// GETUSERGROUPS, GETUSERFINISHEDTASKS, GETUSERWAITTASKS: the 10-byte header.
std::string BuildSimpleRequest(std::uint16_t command);
// 10 + name length, the name without a terminator; kFieldTooLong above 1590.
WireResult<std::string> BuildGetGroupVars(std::string_view group);
// 910 bytes; kFieldTooLong for a group list over 499 or values over 399 bytes.
WireResult<std::string> BuildExecGroups(std::string_view groups, std::string_view values);
// 55 bytes; kFieldTooLong when a field exceeds 15 bytes.
WireResult<std::string> BuildChangeUserPwd(std::string_view user, std::string_view oldPassword,
                                           std::string_view newPassword);
// 1024 bytes; kFieldTooLong for groups over 499, values over 399, a time over
// 14 or a description over 99 bytes.
WireResult<std::string> BuildBespeakTask(std::string_view groups, std::string_view values,
                                         std::string_view execTime, std::string_view description);
// 10 + digit count: the number in decimal ("%d"), no terminator.
std::string BuildGetTaskResult(int number);
std::string BuildDeleteUserTask(int number);

// ---- Request parsers (server side) ---------------------------------------

// The login. The length is checked before the command: a message shorter
// than 40 bytes (kShort, or kLengthMismatch for bytes that differ from the
// header's length) is no login, and the server closes without a reply, as
// for every other failure except kWrongCommand: a 40-byte message of another
// command, which is answered with STATUS_NOT_LOGIN.
WireResult<ConnectServerRequest> ParseConnectServer(std::string_view message);
// The payload text up to its first zero byte, at most 999 bytes.
WireResult<GetGroupVarsRequest> ParseGetGroupVars(std::string_view message);
WireResult<ExecGroupsRequest> ParseExecGroups(std::string_view message);
WireResult<ChangeUserPwdRequest> ParseChangeUserPwd(std::string_view message);
WireResult<BespeakTaskRequest> ParseBespeakTask(std::string_view message);
// command is GETTASKRESULT or DELETEUSERTASK. kFieldTooLong when the number
// text is longer than 9 characters (it cannot name a task); the handler
// answers as for an unknown task.
WireResult<TaskNumberRequest> ParseTaskNumberRequest(std::string_view message,
                                                     std::uint16_t command);
// A request without payload (length exactly 10) of the given command.
WireResult<MessageHeader> ParseSimpleRequest(std::string_view message, std::uint16_t command);

// ---- Reply builders (server side) ----------------------------------------

// 10 bytes: command copied from the request, the status.
std::string BuildStatusReply(std::uint16_t command, std::uint16_t status);
// Status 0 and the text right after the header, no terminator; length 10 plus
// the text length. kFieldTooLong for a text over 1590 bytes: fit lists first
// with FitEntries / FitFileList.
WireResult<std::string> BuildTextReply(std::uint16_t command, std::string_view text);
// The successful GETTASKRESULT reply: 860 bytes. kFieldTooLong for a path over
// 49 or a file list over 799 bytes.
WireResult<std::string> BuildTaskResultReply(std::string_view path, std::string_view files);
// The status field of a BESPEAKTASK reply for the store's result r >= 0: the
// task number's low 16 bits (0 when stored without a readable number).
std::uint16_t TaskNumberStatus(long long taskNumber);
std::string BuildBespeakTaskReply(long long taskNumber);

// ---- Reply parsers (client side) ---------------------------------------

struct Reply {
  MessageHeader header;
  std::string payload;  // the bytes after the header
};

// Any reply: header checks as ParseHeader, and kWrongCommand when the command
// differs from expectedCommand (2000 for the login reply).
WireResult<Reply> ParseReply(std::string_view message, std::uint16_t expectedCommand);
// The text of a header + text reply: the payload up to its first zero byte.
std::string ReplyText(const Reply& reply);

struct TaskResult {
  std::string path;   // the remote result folder, at most 49 bytes
  std::string files;  // the result file list, at most 799 bytes
};
// The payload of a GETTASKRESULT reply with status 0: kShort / kOverlong
// unless it is exactly 850 bytes.
WireResult<TaskResult> ParseTaskResultPayload(const Reply& reply);

// ---- Reply texts ---------------------------------------------------------

// The EXECGROUPS reply text "%s\\%d\r%s": WorkDirectory name, a backslash, the
// client number, a carriage return and the result file list.
std::string ExecGroupsReplyText(std::string_view workDirectory, int clientNumber,
                                std::string_view fileList);

struct ExecGroupsResult {
  std::string folder;    // "WorkDirectory\\client number", the remote folder
  std::string fileList;  // "\n" before each name
};
// Splits an EXECGROUPS reply text at its first carriage return. A text without
// one is all folder and no files.
ExecGroupsResult SplitExecGroupsReplyText(std::string_view text);

// A result file list: each name preceded by a line feed.
std::string ResultFileListText(const std::vector<std::string>& names);
// The names of a result file list, in order; empty pieces are skipped.
std::vector<std::string> SplitResultFileList(std::string_view list);

// The longest prefix of text, at most max bytes, made of whole entries that
// each end with terminator (";" for task lists and Variable entries, ","
// for group names without their final comma use FitSeparated). Texts that
// fit are returned unchanged.
std::string FitEntries(std::string_view text, std::size_t max, char terminator);
// As FitEntries for entries separated by separator (no separator after the
// last one): "a,b,c" cut to 4 bytes is "a,b".
std::string FitSeparated(std::string_view text, std::size_t max, char separator);
// The longest prefix of a result file list, at most max bytes, that holds only
// whole "\n" + name pieces.
std::string FitFileList(std::string_view list, std::size_t max);

}  // namespace zel::protocol
