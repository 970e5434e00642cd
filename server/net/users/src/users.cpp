// Users, rights and the user file: see users.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include "zel/net/users.h"

#include "zel/password_rule.h"

#include "zel/catalogue/scramble.h"
#include "zel/fd.h"
#include "zel/gbk.h"
#include "zel/profile.h"
#include "zel/textfile.h"

namespace zel {
namespace {

// FindRight indexes this table by letter minus 'a', so the rows must stay in letter order from a
// to m, and a new right needs the bounds in FindRight, IsRightsText and NormalizeRights widened
// with it.
const std::array<RightInfo, 13> kRights = {{
    {RightEditGroups, "RightEditGroups", "增、删、改组有权"},
    {RightEditItems, "RightEditItems", "增、删、改项目有权"},
    {RightEditFormulas, "RightEditFormulas", "编辑公式有权"},
    {RightFillTemplates, "RightFillTemplates", "设置填注模版有权"},
    {RightLogicLink, "RightLogicLink", "设置逻辑链有权"},
    {RightDefineVariables, "RightDefineVariables", "定义变量有权"},
    {RightSettings, "RightSettings", "参数设置有权"},
    {RightViewRights, "RightViewRights", "查看权限有权"},
    {RightChangeRights, "RightChangeRights", "更改权限有权"},
    {RightFormulaCalculator, "RightFormulaCalculator", "公式运算器使用有权"},
    {RightAutoFill, "RightAutoFill", "自动填注器使用有权"},
    {RightRunItems, "RightRunItems", "项目运行有权"},
    {RightClientAddresses, "RightClientAddresses", "客户端IP管理有权"},
}};

// Includes the carriage return, so a line that still carries its "\r" parses the same as one
// without.
constexpr std::string_view kLineBlanks = " \t\r\n";

// Each name is followed by a comma, the last one too: A and B give "A,B,". GroupAdded appends
// straight to such a text and relies on that final comma.
std::string JoinGroups(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += n + ",";
  return out;
}

}  // namespace

// ---- Rights ----------------------------------------------------------------

const std::array<RightInfo, 13>& AllRights() { return kRights; }

// Returns null for a character outside a to m, which callers use as the test for a valid right.
// The pointer refers to a static table and stays valid.
const RightInfo* FindRight(char letter) {
  if (letter < 'a' || letter > 'm') return nullptr;
  return &kRights[static_cast<std::size_t>(letter - 'a')];
}

// True when every character is a letter from a to m and none repeats, in any order; an empty text
// passes too. UnscrambleRights uses this to tell a good decoding from a wrong one.
bool IsRightsText(std::string_view text) {
  bool seen[13] = {};
  for (char c : text) {
    if (c < 'a' || c > 'm' || seen[c - 'a']) return false;
    seen[c - 'a'] = true;
  }
  return true;
}

// Goes through the letters rather than the text, which sorts, removes repeats and drops anything
// outside a to m in one pass: "cxaa" gives "ac".
std::string NormalizeRights(std::string_view text) {
  std::string out;
  for (char c = 'a'; c <= 'm'; ++c)
    if (text.find(c) != std::string_view::npos) out += c;
  return out;
}

std::string ScrambleRights(std::string_view rights, const PasswordPolicy& policy) {
  return ScramblePassword(std::string(rights), policy.userFactor);
}

// Rights may have been scrambled with either of two factors, and nothing in the line tells which.
// userFactor is tried first, and rightsFactor only if the result is not a rights text. If neither
// fits, the userFactor result is returned as it is, so the caller may get text that IsRightsText
// rejects.
std::string UnscrambleRights(std::string_view scrambled, const PasswordPolicy& policy) {
  std::string own = UnscramblePassword(std::string(scrambled), policy.userFactor);
  if (IsRightsText(own)) return own;
  std::string older = UnscramblePassword(std::string(scrambled), policy.rightsFactor);
  return IsRightsText(older) ? older : own;
}

// ---- Group lists -----------------------------------------------------------

std::vector<std::string> GroupNames(std::string_view groups) {
  std::vector<std::string> names;
  // Empty entries are dropped, so the trailing comma of "A,B," or a doubled comma does not produce
  // a group with an empty name.
  for (std::string& n : GbkSplit(groups, ',', true))
    if (!n.empty()) names.push_back(std::move(n));
  return names;
}

bool GroupListHas(std::string_view groups, std::string_view group) {
  // An empty name is in no list, whatever the text holds.
  if (group.empty()) return false;
  for (const std::string& n : GroupNames(groups))
    if (n == group) return true;
  return false;
}

// ---- Records and lines -----------------------------------------------------

bool UserRecord::HasRight(char letter) const {
  // Root's record has empty rights and groups, so it is granted everything here rather than
  // through its texts. HasGroup does the same.
  if (IsRoot()) return true;
  // FindRight guards the search: rights that could not be decoded may hold other characters, and
  // those must not count as rights.
  return FindRight(letter) != nullptr && rights.find(letter) != std::string::npos;
}

bool UserRecord::HasGroup(std::string_view group) const {
  return IsRoot() || GroupListHas(groups, group);
}

// Reads name, password, rights and groups, separated by semicolons. It needs at least four fields
// and a name that is not empty; further fields are ignored and are gone once FormatUserLine
// rewrites the line. On false, out is left unchanged.
bool ParseUserLine(std::string_view line, UserLine& out) {
  std::vector<std::string> f = GbkSplit(Trim(line, kLineBlanks), ';');
  if (f.size() < 4 || f[0].empty()) return false;
  out.name = std::move(f[0]);
  out.password = std::move(f[1]);
  out.rights = std::move(f[2]);
  out.groups = std::move(f[3]);
  return true;
}

// The fields are joined without any escaping, so none of them may contain a semicolon, or
// ParseUserLine would split it into the wrong fields.
std::string FormatUserLine(const UserLine& line) {
  return line.name + ";" + line.password + ";" + line.rights + ";" + line.groups + ";";
}

// ---- UserDirectory: files --------------------------------------------------

UserDirectory::UserDirectory(Home home)
    : home_(std::move(home)), userFile_(home_.Param(kUserFileName)) {
  policy_ = ReadPasswordPolicy(home_);
}

UserDirectory::UserDirectory(Home home, PasswordPolicy policy)
    : home_(std::move(home)), policy_(policy), userFile_(home_.Param(kUserFileName)) {}

// Returns the parsed user file, from the cache while the file's stamp is unchanged. The snapshot
// is const and shared, so a caller can go on using it without a lock while another thread puts a
// newer one in the cache. The result is never null: a file that cannot be opened or read gives an
// empty snapshot, and fileFound tells that apart from an empty file.
std::shared_ptr<const UserDirectory::Snapshot> UserDirectory::ReadSnapshot(bool* fileFound) const {
  static const auto kEmpty = std::make_shared<const Snapshot>();
  // The stamp takes more than size and modification time. A replaced file normally has another
  // inode, and the change time moves even when the modification time has been set back.
  const auto stampOf = [](const struct stat& st) {
    FileStamp stamp;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = static_cast<unsigned long long>(st.st_size);
    stamp.mtimeSec = st.st_mtim.tv_sec;
    stamp.mtimeNsec = st.st_mtim.tv_nsec;
    stamp.ctimeSec = st.st_ctim.tv_sec;
    stamp.ctimeNsec = st.st_ctim.tv_nsec;
    return stamp;
  };
  // Most requests find the file as it was: one call on its name tells, without
  // opening it (an open and a close are two more calls, and take the process's
  // descriptor table, which every Session thread shares).
  struct stat st {};
  if (::stat(userFile_.c_str(), &st) == 0) {
    const FileStamp stamp = stampOf(st);
    // The lock covers only the comparison and the copy of the pointer; no file call is made under
    // it.
    MutexLock lock(cacheMutex_);
    if (cacheValid_ && cacheStamp_ == stamp) {
      if (fileFound) *fileFound = true;
      return cache_;
    }
  }
  UniqueFd fd(::open(userFile_.c_str(), O_RDONLY | O_CLOEXEC));
  if (fileFound) *fileFound = fd.valid();
  if (!fd.valid()) return kEmpty;
  // The stamp of what is read is the open file's own.
  FileStamp stamp;
  // Between the first stat and the open, the name may have come to mean another file. The cache is
  // therefore checked again with the stamp of the opened file, and the content read below is
  // stored under that stamp.
  const bool stamped = ::fstat(fd.get(), &st) == 0;
  if (stamped) {
    stamp = stampOf(st);
    MutexLock lock(cacheMutex_);
    if (cacheValid_ && cacheStamp_ == stamp) return cache_;
  }
  std::string content;
  if (!ReadAll(fd.get(), content).ok()) {
    // Opening had already set this to true; a failed read turns it back, so callers do not take
    // the empty snapshot for a file without users.
    if (fileFound) *fileFound = false;
    return kEmpty;
  }
  fd.Reset();
  // Parsed outside the lock; the pointer is swapped under it.
  auto snapshot = std::make_shared<Snapshot>();
  snapshot->lines = SplitLines(content);
  for (const std::string& raw : snapshot->lines) {
    UserLine l;
    if (!ParseUserLine(raw, l)) continue;
    // emplace keeps the first entry for a name, so FindUser returns the first line when a name
    // occurs twice, the same one the single-line editors change. The index is taken before
    // push_back and is therefore the position the user is about to get.
    snapshot->byName.emplace(l.name, snapshot->users.size());
    snapshot->users.push_back(std::move(l));
  }
  std::shared_ptr<const Snapshot> result = std::move(snapshot);
  // Without a stamp there is nothing to compare later, so the content is returned but not cached.
  if (stamped) {
    MutexLock lock(cacheMutex_);
    cacheValid_ = true;
    cacheStamp_ = stamp;
    cache_ = result;
  }
  return result;
}

// Returns a copy of all lines, including those that do not parse, so that an editor can change one
// line and write the others back untouched.
std::vector<std::string> UserDirectory::ReadRawLines(bool* fileFound) const {
  return ReadSnapshot(fileFound)->lines;
}

std::vector<UserLine> UserDirectory::ReadUserLines(bool* fileFound) const {
  return ReadSnapshot(fileFound)->users;
}

bool UserDirectory::FindUser(const std::string& name, UserLine& out) const {
  std::shared_ptr<const Snapshot> snapshot = ReadSnapshot(nullptr);
  auto it = snapshot->byName.find(name);
  if (it == snapshot->byName.end()) return false;
  // Copied out of the snapshot, because the local pointer may be the last one that keeps it alive.
  out = snapshot->users[it->second];
  return true;
}

// The rights are unscrambled into plain letters, while the password stays in its stored form.
// Records from here can be compared with a line again in ReplaceUserPassword.
UserRecord UserDirectory::RecordOf(const UserLine& line) const {
  UserRecord r;
  r.name = line.name;
  r.storedPassword = line.password;
  r.rights = UnscrambleRights(line.rights, policy_);
  r.groups = line.groups;
  return r;
}

// Writes the whole file anew from lines. Callers hold UserFileMutex from their read up to this
// call; otherwise a change made in between by another writer would be lost.
int UserDirectory::ReplaceLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  {
    // Our own writes never rely on the file's times to be seen.
    MutexLock lock(cacheMutex_);
    cacheValid_ = false;
  }
  // Replacing the file in one step means a reader sees either the old content or the new one,
  // never a part.
  return ReplaceFileAtomically(userFile_, text) ? 0 : -1;
}

