// Request and reply layouts: see layouts.h.
#include "zel/protocol/layouts.h"

#include <cstring>

#include "zel/fields.h"

namespace zel::protocol {
namespace {

// A zero-filled message of the given total length with its header written.
std::string NewMessage(std::uint16_t command, std::uint16_t status, std::size_t length) {
  // The zero fill supplies the terminators and the unused tail of each field, so PutText copies
  // only the text itself.
  std::string out(length, '\0');
  MessageHeader h;
  h.command = command;
  h.status = status;
  // The cast loses nothing, as the callers in this file pass at most 1600.
  h.length = static_cast<std::uint16_t>(length);
  EncodeHeader(h, out.data());
  return out;
}

// Copies text into the payload field at offset; the rest of the field keeps
// its zero bytes. The caller has checked the text's length.
void PutText(std::string& message, std::size_t offset, std::string_view text) {
  // Payload offsets start after the header: the login password at offset 15 lands at message byte
  // 25. Nothing is checked here, so an oversized text would overwrite the next field or run past
  // the string.
  std::memcpy(message.data() + kHeaderSize + offset, text.data(), text.size());
}

// A payload field: its bytes up to the first zero byte, at most width.
std::string TakeField(std::string_view message, std::size_t offset, std::size_t width) {
  // Reads without a bounds check, so CheckRequest must have accepted the message first. The last
  // BESPEAKTASK field ends at 10 + 915 + 99 = 1024, exactly the end of the message.
  return GetField(message.data() + kHeaderSize + offset, width);
}

// Header checks plus the exact layout length and the command.
WireError CheckRequest(std::string_view message, std::uint16_t command, std::size_t length) {
  // ParseHeader has matched the declared length to the bytes given, so the comparisons below hold
  // for both.
  WireResult<MessageHeader> h = ParseHeader(message);
  if (!h) return h.error;
  if (message.size() < length) return WireError::kShort;
  if (message.size() > length) return WireError::kOverlong;
  // Tested last, so kWrongCommand implies a message of the right size. A 10-byte GETUSERGROUPS
  // sent in place of the login therefore yields kShort, not kWrongCommand.
  if (h.value.command != command) return WireError::kWrongCommand;
  return WireError::kNone;
}

// The payload text of a variable-length request, up to its first zero byte.
std::string PayloadText(std::string_view message) {
  // The subtraction needs a message of at least 10 bytes, so ParseHeader has to succeed before
  // this is called.
  return GetField(message.data() + kHeaderSize, message.size() - kHeaderSize);
}

// The message is only as long as its digits: 42 gives 12 bytes with length 12 in the header. The
// reader finds the end of the number from that length, as no zero byte follows.
std::string TaskNumberMessage(std::uint16_t command, int number) {
  std::string digits = std::to_string(number);
  std::string out = NewMessage(command, 0, kHeaderSize + digits.size());
  PutText(out, 0, digits);
  return out;
}

}  // namespace

// ---- Request builders ------------------------------------------------------

WireResult<std::string> BuildConnectServer(std::string_view user, std::string_view password) {
  using R = WireResult<std::string>;
  // Both texts are checked before anything is written. A 15-byte name fills its field up to the
  // password's first byte, so a 16th byte would be lost under the password.
  if (user.size() > kNameMax || password.size() > kNameMax)
    return R::Fail(WireError::kFieldTooLong);
  std::string out = NewMessage(CONNECTSERVER, 0, kConnectServerLength);
  PutText(out, kConnectUserOffset, user);
  PutText(out, kConnectPasswordOffset, password);
  return R::Of(std::move(out));
}

std::string BuildSimpleRequest(std::uint16_t command) { return BuildHeaderOnly(command, 0); }

WireResult<std::string> BuildGetGroupVars(std::string_view group) {
  using R = WireResult<std::string>;
  if (group.size() > kMaxPayloadSize) return R::Fail(WireError::kFieldTooLong);
  std::string out = NewMessage(GETGROUPVARS, 0, kHeaderSize + group.size());
  PutText(out, 0, group);
  return R::Of(std::move(out));
}

WireResult<std::string> BuildExecGroups(std::string_view groups, std::string_view values) {
  using R = WireResult<std::string>;
  // The limits are one below the widths, which keeps a zero byte between the group list and the
  // values and another at the end.
  if (groups.size() > kGroupListMax || values.size() > kValuesMax)
    return R::Fail(WireError::kFieldTooLong);
  std::string out = NewMessage(EXECGROUPS, 0, kExecGroupsLength);
  PutText(out, kExecGroupsGroupsOffset, groups);
  PutText(out, kExecGroupsValuesOffset, values);
  return R::Of(std::move(out));
}

WireResult<std::string> BuildChangeUserPwd(std::string_view user, std::string_view oldPassword,
                                           std::string_view newPassword) {
  using R = WireResult<std::string>;
  if (user.size() > kNameMax || oldPassword.size() > kNameMax || newPassword.size() > kNameMax)
    return R::Fail(WireError::kFieldTooLong);
  std::string out = NewMessage(CHANGEUSERPWD, 0, kChangeUserPwdLength);
  PutText(out, kChangePwdUserOffset, user);
  PutText(out, kChangePwdOldOffset, oldPassword);
  PutText(out, kChangePwdNewOffset, newPassword);
  return R::Of(std::move(out));
}

WireResult<std::string> BuildBespeakTask(std::string_view groups, std::string_view values,
                                         std::string_view execTime, std::string_view description) {
  using R = WireResult<std::string>;
  // A 14-byte time leaves payload byte 914 zero, just before the description at 915. The
  // description may use its whole width because the message ends there.
  if (groups.size() > kGroupListMax || values.size() > kValuesMax ||
      execTime.size() > kExecTimeMax || description.size() > kDescriptionMax)
    return R::Fail(WireError::kFieldTooLong);
  std::string out = NewMessage(BESPEAKTASK, 0, kBespeakTaskLength);
  PutText(out, kBespeakGroupsOffset, groups);
  PutText(out, kBespeakValuesOffset, values);
  PutText(out, kBespeakExecTimeOffset, execTime);
  PutText(out, kBespeakDescriptionOffset, description);
  return R::Of(std::move(out));
}

std::string BuildGetTaskResult(int number) { return TaskNumberMessage(GETTASKRESULT, number); }
std::string BuildDeleteUserTask(int number) { return TaskNumberMessage(DELETEUSERTASK, number); }

// ---- Request parsers -------------------------------------------------------

WireResult<ConnectServerRequest> ParseConnectServer(std::string_view message) {
  using R = WireResult<ConnectServerRequest>;
  // The error is passed on unchanged because the server answers kWrongCommand differently from the
  // other failures.
  if (WireError e = CheckRequest(message, CONNECTSERVER, kConnectServerLength);
      e != WireError::kNone)
    return R::Fail(e);
  ConnectServerRequest r;
  r.user = TakeField(message, kConnectUserOffset, kNameWidth);
  r.password = TakeField(message, kConnectPasswordOffset, kNameWidth);
  return R::Of(std::move(r));
}

WireResult<GetGroupVarsRequest> ParseGetGroupVars(std::string_view message) {
  using R = WireResult<GetGroupVarsRequest>;
  // The length varies here, so CheckRequest does not fit; the header check alone guarantees what
  // PayloadText needs. An empty payload succeeds with an empty group.
  WireResult<MessageHeader> h = ParseHeader(message);
  if (!h) return R::Fail(h.error);
  if (h.value.command != GETGROUPVARS) return R::Fail(WireError::kWrongCommand);
  GetGroupVarsRequest r;
  r.group = PayloadText(message);
  // An overlong name is cut, not refused: 1200 bytes become the first 999. ParseTaskNumberRequest
  // fails in the same situation.
  if (r.group.size() > kGroupNameRequestMax) r.group.resize(kGroupNameRequestMax);
  return R::Of(std::move(r));
}

WireResult<ExecGroupsRequest> ParseExecGroups(std::string_view message) {
  using R = WireResult<ExecGroupsRequest>;
  if (WireError e = CheckRequest(message, EXECGROUPS, kExecGroupsLength); e != WireError::kNone)
    return R::Fail(e);
  ExecGroupsRequest r;
  r.groups = TakeField(message, kExecGroupsGroupsOffset, kGroupListWidth);
  r.values = TakeField(message, kExecGroupsValuesOffset, kValuesWidth);
  return R::Of(std::move(r));
}

WireResult<ChangeUserPwdRequest> ParseChangeUserPwd(std::string_view message) {
  using R = WireResult<ChangeUserPwdRequest>;
  if (WireError e = CheckRequest(message, CHANGEUSERPWD, kChangeUserPwdLength);
      e != WireError::kNone)
    return R::Fail(e);
  ChangeUserPwdRequest r;
  r.user = TakeField(message, kChangePwdUserOffset, kNameWidth);
  r.oldPassword = TakeField(message, kChangePwdOldOffset, kNameWidth);
  r.newPassword = TakeField(message, kChangePwdNewOffset, kNameWidth);
  return R::Of(std::move(r));
}

WireResult<BespeakTaskRequest> ParseBespeakTask(std::string_view message) {
  using R = WireResult<BespeakTaskRequest>;
  if (WireError e = CheckRequest(message, BESPEAKTASK, kBespeakTaskLength); e != WireError::kNone)
    return R::Fail(e);
  BespeakTaskRequest r;
  r.groups = TakeField(message, kBespeakGroupsOffset, kGroupListWidth);
  r.values = TakeField(message, kBespeakValuesOffset, kValuesWidth);
  // The reader goes by the width, not by the builder's maximum, so a peer that fills the field
  // without a zero byte yields 15 bytes here. Code using the result must not count on 14.
  r.execTime = TakeField(message, kBespeakExecTimeOffset, kExecTimeWidth);
  r.description = TakeField(message, kBespeakDescriptionOffset, kDescriptionWidth);
  return R::Of(std::move(r));
}

WireResult<TaskNumberRequest> ParseTaskNumberRequest(std::string_view message,
                                                     std::uint16_t command) {
  using R = WireResult<TaskNumberRequest>;
  WireResult<MessageHeader> h = ParseHeader(message);
  if (!h) return R::Fail(h.error);
  if (h.value.command != command) return R::Fail(WireError::kWrongCommand);
  TaskNumberRequest r;
  r.number = PayloadText(message);
  // Measured after the cut at the first zero byte, so bytes behind a terminator do not count.
  // "1234567890" has ten characters and is refused, while an empty text passes.
  if (r.number.size() > kTaskNumberMax) return R::Fail(WireError::kFieldTooLong);
  return R::Of(std::move(r));
}

WireResult<MessageHeader> ParseSimpleRequest(std::string_view message, std::uint16_t command) {
  using R = WireResult<MessageHeader>;
  if (WireError e = CheckRequest(message, command, kHeaderSize); e != WireError::kNone)
    return R::Fail(e);
  // CheckRequest returns only an error code, so the header is read again for its value; this
  // second call cannot fail.
  return ParseHeader(message);
}

// ---- Reply builders --------------------------------------------------------

std::string BuildStatusReply(std::uint16_t command, std::uint16_t status) {
  return BuildHeaderOnly(command, status);
}

WireResult<std::string> BuildTextReply(std::uint16_t command, std::string_view text) {
  using R = WireResult<std::string>;
  // A zero byte inside the text is sent as it is, but ReplyText on the other side stops there.
  if (text.size() > kMaxPayloadSize) return R::Fail(WireError::kFieldTooLong);
  std::string out = NewMessage(command, STATUS_OK, kHeaderSize + text.size());
  PutText(out, 0, text);
  return R::Of(std::move(out));
}

WireResult<std::string> BuildTaskResultReply(std::string_view path, std::string_view files) {
  using R = WireResult<std::string>;
  // Each text keeps at least one zero byte behind it: 10 + 50 + 800 makes the 860 bytes.
  if (path.size() > kResultPathMax || files.size() > kResultFilesMax)
    return R::Fail(WireError::kFieldTooLong);
  std::string out = NewMessage(GETTASKRESULT, STATUS_OK, kTaskResultReplyLength);
  PutText(out, kTaskResultPathOffset, path);
  PutText(out, kTaskResultFilesOffset, files);
  return R::Of(std::move(out));
}

std::uint16_t TaskNumberStatus(long long taskNumber) {
  if (taskNumber < 0) return 0;
  // Only the low 16 bits travel: 70000 arrives as 70000 - 65536 = 4464.
  return static_cast<std::uint16_t>(static_cast<unsigned long long>(taskNumber) & 0xFFFFu);
}

std::string BuildBespeakTaskReply(long long taskNumber) {
  // The status field carries the task number here, so the client reads it from the header and
  // finds no payload.
  return BuildHeaderOnly(BESPEAKTASK, TaskNumberStatus(taskNumber));
}

// ---- Reply parsers ---------------------------------------------------------

WireResult<Reply> ParseReply(std::string_view message, std::uint16_t expectedCommand) {
  using R = WireResult<Reply>;
  WireResult<MessageHeader> h = ParseHeader(message);
  if (!h) return R::Fail(h.error);
  // The status is not judged here: a reply that reports a failure parses successfully, and the
  // caller has to look at header.status before using the payload.
  if (h.value.command != expectedCommand) return R::Fail(WireError::kWrongCommand);
  Reply r;
  r.header = h.value;
  // Copied so that the Reply does not depend on the receive buffer. For a header-only message the
  // substring starts at the end and is empty.
  r.payload = std::string(message.substr(kHeaderSize));
  return R::Of(std::move(r));
}

std::string ReplyText(const Reply& reply) {
  return GetField(reply.payload.data(), reply.payload.size());
}

WireResult<TaskResult> ParseTaskResultPayload(const Reply& reply) {
  using R = WireResult<TaskResult>;
  constexpr std::size_t kPayload = kTaskResultReplyLength - kHeaderSize;
  // The exact size is what allows the fixed offsets below. A header-only failure reply ends here
  // with kShort.
  if (reply.payload.size() < kPayload) return R::Fail(WireError::kShort);
  if (reply.payload.size() > kPayload) return R::Fail(WireError::kOverlong);
  TaskResult t;
  // Reads up to the maximum, not the width, so even a field filled to its last byte gives at most
  // 49 bytes.
  t.path = GetField(reply.payload.data() + kTaskResultPathOffset, kResultPathMax);
  t.files = GetField(reply.payload.data() + kTaskResultFilesOffset, kResultFilesMax);
  return R::Of(std::move(t));
}

// ---- Reply texts -----------------------------------------------------------

std::string ExecGroupsReplyText(std::string_view workDirectory, int clientNumber,
                                std::string_view fileList) {
  // No limit is applied here, and BuildTextReply refuses more than 1590 bytes, so the file list
  // has to be fitted beforehand to the room left by the folder, the number and the two separators.
  std::string out(workDirectory);
  out += '\\';
  out += std::to_string(clientNumber);
  out += '\r';
  out += fileList;
  return out;
}

ExecGroupsResult SplitExecGroupsReplyText(std::string_view text) {
  ExecGroupsResult r;
  // The first carriage return decides, so a folder name must not contain one. The line feed that
  // begins the file list stays in fileList, as SplitResultFileList expects.
  std::size_t cr = text.find('\r');
  if (cr == std::string_view::npos) {
    r.folder = std::string(text);
    return r;
  }
  r.folder = std::string(text.substr(0, cr));
  r.fileList = std::string(text.substr(cr + 1));
  return r;
}

std::string ResultFileListText(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    // The line feed goes before each name, so "a" and "b" give "\na\nb" and no names give an empty
    // text. A name containing a line feed would come back as two.
    out += '\n';
    out += n;
  }
  return out;
}

