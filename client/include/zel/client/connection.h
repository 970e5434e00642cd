// The client library's connection to the server: log-in, the request
// exchanges and the result transfers behind the exports of zelclient.h, with
// the same arguments and result codes. The C exports hold one object of this
// class for the whole process; tests may make as many as they like.
//
// Not safe for concurrent use: one call at a time per object (the exports
// serialise their calls through one mutex).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zel/client/client_settings.h"
#include "zel/client/ftp_client.h"
#include "zel/client/interrupter.h"
#include "zel/fd.h"
#include "zel/protocol/stream.h"

namespace zel::tls {
class Context;
}

namespace zel::client {

class ClientConnection {
 public:
  ClientConnection() = default;
  ~ClientConnection();
  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  // 0 logged in; -1 name or password over 15 bytes, or refused (3002); -2
  // address not a dotted IPv4 address, or no connection, or (with TLS on in
  // the settings) a server whose certificate fails the check or that does not
  // speak TLS (tlsError() says why); -3 login not sent
  // whole, no reply within 10 s, or an unexpected reply; -4 address refused
  // (3000); -5 server full (3001); -6 already connected; -7 user logged in
  // elsewhere (3011).
  int ConnectServer(const std::string& address, int port, const std::string& user,
                    const std::string& password);
  // Closes the connection; always 0. Clears a pending Interrupt.
  int CloseServer();
  // From any thread: cuts short the call in progress (its sockets are shut
  // down; it fails as a broken exchange would). Call CloseServer after it.
  void Interrupt() { interrupter_.Interrupt(); }

  // Reply texts; nullopt when not connected or the exchange failed.
  std::optional<std::string> GetUserGroups();
  std::optional<std::string> GetGroupVars(const std::string& group);
  std::optional<std::string> GetUserFinishedTasks();
  std::optional<std::string> GetUserWaitTasks();

  // groups and values gain a final ";" when they lack one (the caller writes
  // that back into its buffers). 0 done; -1 not connected or exchange failed;
  // -2 no usable group (3004) or a group list over 499 bytes; -3 values refused
  // (3005) or over 399 bytes; -4 run not made (3006); -5 FTP log-on failed;
  // -6 folder missing (nothing sent); -7 done with a client log.
  int ExecGroups(std::string& groups, std::string& values, const std::string& folder, int fileType);
  // 0 fetched; -1; -2 store failure (3010); -3 no such task (3014); -4 not
  // finished (3015); -5; -6; -7 as ExecGroups.
  int GetTaskResult(int number, const std::string& folder, int fileType);
  // 0 changed; -1; -2 no such user (3007); -3 old password wrong (3008); -4 new
  // one refused (3009); -5 user file failure (3010); -6 an old password over
  // 15 bytes, or a new one that breaks the password rule (password_rule.h;
  // nothing is sent).
  int ChangeUserPwd(const std::string& oldPassword, const std::string& newPassword);
  // groups and values as ExecGroups; every "'" is removed from description.
  // A positive task number, or 0 booked; -1; -2 time earlier than now; -3 not
  // booked (3012), or a group list, values or time too long for their fields;
  // -4 equal booking (3013); -5 description over 99 bytes after cleaning.
  int BespeakTask(std::string& groups, std::string& values, const std::string& execTime,
                  std::string& description);
  // 0 deleted; -1; -2 task store failure (3016).
  int DeleteUserTask(int number);

  bool connected() const { return fd_.valid(); }
  // Why the last ConnectServer's TLS set-up failed; empty when it did not.
  const std::string& tlsError() const { return tlsError_; }
  // Kept from the last successful log-in; not cleared by closing.
  const std::string& userName() const { return user_; }
  const std::string& serverAddress() const { return address_; }

 private:
  struct Reply {
    std::uint16_t status = 0;
    std::string payload;
  };
  // Sends the request and receives its reply. On any transport failure, or a
  // reply that is not one to this command, the connection is closed and
  // nullopt returned. checkSend false leaves a failed send to show at the
  // receive, as the text requests do.
  std::optional<Reply> Exchange(const std::string& request, std::uint16_t command,
                                bool checkSend = true);
  std::optional<std::string> TextRequest(std::uint16_t command, const std::string& request);
  // Who logs in to the FTP service for this connection's results, and how.
  FtpAccess FetchAccess() const;
  void Close();

  UniqueFd fd_;
  // The bytes of the connection: the socket itself, or TLS over it.
  std::unique_ptr<protocol::Stream> stream_;
  // Shared with the result transfers of this connection.
  std::shared_ptr<const tls::Context> tls_;
  std::string user_;
  // The user's password, held while connected for the FTP service's login.
  std::string password_;
  std::string address_;
  std::string tlsError_;
  Interrupter interrupter_;
  ClientLimits limits_;
};

// A folder argument as the transfer uses it: with a final "/" added when it
// has none. False when it does not name an existing folder.
bool ResultFolder(const std::string& folder, std::string* withSlash);

}  // namespace zel::client