// Runs one read, edit and write under UserFileMutex. edit changes the lines in place and returns
// false to leave the file alone. The lock order is UserFileMutex first and cacheMutex_ inside it,
// as reading and writing the lines both take the second.
UserFileEdit UserDirectory::EditUserFile(
    const std::function<bool(std::vector<std::string>&)>& edit) {
  MutexLock lock(UserFileMutex);
  std::vector<std::string> lines = ReadRawLines();
  if (!edit(lines)) return UserFileEdit::kLeftAlone;
  return ReplaceLines(lines) == 0 ? UserFileEdit::kWritten : UserFileEdit::kWriteFailed;
}

std::string UserDirectory::ReadRootStoredPassword() const {
  return ReadProfileString(home_.SettingsFile(), "global", "passwd", "", kPasswdWidth);
}

// ---- Network side ----------------------------------------------------------

NetworkLogin UserDirectory::CheckNetworkLogin(const std::string& name, const std::string& password,
                                              std::string* refusal) const {
  // The found flag separates a missing or unreadable user file (kNoUserFile) from a login that is
  // refused against an existing one.
  bool found = false;
  std::shared_ptr<const Snapshot> snapshot = ReadSnapshot(&found);
  if (!found) return NetworkLogin::kNoUserFile;
  bool known = false;
  // All lines of the name are tried, not just the first, so a password that matches any of them is
  // accepted. This is why AdminDeleteUser removes every line of a name.
  for (const UserLine& l : snapshot->users) {
    if (l.name != name) continue;
    known = true;
    // The cost check comes before the verification, so a hash outside the allowed cost is never
    // computed. The line is skipped with a note in refusal, and a later line of the same name may
    // still be accepted.
    if (!StoredHashCostAllowed(l.password)) {
      if (refusal) *refusal = "用户" + name + "的口令散列代价超出设置范围,未验证.";
      continue;
    }
    if (VerifyStoredPassword(l.password, password, policy_.userFactor))
      return NetworkLogin::kAccepted;
  }
  // The result is ignored: an unknown name also goes through a verification and is then refused
  // with the same answer as a wrong password.
  if (!known) dummy_.Verify(password, policy_);
  return NetworkLogin::kRefused;
}