std::vector<std::string> SplitResultFileList(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // After a trailing line feed start equals the size; find then reports nothing, the empty piece
  // is skipped and the loop ends. "\na\n\nb" gives "a" and "b".
  while (start <= list.size()) {
    std::size_t lf = list.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? list.size() : lf;
    if (end > start) names.emplace_back(list.substr(start, end - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return names;
}

// The delimiters used below (";", ",", "\n") lie under 0x40, so they can
// never be the trail byte of a double-byte character: a cut just after or
// before one never splits a character.
std::string FitEntries(std::string_view text, std::size_t max, char terminator) {
  if (text.size() <= max) return std::string(text);
  std::size_t cut = text.substr(0, max).rfind(terminator);
  // The terminator stays with its entry: "aa;bbb;" cut to 5 bytes looks at "aa;bb" and returns
  // "aa;". If even the first entry does not fit, the result is empty.
  return cut == std::string_view::npos ? std::string() : std::string(text.substr(0, cut + 1));
}

std::string FitSeparated(std::string_view text, std::size_t max, char separator) {
  if (text.size() <= max) return std::string(text);
  // A separator at position max still ends a whole entry of at most max bytes.
  std::size_t cut = text.substr(0, max + 1).rfind(separator);
  // The separator itself is dropped. For "a,b,c" and 3 bytes, the window "a,b," has its last comma
  // at position 3, so "a,b" uses the full room.
  return cut == std::string_view::npos ? std::string() : std::string(text.substr(0, cut));
}

std::string FitFileList(std::string_view list, std::size_t max) {
  if (list.size() <= max) return std::string(list);
  // A line feed begins a piece, so cutting before the last one in the window drops the piece that
  // may be incomplete. "\nab\ncd" with 3 bytes finds the line feed at position 3 and keeps "\nab";
  // with 2 bytes it finds only the one at 0 and returns an empty text.
  std::size_t cut = list.substr(0, max + 1).rfind('\n');
  return cut == std::string_view::npos ? std::string() : std::string(list.substr(0, cut));
}

}  // namespace zel::protocol
