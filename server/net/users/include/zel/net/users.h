// Users and rights: the user file param/user.pwd, the built-in administrator
// root (password in setting passwd of section global), the current console
// user, and the checks the console and the network service make with them.
//
// User file: one user per line, four fields each followed by ";", lines
// ended by CR LF on disk (readers also take LF):
//
//   name ";" stored password ";" scrambled rights ";" groups ";"
//
// The name and the groups (names each followed by ",") are clear text; the
// stored password is a hash (see passwords.h) or, in files written by older
// versions, the scrambled password; the rights letters are scrambled with the
// user-file factor (older versions used the rights factor; both are read). A hash holds "$", "=",
// "," and base64 characters but never
// ";", so the fields stay unambiguous. The file has no root line.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zel/mutex.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/home.h"
#include "zel/catalogue/settings.h"
#include "zel/net/passwords.h"
#include "zel/net/rights.h"

namespace zel {

inline constexpr const char* kUserFileName = "user.pwd";
inline constexpr std::size_t kUserNameMax = 15;
inline constexpr std::size_t kUserPasswordMax = 15;
inline constexpr std::size_t kMaxUsers = 10;  // the user dialog's entries

// ---- Rights ----------------------------------------------------------------

// The letters and root's name: zel/net/rights.h.

struct RightInfo {
  char letter;
  const char* name;        // "RightEditGroups", ...
  const char* dialogText;  // the user dialog's checkbox text (GBK)
};

// The thirteen rights in letter order.
const std::array<RightInfo, 13>& AllRights();
// The right of a letter; nullptr for a letter outside a..m.
const RightInfo* FindRight(char letter);
// True when text holds only letters a..m, each at most once.
bool IsRightsText(std::string_view text);
// The letters a..m of text in alphabetical order, each once (the order the
// user dialog writes); other characters are dropped.
std::string NormalizeRights(std::string_view text);

// The rights field of a user line for the clear letters: scrambled with the
// user-file factor.
std::string ScrambleRights(std::string_view rights, const PasswordPolicy& policy);

// The clear letters of a rights field. Older versions scrambled rights with
// their own factor: a field that does not give right letters with one factor
// is read with the other. When neither gives right letters, the text read
// with the user-file factor.
std::string UnscrambleRights(std::string_view scrambled, const PasswordPolicy& policy);

// ---- Group lists -----------------------------------------------------------

// The names of a groups text ("sales,hr," or "sales,hr"), in order.
std::vector<std::string> GroupNames(std::string_view groups);
// True when group equals one of the names of groups as a whole: "cab," does
// not grant "ab", "sales," grants "sales".
bool GroupListHas(std::string_view groups, std::string_view group);

// ---- Records and lines -----------------------------------------------------

struct UserRecord {
  std::string name;
  // The stored form (hash, or the scrambled text of an older version), never
  // the clear password. A new password gets its stored form from
  // StorePassword.
  std::string storedPassword;
  std::string rights;  // clear letters
  std::string groups;  // names each followed by ","