std::string UserDirectory::ReadUserGroups(const std::string& name) const {
  UserLine l;
  if (!FindUser(name, l)) return {};
  std::string g = l.groups;
  // Takes off the closing comma, so "A,B," is returned as "A,B". An unknown user and one without
  // groups both give an empty text.
  if (!g.empty() && g.back() == ',') g.pop_back();
  return g;
}

bool UserDirectory::UserHasGroup(const std::string& name, const std::string& group) const {
  if (name == kRootUserName) return true;
  return GroupListHas(ReadUserGroups(name), group);
}

PasswordChange UserDirectory::ChangePasswordInFile(const std::string& name,
                                                   const std::string& oldPassword,
                                                   const std::string& newPassword) {
  // The rule is checked first, before the lock and the file, so a bad new password is reported
  // even if the name or the old password is wrong as well.
  if (CheckNewPassword(newPassword) != PasswordFault::kNone) return PasswordChange::kBreaksRule;
  MutexLock lock(UserFileMutex);
  bool found = false;
  std::vector<std::string> lines = ReadRawLines(&found);
  if (!found) return PasswordChange::kNotWritten;
  for (std::string& raw : lines) {
    UserLine l;
    if (!ParseUserLine(raw, l) || l.name != name) continue;
    // The old password is verified against the line just read under the lock, so the check and the
    // write refer to the same state of the file.
    if (!VerifyStoredPassword(l.password, oldPassword, policy_.userFactor))
      return PasswordChange::kOldWrong;
    std::optional<std::string> stored = StorePassword(newPassword, policy_);
    if (!stored) return PasswordChange::kNotWritten;
    l.password = *stored;
    raw = FormatUserLine(l);
    return ReplaceLines(lines) == 0 ? PasswordChange::kChanged : PasswordChange::kNotWritten;
  }
  return PasswordChange::kNoSuchUser;
}

