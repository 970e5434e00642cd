// The command handlers, the run request check and the client run: see
// command_handlers.h.
#include "zel/net/command_handlers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/variables.h"
#include "zel/engine/run_driver.h"
#include "zel/engine/run_engine.h"
#include "zel/fields.h"
#include "zel/gbk.h"
#include "zel/timetext.h"
#include "zel/net/group_variables.h"
#include "zel/net/task_store_port.h"
#include "zel/net/users.h"
#include "zel/protocol/protocol.h"

namespace fs = std::filesystem;

namespace zel {
namespace {

using namespace protocol;

// A request of a fixed layout, brought to exactly that length: missing bytes
// read as zero (as the zero-filled receive buffer of a single receive would
// give them), bytes past the layout are dropped. The length field follows.
std::string ToLayoutLength(std::string_view message, std::size_t length) {
  std::string out(message.substr(0, std::min(message.size(), length)));
  out.resize(length, '\0');
  MessageHeader h = DecodeHeader(out.data());
  h.length = static_cast<std::uint16_t>(length);
  EncodeHeader(h, out.data());
  return out;
}

std::string TextReply(std::uint16_t command, const std::string& text) {
  // Every caller has fitted its text; a text that still does not fit gives
  // an empty list rather than an overrun.
  WireResult<std::string> r = BuildTextReply(command, text);
  return r ? r.value : BuildTextReply(command, "").value;
}

// A value a string Variable may carry into SQL between single quotes.
bool IsSafeStringValue(const std::string& value) {
  if (value.find('\0') != std::string::npos) return false;
  return !GbkContains(value, '\'') && !GbkContains(value, '\\');
}

struct UsedVariable {
  std::string name;
  char type = '0';
};

// The value of the first entry of values named name (the text before the
// entry's first "'"); false when there is none.
bool FindClientValue(const std::string& values, const std::string& name, std::string& value) {
  for (const std::string& entry : GbkSplit(values, ';')) {
    std::size_t quote = GbkFind(entry, '\'');
    if (quote == npos || entry.compare(0, quote, name) != 0 || quote != name.size()) continue;
    value = entry.substr(quote + 1);
    return true;
  }
  return false;
}

// The last 14 characters of the WorkDirectory path: its name.
std::string FolderNameOf(const fs::path& workDirectory) {
  std::string s = workDirectory.string();
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s.size() <= 14 ? s : s.substr(s.size() - 14);
}

// The entries "name,type,description;" of the Variables the group's Items
// use. locked: the caller holds RunMutex.
std::string VariablesOf(HandlerParts& parts, const std::string& group, bool locked) {
  if (parts.groupVariables)
    return locked ? parts.groupVariables->ReadLocked(group) : parts.groupVariables->Read(group);
  std::string list;
  if (locked) {
    parts.driver->GroupVariableList(group, kRootUserName, list);
  } else {
    std::lock_guard<OwnedMutex> lock(parts.driver->engine().RunMutex);
    parts.driver->GroupVariableList(group, kRootUserName, list);
  }
  return list;
}

// ---- Handlers ---------------------------------------------------------------

std::string GetUserGroups(HandlerParts& parts, const Session& s) {
  std::string groups = parts.users->ReadUserGroups(s.user);
  return TextReply(GETUSERGROUPS, FitSeparated(groups, kGroupTextMax, ','));
}

std::string GetGroupVars(HandlerParts& parts, const Session& s, std::string_view message) {
  WireResult<GetGroupVarsRequest> req = ParseGetGroupVars(message);
  std::string list;
  // The grant is tested here against the user file; the variable list is
  // then taken as root's, so the answer does not depend on how the run
  // driver was told about users.
  if (req && parts.users->UserHasGroup(s.user, req.value.group))
    list = VariablesOf(parts, req.value.group, false);
  return TextReply(GETGROUPVARS, FitEntries(list, kGroupTextMax, ';'));
}

std::string ExecGroups(HandlerParts& parts, const Session& s, std::string_view message) {
  WireResult<ExecGroupsRequest> req = ParseExecGroups(ToLayoutLength(message, kExecGroupsLength));
  int n = 0;
  std::string files, folder;
  int r = RunForNewClient(
      parts, req.value.groups, req.value.values, s.user,
      [&s](int number) { return NetworkClientDescriptor(number, s.address, s.user, s.socket); }, n,
      files, folder, s.stillWanted);
  if (r == kRunRequestOk) return ExecGroupsReply(folder, n, files);
  if (r == kRunRequestNoGroups) return BuildStatusReply(EXECGROUPS, STATUS_RUN_NO_GROUPS);
  if (r == kRunRequestBadValues) return BuildStatusReply(EXECGROUPS, STATUS_RUN_BAD_VALUES);
  return BuildStatusReply(EXECGROUPS, STATUS_RUN_FAILED);
}

std::string ChangeUserPwd(HandlerParts& parts, const Session& s, std::string_view message) {
  WireResult<ChangeUserPwdRequest> req =
      ParseChangeUserPwd(ToLayoutLength(message, kChangeUserPwdLength));
  // Only the Session's own password changes, whatever the name field says.
  PasswordChange r =
      parts.users->ChangePasswordInFile(s.user, req.value.oldPassword, req.value.newPassword);
  return BuildStatusReply(CHANGEUSERPWD, PasswordChangeStatus(r));
}

std::string BespeakTask(HandlerParts& parts, TaskStorePort& tasks, const Session& s,
                        std::string_view message) {
  WireResult<BespeakTaskRequest> req =
      ParseBespeakTask(ToLayoutLength(message, kBespeakTaskLength));
  const BespeakTaskRequest& b = req.value;
  // A time that is not a real one would never become due.
  if (!IsRealTimeText(b.execTime)) return BuildStatusReply(BESPEAKTASK, STATUS_BOOK_FAILED);
  long long r = tasks.BespeakTask(b.groups, b.values, b.execTime, s.user, b.description);
  (void)parts;
  if (r < 0) return BuildStatusReply(BESPEAKTASK, BookingFailureStatus(r));
  return BuildBespeakTaskReply(r);
}

std::string TaskList(TaskStorePort& tasks, const Session& s, std::uint16_t command) {
  std::string list;
  // A store that fails gives an empty list, whatever it appended.
  int r = command == GETUSERFINISHEDTASKS ? tasks.GetUserFinishedTasks(s.user, list)
                                          : tasks.GetUserWaitTasks(s.user, list);
  if (r != 0) list.clear();
  return TextReply(command, FitEntries(list, kMaxPayloadSize, ';'));
}

std::string GetTaskResult(TaskStorePort& tasks, const Session& s, std::string_view message) {
  WireResult<TaskNumberRequest> req = ParseTaskNumberRequest(message, GETTASKRESULT);
  // A number text over 9 characters cannot name a task.
  if (!req) return BuildStatusReply(GETTASKRESULT, STATUS_NO_SUCH_TASK);
  std::string path, files;
  int r = tasks.GetTaskResult(s.user, req.value.number, path, files);
  switch (r) {
    case 0:
      return BuildTaskResultReply(Fit(path, kResultPathWidth), FitFileList(files, kResultFilesMax))
          .value;
    case -2:
      return BuildStatusReply(GETTASKRESULT, STATUS_NO_SUCH_TASK);
    case -3:
      return BuildStatusReply(GETTASKRESULT, STATUS_NO_RESULT_YET);
    default:
      return BuildStatusReply(GETTASKRESULT, STATUS_FILE_OR_STORE_FAILED);
  }
}

std::string DeleteUserTask(TaskStorePort& tasks, const Session& s, std::string_view message) {
  WireResult<TaskNumberRequest> req = ParseTaskNumberRequest(message, DELETEUSERTASK);
  // As for an unknown number: nothing to delete, and that is no failure.
  if (!req) return BuildStatusReply(DELETEUSERTASK, STATUS_OK);
  int r = tasks.DeleteUserTask(s.user, req.value.number);
  return BuildStatusReply(DELETEUSERTASK, r == 0 ? STATUS_OK : STATUS_DELETE_FAILED);
}

}  // namespace

// ---- Run request check and client run ----------------------------------------

namespace {

// The groups of groupList that the user has been granted (root: every
// group), that are not kept already and that the Catalogue holds with at
// least one Item, in request order. RunMutex held.
std::vector<std::string> KeptGroups(HandlerParts& parts, const std::string& groupList,
                                    const std::string& user) {
  const bool root = user == kRootUserName;
  std::vector<std::string> granted = GroupNames(parts.users->ReadUserGroups(user));
  std::vector<std::string> kept;
  for (const std::string& name : GbkSplit(groupList, ';', true)) {
    if (name.empty()) continue;
    if (!root && std::find(granted.begin(), granted.end(), name) == granted.end()) continue;
    if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    if (!parts.catalogue->groups().Find(name)) continue;
    parts.catalogue->LoadItems(name);
    if (parts.catalogue->items().OfGroup(name).empty()) continue;
    kept.push_back(name);
  }
  return kept;
}

// The Variables the groups use, each once, in order of first use.
std::vector<UsedVariable> UsedVariables(HandlerParts& parts,
                                        const std::vector<std::string>& groups) {
  std::vector<UsedVariable> used;
  for (const std::string& group : groups) {
    for (const std::string& entry : GbkSplit(VariablesOf(parts, group, true), ';')) {
      std::size_t comma = GbkFind(entry, ',');
      UsedVariable v;
      v.name = comma == npos ? entry : entry.substr(0, comma);
      v.type = comma != npos && comma + 1 < entry.size() ? entry[comma + 1] : '0';
      bool seen = std::any_of(used.begin(), used.end(),
                              [&v](const UsedVariable& u) { return u.name == v.name; });
      if (!seen && !v.name.empty()) used.push_back(v);
    }
  }
  return used;
}

// The entries "name'value;" of values for the used Variables, in their
// order, each value checked by its type's rule. False when a value is
// missing or breaks its rule.
bool CheckedValues(const std::string& values, const std::vector<UsedVariable>& used,
                   std::string& checked) {
  checked.clear();
  for (const UsedVariable& v : used) {
    std::string value;
    if (!FindClientValue(values, v.name, value)) return false;
    // Every type but "0" is a number and goes into the SQL text unquoted
    // (the console writes "1", a settings file edited by hand may hold any).
    bool ok = v.type != '0' ? IsNumberText(value) : IsSafeStringValue(value);
    if (!ok) return false;
    checked += v.name + "'" + value + ";";
  }
  return true;
}

// The request code of the run driver's start or join: kStarted is
// kRunRequestOk, a refusal passes its number on unchanged.
int RunRequestCodeOf(RunStartResult result) { return static_cast<int>(result); }

// The group list of names: each followed by ";".
std::string GroupListOf(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += name + ";";
  return list;
}

}  // namespace

int CheckRunRequest(HandlerParts& parts, const std::string& groupList, const std::string& values,
                    const std::string& user, std::string& groupsOut, std::string& valuesOut) {
  RunDriver& driver = *parts.driver;
  driver.engine().RequireRunMutex("CheckRunRequest");
  driver.RefreshCatalogue();
  groupsOut.clear();
  valuesOut.clear();

  const std::vector<std::string> kept = KeptGroups(parts, groupList, user);
  if (kept.empty()) return kRunRequestNoGroups;
  std::string checked;
  if (!CheckedValues(values, UsedVariables(parts, kept), checked)) return kRunRequestBadValues;
  groupsOut = GroupListOf(kept);
  valuesOut = checked;
  return kRunRequestOk;
}

int JoinOrStartClientRun(HandlerParts& parts, const std::string& groups, const std::string& values,
                         const std::string& clientNumber, std::string& channel,
                         const std::string& descriptor, fs::path& workDirectory) {
  RunDriver& driver = *parts.driver;
  RunEngine& engine = driver.engine();
  int r;
  if (engine.state().RunInProgress) {
    r = RunRequestCodeOf(driver.JoinRun(groups, values, clientNumber, channel, descriptor));
  } else if (parts.canStartRun && !parts.canStartRun()) {
    return kRunCannotStart;
  } else {
    r = RunRequestCodeOf(driver.StartClientRun(groups, values, clientNumber, channel, descriptor));
  }
  if (r != kRunRequestOk) return r;
  engine.state().ClientRunsInProgress += 1;
  workDirectory = engine.state().WorkDirectory;
  return kRunRequestOk;
}

namespace {

// describe, when given, draws the client number inside the same RunMutex
// section as the start or join: a Run that ended between a separate draw and
// the start would set RunSequence back and hand the same number, and so the
// same result folder, to a later client of the next Run.
int RunForClientImpl(HandlerParts& parts, const std::string& groupList, const std::string& values,
                     const std::string& user, int& clientNumber, std::string descriptor,
                     const std::function<std::string(int)>* describe, std::string& files,
                     std::string& folderName, const std::function<bool()>& stillWanted) {
  RunDriver& driver = *parts.driver;
  RunEngine& engine = driver.engine();
  files.clear();
  folderName.clear();
  std::string number;
  std::string channel;
  fs::path workDirectory;
  {
    // The check reads the Catalogue, so it runs under RunMutex too; the lock
    // is held on to the start or join.
    std::unique_lock<OwnedMutex> lock(engine.RunMutex);
    if (describe) {
      clientNumber = engine.DrawClientNumber();  // used up even when the check fails
      descriptor = (*describe)(clientNumber);
    }
    number = std::to_string(clientNumber);
    std::string groups, checked;
    int r = CheckRunRequest(parts, groupList, values, user, groups, checked);
    if (r != kRunRequestOk) return r;
    r = JoinOrStartClientRun(parts, groups, checked, number, channel, descriptor, workDirectory);
    if (r != kRunRequestOk) return r;
  }
  if (driver.WaitClientRun(number, channel, stillWanted) != 0) return kRunAbandoned;
  std::string list;
  ListResultFiles(workDirectory / number, list);
  files = FitFileList(list, kExecFileListMax);
  folderName = FolderNameOf(workDirectory);
  return kRunRequestOk;
}

}  // namespace

int RunForClient(HandlerParts& parts, const std::string& groupList, const std::string& values,
                 const std::string& user, int clientNumber, const std::string& descriptor,
                 std::string& files, std::string& folderName,
                 const std::function<bool()>& stillWanted) {
  return RunForClientImpl(parts, groupList, values, user, clientNumber, descriptor, nullptr, files,
                          folderName, stillWanted);
}

int RunForNewClient(HandlerParts& parts, const std::string& groupList, const std::string& values,
                    const std::string& user, const std::function<std::string(int)>& describe,
                    int& clientNumber, std::string& files, std::string& folderName,
                    const std::function<bool()>& stillWanted) {
  return RunForClientImpl(parts, groupList, values, user, clientNumber, {}, &describe, files,
                          folderName, stillWanted);
}

// ---- Dispatch -------------------------------------------------------------------

std::string ExecGroupsReply(const std::string& folderName, int clientNumber,
                            const std::string& files) {
  return TextReply(EXECGROUPS, ExecGroupsReplyText(folderName, clientNumber, files));
}

std::uint16_t PasswordChangeStatus(PasswordChange result) {
  switch (result) {
    case PasswordChange::kChanged:
      return STATUS_OK;
    case PasswordChange::kBreaksRule:
      return STATUS_PWD_TOO_LONG;
    case PasswordChange::kOldWrong:
      return STATUS_PWD_WRONG_OLD;
    case PasswordChange::kNoSuchUser:
      return STATUS_PWD_NO_USER;
    case PasswordChange::kNotWritten:
      break;
  }
  return STATUS_FILE_OR_STORE_FAILED;
}

std::uint16_t BookingFailureStatus(long long result) {
  return result == -3 ? STATUS_BOOK_DUPLICATE : STATUS_BOOK_FAILED;
}

std::string HandleRequest(HandlerParts& parts, const Session& session, std::string_view message) {
  NoTaskStore none;
  TaskStorePort& tasks = parts.tasks ? *parts.tasks : none;
  std::uint16_t command = message.size() >= kHeaderSize ? DecodeHeader(message.data()).command : 0;
  switch (command) {
    case GETUSERGROUPS:
      return GetUserGroups(parts, session);
    case GETGROUPVARS:
      return GetGroupVars(parts, session, message);
    case EXECGROUPS:
      return ExecGroups(parts, session, message);
    case CHANGEUSERPWD:
      return ChangeUserPwd(parts, session, message);
    case BESPEAKTASK:
      return BespeakTask(parts, tasks, session, message);
    case GETUSERFINISHEDTASKS:
    case GETUSERWAITTASKS:
      return TaskList(tasks, session, command);
    case GETTASKRESULT:
      return GetTaskResult(tasks, session, message);
    case DELETEUSERTASK:
      return DeleteUserTask(tasks, session, message);
    default:
      return std::string();
  }
}

}  // namespace zel