  bool IsRoot() const { return name == kRootUserName; }
  // root has every right.
  bool HasRight(char letter) const;
  // root has every group; anybody else the whole names of groups.
  bool HasGroup(std::string_view group) const;
};

// The four fields of a user line as stored.
struct UserLine {
  std::string name;
  std::string password;  // stored form
  std::string rights;    // scrambled
  std::string groups;
};

// A user line is a line that, without its line end and surrounding blanks,
// holds at least four fields each followed by ";", the first not empty.
// (Every reader recognises user lines by this form, so a short valid line of
// an older version, such as "ab;8-01#;;;", is neither skipped nor lost.)
bool ParseUserLine(std::string_view line, UserLine& out);
// "name;password;rights;groups;" without line end.
std::string FormatUserLine(const UserLine& line);

// ---- The user directory ----------------------------------------------------

// CheckNetworkLogin's answer.
enum class NetworkLogin : int {
  kAccepted = 0,
  kRefused = -1,     // no such user, or the password does not verify
  kNoUserFile = -2,  // the user file cannot be opened: nobody logs in
};

// ChangePasswordInFile's answer (the CHANGEUSERPWD reply's status).
enum class PasswordChange : int {
  kChanged = 0,
  kNotWritten = -1,  // the file cannot be read or written, or hashing failed
  kBreaksRule = -2,  // the new password breaks the password rule
  kOldWrong = -3,
  kNoSuchUser = -4,
};

// The answer of the console's password writers.
enum class PasswordStore : int {
  kStored = 0,
  kNotWritten = -1,   // the file cannot be written, or hashing failed
  kLineChanged = -2,  // the user's line changed since it was read: nothing replaced
  kOldWrong = -3,
  kNoCurrentUser = -4,
};

// EditUserFile's answer.
enum class UserFileEdit : int { kWritten = 0, kLeftAlone = 1, kWriteFailed = -1 };

// The users of one home: the user file and root's password setting. The
// console's current user is a ConsoleUser on top of it.
//
// Threading: every member may run on any thread at once. Every change of the
// user file is made under UserFileMutex and replaces the file atomically, so
// readers, which take no lock, always see a whole file.
class UserDirectory {
 public:
  // The policy (factors, hash limits) is read from home's settings.
  explicit UserDirectory(Home home);
  UserDirectory(Home home, PasswordPolicy policy);

  const Home& home() const { return home_; }
  const PasswordPolicy& policy() const { return policy_; }
  const std::filesystem::path& UserFile() const { return userFile_; }

  // ---- Network side ----

  // kAccepted when the user file has a line with this name whose stored
  // password verifies with password; kRefused when it has none; kNoUserFile
  // when the file cannot be opened. root is not special here. An unknown
  // name costs the time of a wrong password (a dummy hash is verified). A
  // stored hash whose cost is outside the settings' ranges is not computed:
  // kRefused, and refusal (when given) receives a text for the server log.
  NetworkLogin CheckNetworkLogin(const std::string& name, const std::string& password,
                                 std::string* refusal = nullptr) const;
  // The groups field of the user's line without its final ",": names
  // separated by ","; empty without a line or without groups.
  std::string ReadUserGroups(const std::string& name) const;
  // Yes for root; otherwise yes when group equals one of the names of the
  // user's groups field.
  bool UserHasGroup(const std::string& name, const std::string& group) const;
  // The network password change. kBreaksRule: the new password is empty,
  // over 15 bytes or has a forbidden character (zel/password_rule.h);
  // kNoSuchUser: no line for name. Only the password field of the user's line
  // changes (rights and groups stay byte for byte); other lines are kept.
  // Takes UserFileMutex itself.
  PasswordChange ChangePasswordInFile(const std::string& name, const std::string& oldPassword,
                                      const std::string& newPassword);

  // ---- Records and writers ----

  // The record of a user for a login: root with rootStored as its stored
  // password and empty rights and groups, or the user of the first line with
  // that name (a line named root is never used). False when unknown.
  bool LookUp(const std::string& name, const std::string& rootStored, UserRecord& out) const;
  // Root's stored password (passwd of section global).
  std::string ReadRootStoredPassword() const;
  // Writes a new stored form of root's password as passwd of section global;
  // stored receives it. 0, or -1 when the settings file cannot be written or
  // hashing failed.
  int StoreRootPassword(const std::string& newPassword, std::string* stored = nullptr);
  // A new password for the user of record: the line must still be the one
  // record was read from (name, stored password, rights, groups). kStored
  // (stored receives the new form), kNotWritten or kLineChanged.
  PasswordStore ReplaceUserPassword(const UserRecord& record, const std::string& newPassword,
                                    std::string& stored);
  // Writes groups into the first line of name (the password field becomes a
  // hash if it was still scrambled; stored receives the stored form). Every
  // other line is kept. 0; -1 no line for the user or the file cannot be
  // written.
  int SaveUserGroups(const std::string& name, const std::string& groups, std::string& stored);
  // Every user line whose groups hold oldName gets newName in its place, all
  // in one write of the file (every other byte of the lines is kept). 0 (also
  // when no line holds the name); -1 the file cannot be written.
  int RenameGroupGrants(const std::string& oldName, const std::string& newName);