// ---- Records and writers ---------------------------------------------------

bool UserDirectory::LookUp(const std::string& name, const std::string& rootStored,
                           UserRecord& out) const {
  // Root is built from the stored password the caller hands in, since the user file is not its
  // source. Its rights and groups stay empty, because HasRight and HasGroup grant root everything.
  if (name == kRootUserName) {
    out = UserRecord{};
    out.name = kRootUserName;
    out.storedPassword = rootStored;
    return true;
  }
  UserLine l;
  if (name.empty() || !FindUser(name, l)) return false;
  out = RecordOf(l);
  return true;
}

int UserDirectory::StoreRootPassword(const std::string& newPassword, std::string* storedOut) {
  std::optional<std::string> stored = StorePassword(newPassword, policy_);
  if (!stored) return -1;
  if (!WriteProfileString(home_.SettingsFile(), "global", "passwd", *stored)) return -1;
  // Set only after the settings file has been written, so on failure the caller keeps the value
  // that is still in force.
  if (storedOut) *storedOut = *stored;
  return 0;
}

// Changes the password only if the line still matches the loaded record in password, groups and
// rights. If another writer changed or removed it meanwhile, the result is kLineChanged and
// nothing is written. The caller has checked the old password against the record, so this match is
// what ties that check to the line.
PasswordStore UserDirectory::ReplaceUserPassword(const UserRecord& record,
                                                 const std::string& newPassword,
                                                 std::string& storedOut) {
  MutexLock lock(UserFileMutex);
  std::vector<std::string> lines = ReadRawLines();
  for (std::string& raw : lines) {
    UserLine l;
    if (!ParseUserLine(raw, l) || l.name != record.name) continue;
    // The line must still be the one the record was loaded from.
    if (l.password != record.storedPassword || l.groups != record.groups ||
        UnscrambleRights(l.rights, policy_) != record.rights)
      continue;
    std::optional<std::string> stored = StorePassword(newPassword, policy_);
    if (!stored) return PasswordStore::kNotWritten;
    l.password = *stored;
    raw = FormatUserLine(l);
    if (ReplaceLines(lines) != 0) return PasswordStore::kNotWritten;
    storedOut = *stored;
    return PasswordStore::kStored;
  }
  return PasswordStore::kLineChanged;
}

