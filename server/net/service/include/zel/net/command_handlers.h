// The command handlers of a logged-in connection (requests 2001 to 2009), the
// run request check and the client run.
//
// Every handler acts for the Session's user and reads what it needs anew:
// the user file, the Catalogue (under RunMutex), the run engine and the task
// store. Nothing is held over between requests.
//
// Reply texts keep within the widths the clients read: the group texts of
// GETUSERGROUPS and GETGROUPVARS within 999 bytes, the EXECGROUPS file list
// within 499, the GETTASKRESULT fields within 49 and 799, the task lists
// within the 1590 bytes of a message. A longer text is cut after its last
// whole entry; no message ever overruns 1600 bytes.
//
// Threading: the handlers run on the Session threads, several at a time.
// RunMutex guards RunSequence, the Catalogue reads and the start or join of
// a client run, and is released before the long wait. The password change
// runs under the user directory's UserFileMutex. The task store guards its
// own writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zel {

class Catalogue;
class GroupVariableReader;
class RunDriver;
class TaskStorePort;
class UserDirectory;
class VariableList;
enum class PasswordChange : int;

// One logged-in connection as the handlers see it.
struct Session {
  std::string address;  // the client's dotted decimal address
  std::string user;     // the name the connection logged in with
  int socket = -1;      // the socket number
  // Asked while a handler waits for a Run: false ends the wait (the client
  // hung up, or the service is closing). Empty: wait to the end.
  std::function<bool()> stillWanted;
};

// What the handlers call. The pointers must outlive every Session; tasks may
// be null (a server without a task store: see NoTaskStore). canStartRun says
// whether the console could start a Run at this moment (its start command is
// available); empty means always. It is called with RunMutex held and must
// not take it. variables are the server's Variable definitions; with them
// NetworkService adds a groupVariables reader of its own, through which the
// handlers learn a Group's Variables without parsing SQL under RunMutex
// (without one they call the run driver's GroupVariableList).
struct HandlerParts {
  UserDirectory* users = nullptr;
  Catalogue* catalogue = nullptr;
  RunDriver* driver = nullptr;
  TaskStorePort* tasks = nullptr;
  std::function<bool()> canStartRun;
  const VariableList* variables = nullptr;
  GroupVariableReader* groupVariables = nullptr;
};

// Longest texts of the replies (see the file comment).
inline constexpr std::size_t kGroupTextMax = 999;     // GETUSERGROUPS, GETGROUPVARS
inline constexpr std::size_t kExecFileListMax = 499;  // the EXECGROUPS file list

// Results of CheckRunRequest and RunForClient.
inline constexpr int kRunRequestOk = 0;
inline constexpr int kRunRequestNoGroups = -1;   // STATUS_RUN_NO_GROUPS
inline constexpr int kRunRequestBadValues = -2;  // STATUS_RUN_BAD_VALUES
inline constexpr int kRunCannotStart = -3;  // no Run in progress and the console cannot start one
inline constexpr int kRunAbandoned = -4;    // the wait for the Run was given up

// The run request check. Keeps, in request order, each group of groupList
// (names each followed by ";") that the user has been granted (root: every
// group), that is not kept already and that the Catalogue holds with at
// least one Item; then collects the Variables these groups use and requires
// a value in values for each: a number Variable's value (any type character
// but "0") must be digits with at most one "."; a string Variable's value
// (type "0") must hold no "'", no backslash
// and no NUL byte (it is put into SQL between single quotes, and with some
// drivers a backslash escapes the closing quote). On 0, groupsOut holds the
// kept groups each followed by ";" and valuesOut name "'" value ";" for each
// used Variable in order of first use (values of unused Variables dropped).
// Returns 0, -1 (no group left) or -2 (a value missing or not acceptable).
// The caller holds RunMutex (the Catalogue may load a Group's Items).
int CheckRunRequest(HandlerParts& parts, const std::string& groupList, const std::string& values,
                    const std::string& user, std::string& groupsOut, std::string& valuesOut);

// The start or join of a client's run after its check: joins the Run in
// progress, or starts one (the run driver's StartClientRun) when there is
// none and canStartRun allows it. On 0 ClientRunsInProgress has gone up by 1,
// channel holds the run group numbers that serve the client and
// workDirectory the Run's WorkDirectory; the caller then waits with the run
// driver's WaitClientRun, without RunMutex. Returns 0, -3 (no Run in
// progress and the console cannot start one) or the run driver's refusal,
// its number unchanged. The caller holds RunMutex.
int JoinOrStartClientRun(HandlerParts& parts, const std::string& groups, const std::string& values,
                         const std::string& clientNumber, std::string& channel,
                         const std::string& descriptor, std::filesystem::path& workDirectory);

// A client's run: the check, then under RunMutex a join of the Run in
// progress or the start of a new one for the client number, the long wait
// (without RunMutex) until the client's groups are finished, and the file
// list of the client's result folder. On 0, files holds the list ("\n"
// before each name, whole names within 499 bytes) and folderName the
// 14-digit name of the WorkDirectory. Returns 0, -1, -2, -3 (no Run in
// progress and the console cannot start one) or the run engine's nonzero
// code. The caller does not hold RunMutex. When stillWanted turns false
// during the wait, the wait ends and kRunAbandoned is returned.
int RunForClient(HandlerParts& parts, const std::string& groupList, const std::string& values,
                 const std::string& user, int clientNumber, const std::string& descriptor,
                 std::string& files, std::string& folderName,
                 const std::function<bool()>& stillWanted = {});
// The same for a new client: the client number is drawn (RunSequence + 1)
// inside the RunMutex section of the check and the start or join, and
// describe(number) gives its client descriptor. clientNumber receives the
// number, which is used up even when the request is refused.
int RunForNewClient(HandlerParts& parts, const std::string& groupList, const std::string& values,
                    const std::string& user, const std::function<std::string(int)>& describe,
                    int& clientNumber, std::string& files, std::string& folderName,
                    const std::function<bool()>& stillWanted = {});

// The reply to one request whose command is 2001 to 2009 (IsSessionCommand),
// as the bytes to send. A request shorter than its layout is read as if its
// missing bytes were zero; bytes past the layout are ignored. EXECGROUPS
// returns only when the client's run has finished.
std::string HandleRequest(HandlerParts& parts, const Session& session, std::string_view message);

// The successful EXECGROUPS reply: status 0 and the text "%s\\%d\r%s" of the
// WorkDirectory name, the client number and the file list.
std::string ExecGroupsReply(const std::string& folderName, int clientNumber,
                            const std::string& files);

// The status of a CHANGEUSERPWD reply for ChangePasswordInFile's result.
std::uint16_t PasswordChangeStatus(PasswordChange result);
// The status of a failed BESPEAKTASK (store result < 0).
std::uint16_t BookingFailureStatus(long long result);

}  // namespace zel
