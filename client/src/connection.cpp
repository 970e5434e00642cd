// The client library's server connection and its exchanges.
#include "zel/client/connection.h"

#include <string.h>
#include <unistd.h>

#include <filesystem>

#include "socket_io.h"
#include "zel/fs_name.h"
#include "zel/tls/tls.h"
#include "zel/protocol/protocol.h"
#include "zel/password_rule.h"
#include "zel/timetext.h"

namespace zel::client {

namespace proto = zel::protocol;

namespace {

constexpr std::size_t kNameMax = proto::kNameMax;

// "A;B" becomes "A;B;" and an empty text becomes ";". Callers apply it before their length checks,
// so the added byte counts: a list of exactly kGroupListMax bytes without a final ";" is refused.
void EnsureTrailingSemicolon(std::string& s) {
  if (s.empty() || s.back() != ';') s.push_back(';');
}

}  // namespace

// "/tmp/r" gives "/tmp/r/", and a text that already ends in "/" is kept as it is. The root "/" is
// refused like an empty text, because nothing is left once its slash is taken off. withSlash is
// written only on success.
bool ResultFolder(const std::string& folder, std::string* withSlash) {
  std::string f = folder;
  if (f.empty() || f.back() != '/') f.push_back('/');
  // The folder without its last "/" must be a folder: an empty text is none.
  const std::string dir = f.substr(0, f.size() - 1);
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as no folder instead of
  // throwing.
  if (dir.empty() || !std::filesystem::is_directory(FsPath(dir), ec)) return false;
  *withSlash = f;
  return true;
}

ClientConnection::~ClientConnection() { Close(); }

// May be called repeatedly or when never connected. The order matters: the TLS stream says its
// goodbye (for at most a second) while the socket is still open, and the stream, which works on
// the descriptor without owning it, goes before the descriptor does.
void ClientConnection::Close() {
  if (auto* t = dynamic_cast<tls::TlsStream*>(stream_.get())) t->Close(proto::DeadlineIn(1000));
  stream_.reset();
  tls_.reset();
  if (fd_.valid()) {
    // Must precede the close: once closed, the number can be given to an unrelated descriptor,
    // which a later Interrupt would then shut down.
    interrupter_.Remove(fd_.get());
    fd_.Reset();
  }
  // A plain memset ahead of clear() could be optimised away as a dead store; explicit_bzero is
  // not.
  explicit_bzero(password_.data(), password_.size());
  password_.clear();
}

// Everything is built in locals and moved into the members only when the server accepts, so a
// failed log-in leaves the object unconnected and the earlier user name and address untouched.
int ClientConnection::ConnectServer(const std::string& address, int port, const std::string& user,
                                    const std::string& password) {
  if (connected()) return -6;
  if (user.size() > kNameMax || password.size() > kNameMax) return -1;
  // Only a dotted IPv4 address is taken, without any name lookup. Any other
  // text is refused here: read as 0.0.0.0 it would reach this very machine.
  in_addr addr{};
  if (!ParseDottedAddress(address, &addr)) return -2;
  // Read anew at each log-in and kept for the exchanges and transfers that follow, so changed
  // limits take effect with the next connection.
  limits_ = LoadClientLimits();
  UniqueFd s = ConnectTcp(addr, port);
  if (!s.valid()) return -2;
  // From here Interrupt can cut short the TLS handshake and the wait for the login reply. An
  // interrupt still pending, not yet cleared by CloseServer, shuts the socket down at once and the
  // log-in fails.
  interrupter_.Add(s.get());
  // Declared after s, so it is destroyed first and a failing return unregisters the descriptor
  // before it closes. On success s has been moved from and is no longer valid, so the registration
  // stays until Close removes it.
  struct Unregister {
    Interrupter& i;
    UniqueFd& s;
    ~Unregister() {
      if (s.valid()) i.Remove(s.get());
    }
  } unregister{interrupter_, s};

  tlsError_.clear();
  std::unique_ptr<proto::Stream> stream;
  std::shared_ptr<const tls::Context> context;
  TlsSettings tlsSettings = LoadTlsSettings();
  if (tlsSettings.enabled) {
    context = tls::Context::ForClient(tlsSettings.caFile, &tlsError_);
    if (context) {
      stream = tls::TlsStream::Connect(*context, s.get(), address,
                                       proto::DeadlineIn(proto::kLoginReplyTimeoutMs), &tlsError_);
    }
    // Covers both failures, no usable context and no TLS session; tlsError_ was handed to each
    // step for the reason. There is no fallback to a plain stream.
    if (!stream) return -2;
  } else {
    stream = std::make_unique<proto::PlainStream>(s.get());
  }

  auto login = proto::BuildConnectServer(user, password);
  if (!login) return -1;
  if (!proto::SendAll(*stream, login.value)) return -3;

  std::string message;
  if (proto::ReceiveMessage(*stream, message, proto::kLoginReplyTimeoutMs) != proto::IoStatus::kOk)
    return -3;
  auto reply = proto::ParseReply(message, proto::CONNECTSERVER);
  if (!reply) return -3;
  switch (reply.value.header.status) {
    case proto::STATUS_OK:
      // Moving the owner does not change the descriptor number, so the stream built over s and the
      // interrupter's entry both remain right.
      fd_ = std::move(s);
      stream_ = std::move(stream);
      tls_ = std::move(context);
      user_ = user;
      password_ = password;
      address_ = address;
      return 0;
    case proto::STATUS_IP_REFUSED:
      return -4;
    case proto::STATUS_TOO_MANY:
      return -5;
    case proto::STATUS_BAD_LOGIN:
      return -1;
    case proto::STATUS_ALREADY_ONLINE:
      return -7;
    default:
      return -3;
  }
}

FtpAccess ClientConnection::FetchAccess() const { return FtpAccess{user_, password_, tls_}; }

// Reset comes after Close so that an interrupt raised while closing is cleared too; left pending,
// it would shut down the socket of the next log-in.
int ClientConnection::CloseServer() {
  Close();
  interrupter_.Reset();
  return 0;
}

// Each transport or parse failure closes the connection, since a reply arriving late or in part
// could otherwise be read as the answer to the next request. A refusal by the server is an
// ordinary Reply here: its status goes to the caller and the connection stays open.
std::optional<ClientConnection::Reply> ClientConnection::Exchange(const std::string& request,
                                                                  std::uint16_t command,
                                                                  bool checkSend) {
  if (!connected()) return std::nullopt;
  bool sent = proto::SendAll(*stream_, request);
  if (!sent && checkSend) {
    Close();
    return std::nullopt;
  }
  // A run's reply comes when the run has ended: the limit is a long one.
  std::string message;
  if (proto::ReceiveMessage(*stream_, message, limits_.replyTimeoutMs) != proto::IoStatus::kOk) {
    Close();
    return std::nullopt;
  }
  auto reply = proto::ParseReply(message, command);
  if (!reply) {
    Close();
    return std::nullopt;
  }
  return Reply{reply.value.header.status, std::move(reply.value.payload)};
}

// The status is not examined: the payload of a well-formed reply is the answer, whatever the
// status says.
std::optional<std::string> ClientConnection::TextRequest(std::uint16_t command,
                                                         const std::string& request) {
  auto reply = Exchange(request, command, /*checkSend=*/false);
  if (!reply) return std::nullopt;
  // The text runs to the end of the message, or to a zero byte before it.
  std::string text = reply->payload;
  if (auto z = text.find('\0'); z != std::string::npos) text.resize(z);
  return text;
}

std::optional<std::string> ClientConnection::GetUserGroups() {
  if (!connected()) return std::nullopt;
  return TextRequest(proto::GETUSERGROUPS, proto::BuildSimpleRequest(proto::GETUSERGROUPS));
}

std::optional<std::string> ClientConnection::GetGroupVars(const std::string& group) {
  // Needed although Exchange checks as well: without it, an overlong name on a closed connection
  // would give an empty text instead of nullopt.
  if (!connected()) return std::nullopt;
  auto request = proto::BuildGetGroupVars(group);
  // A name that does not fit a message names no group.
  if (!request) return std::string();
  return TextRequest(proto::GETGROUPVARS, request.value);
}

std::optional<std::string> ClientConnection::GetUserFinishedTasks() {
  if (!connected()) return std::nullopt;
  return TextRequest(proto::GETUSERFINISHEDTASKS,
                     proto::BuildSimpleRequest(proto::GETUSERFINISHEDTASKS));
}

std::optional<std::string> ClientConnection::GetUserWaitTasks() {
  if (!connected()) return std::nullopt;
  return TextRequest(proto::GETUSERWAITTASKS, proto::BuildSimpleRequest(proto::GETUSERWAITTASKS));
}

// The final ";" is added before any later check, so the caller's texts change even when the call
// is then refused. The folder is checked before sending, so that no run is made whose results have
// nowhere to go.
int ClientConnection::ExecGroups(std::string& groups, std::string& values,
                                 const std::string& folder, int fileType) {
  if (!connected()) return -1;
  EnsureTrailingSemicolon(groups);
  EnsureTrailingSemicolon(values);
  std::string local;
  if (!ResultFolder(folder, &local)) return -6;
  // Texts that do not fit their fields are refused, never cut.
  if (groups.size() > proto::kGroupListMax) return -2;
  if (values.size() > proto::kValuesMax) return -3;
  auto request = proto::BuildExecGroups(groups, values);
  if (!request) return -2;

  auto reply = Exchange(request.value, proto::EXECGROUPS);
  if (!reply) return -1;
  switch (reply->status) {
    case proto::STATUS_OK:
      break;
    case proto::STATUS_RUN_NO_GROUPS:
      return -2;
    case proto::STATUS_RUN_BAD_VALUES:
      return -3;
    default:
      return -4;
  }
  std::string text = reply->payload;
  if (auto z = text.find('\0'); z != std::string::npos) text.resize(z);
  proto::ExecGroupsResult result = proto::SplitExecGroupsReplyText(text);
  // The transfer goes to the address of the log-in, and its codes (0, -5, -7) are returned as they
  // are. A failed FTP log-on leaves the server connection open. With no report passed, files that
  // did not arrive go unmentioned.
  return ResultFetch(address_, LoadFtpSettings(), FetchAccess(), result.folder, result.fileList,
                     FsPath(local), fileType, nullptr, FetchOptions{limits_, &interrupter_});
}

int ClientConnection::GetTaskResult(int number, const std::string& folder, int fileType) {
  if (!connected()) return -1;
  std::string local;
  if (!ResultFolder(folder, &local)) return -6;
  auto reply = Exchange(proto::BuildGetTaskResult(number), proto::GETTASKRESULT);
  if (!reply) return -1;
  switch (reply->status) {
    case proto::STATUS_OK:
      break;
    case proto::STATUS_NO_SUCH_TASK:
      return -3;
    case proto::STATUS_NO_RESULT_YET:
      return -4;
    default:
      return -2;
  }
  // Exchange returns this class's own Reply, while the parser takes the protocol's, so status and
  // payload are copied over and the other header fields keep their defaults.
  proto::Reply r;
  r.header.status = reply->status;
  r.payload = reply->payload;
  auto paths = proto::ParseTaskResultPayload(r);
  if (!paths) {
    // Not the reply layout the connection speaks: the exchange failed.
    Close();
    return -1;
  }
  return ResultFetch(address_, LoadFtpSettings(), FetchAccess(), paths.value.path,
                     paths.value.files, FsPath(local), fileType, nullptr,
                     FetchOptions{limits_, &interrupter_});
}

int ClientConnection::ChangeUserPwd(const std::string& oldPassword,
                                    const std::string& newPassword) {
  if (!connected()) return -1;
  // The old password is checked for length alone, so one that breaks the present rule can still be
  // replaced.
  if (oldPassword.size() > kNameMax || CheckNewPassword(newPassword) != PasswordFault::kNone)
    return -6;
  auto request = proto::BuildChangeUserPwd(user_, oldPassword, newPassword);
  if (!request) return -6;
  auto reply = Exchange(request.value, proto::CHANGEUSERPWD);
  if (!reply) return -1;
  switch (reply->status) {
    case proto::STATUS_OK:
      return 0;
    case proto::STATUS_PWD_NO_USER:
      return -2;
    case proto::STATUS_PWD_WRONG_OLD:
      return -3;
    case proto::STATUS_PWD_TOO_LONG:
      return -4;
    default:
      return -5;
  }
}

int ClientConnection::BespeakTask(std::string& groups, std::string& values,
                                  const std::string& execTime, std::string& description) {
  if (!connected()) return -1;
  EnsureTrailingSemicolon(groups);
  EnsureTrailingSemicolon(values);
  // Cleaning comes before measuring: a description two bytes over the limit passes if it holds two
  // "'" characters.
  std::erase(description, '\'');
  if (description.size() > proto::kDescriptionMax) return -5;
  // Compared as text, which matches time order because the digits run from year to second at fixed
  // width: a time ending 120000 sorts before the same day's 120001. A time equal to now passes,
  // and an empty one counts as earlier.
  if (TimeTextNow() > execTime) return -2;
  // Texts that do not fit their fields are refused, never cut.
  if (groups.size() > proto::kGroupListMax || values.size() > proto::kValuesMax ||
      execTime.size() > proto::kExecTimeMax)
    return -3;
  auto request = proto::BuildBespeakTask(groups, values, execTime, description);
  if (!request) return -3;
  auto reply = Exchange(request.value, proto::BESPEAKTASK);
  if (!reply) return -1;
  // A booking returns its task number in the 16-bit status field, hence no case for STATUS_OK:
  // task 70000 would come back as 4464 (70000 - 65536).
  switch (reply->status) {
    case proto::STATUS_BOOK_FAILED:
      return -3;
    case proto::STATUS_BOOK_DUPLICATE:
      return -4;
    default:
      return reply->status;  // the task number (low 16 bits), or 0
  }
}

int ClientConnection::DeleteUserTask(int number) {
  if (!connected()) return -1;
  auto reply = Exchange(proto::BuildDeleteUserTask(number), proto::DELETEUSERTASK);
  if (!reply) return -1;
  // Any status other than STATUS_OK is reported as the store failure.
  return reply->status == proto::STATUS_OK ? 0 : -2;
}

}  // namespace zel::client