namespace {

// The groups text with each entry equal to oldName replaced; false when
// there is none.
bool RenameInGroups(std::string& groups, const std::string& oldName, const std::string& newName) {
  std::vector<std::string> names = GroupNames(groups);
  bool any = false;
  for (std::string& n : names) {
    if (n != oldName) continue;
    n = newName;
    any = true;
  }
  // The text is rebuilt only after a match, so other users' lists keep their exact spelling.
  // Renaming A to C turns "A,B," into "C,B,".
  if (any) groups = JoinGroups(names);
  return any;
}

}  // namespace

// Covers every line that holds the group, not just one user's. Finding no such grant is a success
// and leaves the file unwritten; only a failed write gives -1.
int UserDirectory::RenameGroupGrants(const std::string& oldName, const std::string& newName) {
  UserFileEdit rc = EditUserFile([&](std::vector<std::string>& lines) {
    bool any = false;
    for (std::string& raw : lines) {
      UserLine l;
      if (!ParseUserLine(raw, l) || !RenameInGroups(l.groups, oldName, newName)) continue;
      raw = FormatUserLine(l);
      any = true;
    }
    return any;
  });
  return rc == UserFileEdit::kWriteFailed ? -1 : 0;
}

// Stores the groups and also upgrades the password field of the line. The new form goes back
// through storedOut, because a caller that kept the old one would no longer match the line in
// ReplaceUserPassword.
int UserDirectory::SaveUserGroups(const std::string& name, const std::string& groups,
                                  std::string& storedOut) {
  MutexLock lock(UserFileMutex);
  std::vector<std::string> lines = ReadRawLines();
  for (std::string& raw : lines) {
    UserLine l;
    if (!ParseUserLine(raw, l) || l.name != name) continue;
    std::optional<std::string> stored =
        UpgradeStoredPassword(l.password, policy_.userFactor, policy_);
    if (!stored) return -1;
    l.password = *stored;
    l.groups = groups;
    raw = FormatUserLine(l);
    if (ReplaceLines(lines) != 0) return -1;
    storedOut = *stored;
    return 0;
  }
  return -1;
}

std::vector<UserRecord> UserDirectory::ReadUserFile() const {
  std::vector<UserRecord> slots;
  for (const UserLine& l : ReadUserLines()) {
    // Further users in the file are left out of the result once kMaxUsers records are read.
    if (slots.size() == kMaxUsers) break;
    slots.push_back(RecordOf(l));
  }
  return slots;
}