  // The user dialog's entries: the first 10 user lines, in file order, with
  // the rights unscrambled.
  std::vector<UserRecord> ReadUserFile() const;
  // Replaces the user file with one line per slot that has a name (at most
  // 10), in slot order; stored passwords still scrambled become hashes.
  // written receives, for each slot written, its index in slots and its
  // stored form. 0, or -1 when the file was left as it was.
  int WriteUserFile(const std::vector<UserRecord>& slots,
                    std::vector<std::pair<std::size_t, std::string>>* written = nullptr);

  // Every user line of the file, in order (no limit of 10). For the headless
  // administration commands. *fileFound tells whether the file could be read.
  std::vector<UserLine> ReadUserLines(bool* fileFound = nullptr) const;
  // The lines of the file without their line ends (empty when missing).
  std::vector<std::string> ReadRawLines(bool* fileFound = nullptr) const;
  // Read, change and write the user file as one step under UserFileMutex:
  // edit gets the raw lines and returns false to leave the file alone. On
  // kWriteFailed the file is unchanged.
  UserFileEdit EditUserFile(const std::function<bool(std::vector<std::string>& lines)>& edit);
  // A record from a user line, rights unscrambled.
  UserRecord RecordOf(const UserLine& line) const;

 private:
  bool FindUser(const std::string& name, UserLine& out) const;
  int ReplaceLines(const std::vector<std::string>& lines) REQUIRES(UserFileMutex);

  Home home_;
  PasswordPolicy policy_;
  DummyHash dummy_;
  std::filesystem::path userFile_;  // the home's user file, named once

  // UserFileMutex: one change of the user file at a time (network password
  // changes on Session threads, console writers, headless commands).
  Mutex UserFileMutex ACQUIRED_BEFORE(cacheMutex_);

  // The user file as last read and parsed, shared by every request while the
  // file's identity, size and change times stay the same (every network
  // request reads it). A snapshot is never changed: a new reading replaces the
  // pointer, and readers keep the one they took.
  struct FileStamp {
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct Snapshot {
    std::vector<std::string> lines;                       // every line, line ends removed
    std::vector<UserLine> users;                          // the lines that parse, in file order
    std::unordered_map<std::string, std::size_t> byName;  // first line of a name
  };
  // The current snapshot; an empty one, with *fileFound false, when the file
  // cannot be read.
  std::shared_ptr<const Snapshot> ReadSnapshot(bool* fileFound) const;

  mutable Mutex cacheMutex_;
  mutable bool cacheValid_ GUARDED_BY(cacheMutex_) = false;
  mutable FileStamp cacheStamp_ GUARDED_BY(cacheMutex_);
  mutable std::shared_ptr<const Snapshot> cache_ GUARDED_BY(cacheMutex_);
};

// The console's current user: its record as loaded at the login, root's
// stored password, and the console's writers that keep both in step with the
// user file.
//
// Threading: console thread only (the user file itself is UserDirectory's).
class ConsoleUser {
 public:
  explicit ConsoleUser(UserDirectory& users) : users_(users) {}

  UserDirectory& users() { return users_; }

  // Reads root's stored password (passwd of section global) into memory;
  // then makes name the current console user: root with empty rights and
  // groups, or the user of the first line with that name. 0, or -1 when no
  // such user exists (the current user is left as it was).
  int LoadUserRecord(const std::string& name);
  // The console login: 0 when the user exists and password verifies against
  // the stored form (root: the passwd setting with the root factor; a user
  // line named root is never used), and the user becomes the current console
  // user; -1 otherwise (nothing changes).
  int ConsoleLogin(const std::string& name, const std::string& password);
  // Same, with root's stored password given (as the Settings record holds it)
  // instead of read from the settings file.
  int ConsoleLogin(const std::string& name, const std::string& password,
                   const std::string& rootStoredPassword);