// Builds the file from the slots alone, so a line that has no slot is not kept. Slots with an
// empty name are skipped, and written pairs each stored password with its slot index: with slots
// "a", empty, "b" it holds indices 0 and 2.
int UserDirectory::WriteUserFile(const std::vector<UserRecord>& slots,
                                 std::vector<std::pair<std::size_t, std::string>>* written) {
  std::vector<std::string> lines;
  std::vector<std::pair<std::size_t, std::string>> stored;
  int rc = 0;
  {
    MutexLock lock(UserFileMutex);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const UserRecord& s = slots[i];
      if (s.name.empty()) continue;
      if (stored.size() == kMaxUsers) break;
      std::optional<std::string> form =
          UpgradeStoredPassword(s.storedPassword, policy_.userFactor, policy_);
      if (!form) {
        // One password that cannot be upgraded stops the whole write, and the file keeps its old
        // content. written then still lists the slots converted before it.
        rc = -1;
        break;
      }
      UserLine l{s.name, *form, ScrambleRights(s.rights, policy_), s.groups};
      lines.push_back(FormatUserLine(l));
      stored.emplace_back(i, *form);
    }
    if (rc == 0) rc = ReplaceLines(lines);
  }
  if (written) *written = std::move(stored);
  return rc;
}

// ---- The console user ------------------------------------------------------

int ConsoleUser::LoadUserRecord(const std::string& name) {
  rootStored_ = users_.ReadRootStoredPassword();
  UserRecord r;
  if (!users_.LookUp(name, rootStored_, r)) return -1;
  current_ = std::move(r);
  return 0;
}

int ConsoleUser::ConsoleLogin(const std::string& name, const std::string& password) {
  return ConsoleLogin(name, password, users_.ReadRootStoredPassword());
}

int ConsoleUser::ConsoleLogin(const std::string& name, const std::string& password,
                              const std::string& rootStoredPassword) {
  UserRecord r;
  // An unknown name and a wrong password both give -1. Until the password is verified the work is
  // done on a local record, so a failed login leaves the current user and rootStored_ as they
  // were.
  if (!users_.LookUp(name, rootStoredPassword, r)) return -1;
  const PasswordPolicy& policy = users_.policy();
  // Root's password and those of other users are scrambled with different factors, so the factor
  // must follow the record.
  int factor = r.IsRoot() ? policy.rootFactor : policy.userFactor;
  if (!VerifyStoredPassword(r.storedPassword, password, factor)) return -1;
  rootStored_ = rootStoredPassword;
  current_ = std::move(r);
  return 0;
}

bool ConsoleUser::CurrentUserHasRight(char letter) const {
  return HasCurrentUser() && current_.HasRight(letter);
}

bool ConsoleUser::CheckCurrentPassword(const std::string& typed) const {
  if (!HasCurrentUser()) return false;
  const PasswordPolicy& policy = users_.policy();
  int factor = current_.IsRoot() ? policy.rootFactor : policy.userFactor;
  return VerifyStoredPassword(current_.storedPassword, typed, factor);
}

// Accepts the current user's password or root's, so root can confirm a prompt while another user
// is logged in. Without a current user even root's password is refused.
bool ConsoleUser::CheckPasswordPrompt(const std::string& typed) const {
  if (!HasCurrentUser()) return false;
  return CheckCurrentPassword(typed) ||
         VerifyStoredPassword(rootStored_, typed, users_.policy().rootFactor);
}

int ConsoleUser::StoreRootPassword(const std::string& newPassword) {
  // Passing rootStored_ as the output keeps the copy in memory equal to the settings file; it
  // stays unchanged if the write fails.
  return users_.StoreRootPassword(newPassword, &rootStored_);
}

PasswordStore ConsoleUser::StoreConsolePassword(const std::string& oldPassword,
                                                const std::string& newPassword) {
  if (!HasCurrentUser()) return PasswordStore::kNoCurrentUser;
  if (!CheckCurrentPassword(oldPassword)) return PasswordStore::kOldWrong;
  if (current_.IsRoot()) {
    if (StoreRootPassword(newPassword) != 0) return PasswordStore::kNotWritten;
    // Root's password is held twice, in rootStored_ and in the current record. Both must change
    // together, or CheckCurrentPassword would go on accepting the old one.
    current_.storedPassword = rootStored_;
    return PasswordStore::kStored;
  }
  std::string stored;
  PasswordStore rc = users_.ReplaceUserPassword(current_, newPassword, stored);
  // The record takes the new stored form only on success. The next change compares it with the
  // file line, so an outdated copy would give kLineChanged.
  if (rc == PasswordStore::kStored) current_.storedPassword = stored;
  return rc;
}

int ConsoleUser::RenameGroupGrants(const std::string& oldName, const std::string& newName) {
  if (users_.RenameGroupGrants(oldName, newName) != 0) return -1;
  // The file is changed first, and the record in memory follows only if that worked. Root has no
  // group list to rename.
  if (HasCurrentUser() && !current_.IsRoot()) RenameInGroups(current_.groups, oldName, newName);
  return 0;
}

int ConsoleUser::SaveCurrentUserGroups(const GroupList& groups) {
  if (!HasCurrentUser()) return -1;
  if (current_.IsRoot()) return 0;
  std::vector<std::string> kept;
  // Groups that are no longer in the given list are dropped before saving, so a group must already
  // be in it when its grant is saved. Root returns earlier with success, as it has nothing to
  // store.
  for (std::string& n : GroupNames(current_.groups))
    if (groups.Find(n) != nullptr) kept.push_back(std::move(n));
  current_.groups = JoinGroups(kept);
  std::string stored;
  if (users_.SaveUserGroups(current_.name, current_.groups, stored) != 0) return -1;
  current_.storedPassword = stored;
  return 0;
}

int ConsoleUser::WriteUserFile(const std::vector<UserRecord>& slots) {
  std::vector<std::pair<std::size_t, std::string>> written;
  int rc = users_.WriteUserFile(slots, &written);
  // The dialog's rights and groups of the console user apply at once.
  if (HasCurrentUser() && !current_.IsRoot()) {
    // The index leads from the written entry back to its slot. Only the first slot with the
    // current user's name is applied, and the stored password is taken over only if the file was
    // really written.
    for (const auto& [index, stored] : written) {
      if (slots[index].name != current_.name) continue;
      current_.rights = slots[index].rights;
      current_.groups = slots[index].groups;
      if (rc == 0) current_.storedPassword = stored;
      break;
    }
  }
  return rc;
}

// ---- Free functions --------------------------------------------------------

bool CheckConsoleLogin(const Home& home, const Settings& settings, const std::string& user,
                       const std::string& password, UserRecord& record) {
  UserDirectory users(home);
  ConsoleUser console(users);
  // Root is checked against settings.passwd as given, without reading the settings file again.
  // record is assigned only after a successful login.
  if (console.ConsoleLogin(user, password, settings.passwd) != 0) return false;
  record = console.CurrentUser();
  return true;
}

bool CheckConsoleLogin(const Home& home, const Settings& settings, const std::string& user,
                       const std::string& password) {
  UserRecord ignored;
  return CheckConsoleLogin(home, settings, user, password, ignored);
}

void ConsoleUserGroups::GroupAdded(const std::string& name) {
  if (!user_.HasCurrentUser() || user_.CurrentUser().IsRoot()) return;
  // Appending works because the list is empty or ends in a comma: "A," and B give "A,B,". The save
  // that follows filters by groups_, so the new group must already be there, or its grant is
  // dropped again.
  user_.SetCurrentGroups(user_.CurrentUser().groups + name + ",");
  user_.SaveCurrentUserGroups(groups_);
}

void ConsoleUserGroups::GroupDeleted(const std::string& name) {
  if (!user_.HasCurrentUser() || user_.CurrentUser().IsRoot()) return;
  std::vector<std::string> kept;
  for (std::string& n : GroupNames(user_.CurrentUser().groups))
    if (n != name) kept.push_back(std::move(n));
  user_.SetCurrentGroups(JoinGroups(kept));
  user_.SaveCurrentUserGroups(groups_);
}

void ConsoleUserGroups::GroupRenamed(const std::string& oldName, const std::string& newName) {
  // Unlike the two calls above, this one changes the lines of all users with the group and does
  // not filter by groups_.
  user_.RenameGroupGrants(oldName, newName);
}

}  // namespace zel