  bool HasCurrentUser() const { return !current_.name.empty(); }
  const UserRecord& CurrentUser() const { return current_; }
  // root has every right; without a current user there is none.
  bool CurrentUserHasRight(char letter) const;
  const std::string& RootStoredPassword() const { return rootStored_; }

  // The password page's old-password check: typed verifies against the
  // current user's stored password.
  bool CheckCurrentPassword(const std::string& typed) const;
  // The password prompt ("输入口令"): accepted for the current user's
  // password or root's.
  bool CheckPasswordPrompt(const std::string& typed) const;

  // Stores a new password for the current console user. old is verified
  // again. root: a new hash as passwd of section global. Others: the user's
  // line is found by the current record (name, stored password, rights,
  // groups) and gets the new hash. On kStored the current record holds the
  // new stored form.
  PasswordStore StoreConsolePassword(const std::string& oldPassword,
                                     const std::string& newPassword);
  // Writes a new stored form of root's password and remembers it. 0 or -1.
  int StoreRootPassword(const std::string& newPassword);

  // The current user's groups text, as the group commands edit it.
  void SetCurrentGroups(std::string groups) { current_.groups = std::move(groups); }
  // After a group add, delete or rename: drops from the current groups text
  // every name that is not a Group of groups, then writes it into the
  // current user's line (the password field becomes a hash if it was still
  // scrambled). Every other line is kept as it is. 0; -1 not written (no
  // line for the user, or the file cannot be written); root: 0, nothing done.
  int SaveCurrentUserGroups(const GroupList& groups);
  // After a group rename: every user line whose groups hold oldName gets
  // newName in its place, all in one write of the file (every other byte of
  // the lines is kept), and so does the current user's record. 0 (also when
  // no line holds the name); -1 the file cannot be written (nothing changes).
  int RenameGroupGrants(const std::string& oldName, const std::string& newName);

  // The user dialog's write (UserDirectory::WriteUserFile); then, if the
  // current console user is among the slots, takes over that slot's rights
  // and groups (and on success its stored form). 0 or -1.
  int WriteUserFile(const std::vector<UserRecord>& slots);

 private:
  UserDirectory& users_;
  UserRecord current_;
  std::string rootStored_;
};

// The console login check of the login dialog and of headless start-up
// (start-up step 7): true when user may log in with password. root is checked
// against settings.passwd (a hash, or the scrambled text of an older version,
// with the root factor; an empty setting is the empty password); any other
// name against the first user line of that name. A user line named root is
// never used.
bool CheckConsoleLogin(const Home& home, const Settings& settings, const std::string& user,
                       const std::string& password);
// Same; when accepted, record receives the user's record (for root: the name,
// the stored password and empty rights and groups).
bool CheckConsoleLogin(const Home& home, const Settings& settings, const std::string& user,
                       const std::string& password, UserRecord& record);

// Keeps a non-root console user's groups text in step with the Catalogue:
// GroupAdded appends "name," and GroupDeleted removes the entry, then each
// calls SaveCurrentUserGroups; GroupRenamed replaces the entry in every
// user's line (RenameGroupGrants). The Catalogue calls it
// after its GroupList has changed, on the console thread.
class ConsoleUserGroups : public GroupListHook {
 public:
  ConsoleUserGroups(ConsoleUser& user, const GroupList& groups) : user_(user), groups_(groups) {}
  void GroupAdded(const std::string& name) override;
  void GroupDeleted(const std::string& name) override;
  void GroupRenamed(const std::string& oldName, const std::string& newName) override;

 private:
  ConsoleUser& user_;
  const GroupList& groups_;
};

}  // namespace zel
