// Headless administration of users and client addresses: see user_admin.h.
#include "zel/net/user_admin.h"

#include <algorithm>

#include "zel/catalogue/scramble.h"
#include "zel/gbk.h"
#include "zel/password_rule.h"

namespace zel {
namespace {

// The dialog's message for a password that breaks the rule.
std::string PasswordFaultText(PasswordFault f) {
  // An enumerator outside the four cases falls through to the last return and gives an empty text,
  // which callers such as AdminSetPassword read as "no fault".
  switch (f) {
    case PasswordFault::kNone:
      return {};
    case PasswordFault::kEmpty:
      return kMsgNameOrPasswordEmpty;
    case PasswordFault::kTooLong:
      return kMsgNameOrPasswordTooLong;
    case PasswordFault::kBadChar:
      return kMsgNameOrPasswordBadChar;
  }
  return {};
}

// The two codes keep apart a request that was turned down before anything was written (-1, with
// its own message) and a change that could not be stored (-2). A password that cannot be hashed
// also counts as the second.
AdminResult Refused(std::string message) { return AdminResult{-1, std::move(message)}; }
AdminResult WriteFailed() { return AdminResult{-2, kMsgWriteFailed}; }

// Changes the first line of name with change (which may refuse by setting
// message); the password field becomes a hash if it was still scrambled.
AdminResult EditUserLine(UserDirectory& users, const std::string& name,
                         const std::function<void(UserLine&)>& change) {
  // Both flags are set inside the edit callback and read after it. The callback can only say "do
  // not write", so they carry the reason out to the mapping at the end.
  std::string message;
  bool hashFailed = false;
  UserFileEdit rc = users.EditUserFile([&](std::vector<std::string>& lines) {
    for (std::string& raw : lines) {
      UserLine l;
      // Lines that do not parse are passed over and stay in the file as they were, because only
      // the matching raw line is replaced.
      if (!ParseUserLine(raw, l) || l.name != name) continue;
      // The upgrade runs before change, so any edit of a user, even of rights or groups alone,
      // also brings the stored password to its current form. If it fails, the file is left alone.
      std::optional<std::string> stored =
          UpgradeStoredPassword(l.password, users.policy().userFactor, users.policy());
      if (!stored) {
        hashFailed = true;
        return false;
      }
      l.password = *stored;
      change(l);
      // Returning right after this rewrite limits the edit to the first line of the name; later
      // lines with the same name keep their text.
      raw = FormatUserLine(l);
      return true;
    }
    message = kMsgNoSuchUser;
    return false;
  });
  if (rc == UserFileEdit::kWritten) return {};
  // A failed hash makes the callback return false, so it arrives here as kLeftAlone. Without the
  // hashFailed test it would be reported as a refusal with an empty message.
  if (rc == UserFileEdit::kWriteFailed || hashFailed) return WriteFailed();
  return Refused(message);
}

}  // namespace

// Gives one message for both fields, in a fixed order: empty beats too long, and too long beats a
// bad character. An empty name with an overlong password therefore reports the empty field. An
// empty result means both passed.
std::string CheckUserNameAndPassword(std::string_view name, std::string_view password) {
  const PasswordFault f = CheckNewPassword(password);
  if (name.empty() || f == PasswordFault::kEmpty) return kMsgNameOrPasswordEmpty;
  // The length is counted in bytes, so a name in two-byte GBK characters reaches the limit with
  // half as many characters.
  if (name.size() > kUserNameMax || f == PasswordFault::kTooLong) return kMsgNameOrPasswordTooLong;
  if (GbkFindAny(name, kForbiddenNameChars) != npos || f == PasswordFault::kBadChar)
    return kMsgNameOrPasswordBadChar;
  return {};
}

// Differs from PasswordFaultText only for a bad character, where the message speaks of the
// password alone instead of name or password.
std::string CheckPasswordPageText(std::string_view password) {
  const PasswordFault f = CheckNewPassword(password);
  return f == PasswordFault::kBadChar ? std::string(kMsgPasswordChars) : PasswordFaultText(f);
}

AdminResult AdminAddUser(UserDirectory& users, const std::string& name,
                         const std::string& password) {
  if (std::string m = CheckUserNameAndPassword(name, password); !m.empty()) return Refused(m);
  // Root has no line in the user file, so the duplicate search below would not find it; the name
  // has to be turned away here.
  if (name == kRootUserName) return Refused(kMsgUserExists);
  // The password is hashed before EditUserFile takes the file lock, so other writers do not wait
  // for the hashing.
  std::optional<std::string> stored = StorePassword(password, users.policy());
  if (!stored) return WriteFailed();
  std::string message;
  UserFileEdit rc = users.EditUserFile([&](std::vector<std::string>& lines) {
    std::size_t count = 0;
    for (const std::string& raw : lines) {
      UserLine l;
      if (!ParseUserLine(raw, l)) continue;
      // The duplicate test runs for each line before the limit is looked at, so an existing name
      // in a full file is reported as existing, not as too many users.
      if (l.name == name) {
        message = kMsgUserExists;
        return false;
      }
      // Only lines that parse count towards kMaxUsers; blank or malformed ones do not use up a
      // place.
      ++count;
    }
    if (count >= kMaxUsers) {
      message = kMsgTooManyUsers;
      return false;
    }
    // A new user starts with no rights and no groups; AdminSetRights and AdminSetGroups grant them
    // afterwards.
    lines.push_back(FormatUserLine(UserLine{name, *stored, "", ""}));
    return true;
  });
  if (rc == UserFileEdit::kWritten) return {};
  if (rc == UserFileEdit::kWriteFailed) return WriteFailed();
  return Refused(message);
}

AdminResult AdminSetPassword(UserDirectory& users, const std::string& name,
                             const std::string& password) {
  if (std::string m = PasswordFaultText(CheckNewPassword(password)); !m.empty()) return Refused(m);
  // Root's password lives in the settings file, not in the user file, so it takes another path.
  // The password rule above applies to both.
  if (name == kRootUserName)
    return users.StoreRootPassword(password) == 0 ? AdminResult{} : WriteFailed();
  std::optional<std::string> stored = StorePassword(password, users.policy());
  if (!stored) return WriteFailed();
  return EditUserLine(users, name, [&](UserLine& l) { l.password = *stored; });
}

AdminResult AdminSetRights(UserDirectory& users, const std::string& name,
                           const std::string& rights) {
  if (name == kRootUserName) return Refused(kMsgRootFixed);
  // Each letter must be a known right before anything is changed, so one bad letter refuses the
  // whole request. An empty text passes and takes all rights away.
  for (char c : rights)
    if (FindRight(c) == nullptr) return Refused(kMsgBadRights);
  // Normalizing sorts the letters and drops repeats, so "cab" and "aabc" are both stored as the
  // scrambled form of "abc". IsRightsText rejects repeats, so this keeps the text readable later.
  std::string scrambled = ScrambleRights(NormalizeRights(rights), users.policy());
  return EditUserLine(users, name, [&](UserLine& l) { l.rights = scrambled; });
}

// Replaces the user's whole group list; it does not add to it. An empty groups argument clears the
// list.
AdminResult AdminSetGroups(UserDirectory& users, const std::string& name,
                           const std::vector<std::string>& groups,
                           const std::vector<std::string>& catalogueGroups) {
  if (name == kRootUserName) return Refused(kMsgRootFixed);
  for (const std::string& g : groups)
    if (std::find(catalogueGroups.begin(), catalogueGroups.end(), g) == catalogueGroups.end())
      return Refused(kMsgNoSuchGroup);
  std::string text;
  // Walking the catalogue rather than the request stores the groups in catalogue order, each once.
  // With catalogue A, B, C and request C, A, C the text becomes "A,C,".
  for (const std::string& c : catalogueGroups)
    if (std::find(groups.begin(), groups.end(), c) != groups.end() && !GroupListHas(text, c))
      text += c + ",";
  return EditUserLine(users, name, [&](UserLine& l) { l.groups = text; });
}

AdminResult AdminDeleteUser(UserDirectory& users, const std::string& name) {
  if (name == kRootUserName) return Refused(kMsgRootFixed);
  UserFileEdit rc = users.EditUserFile([&](std::vector<std::string>& lines) {
    // Every line of the name goes, so that none of them can still log in.
    auto gone = std::remove_if(lines.begin(), lines.end(), [&](const std::string& raw) {
      UserLine l;
      return ParseUserLine(raw, l) && l.name == name;
    });
    // With no match the callback returns false, so the file is not rewritten and the caller gets
    // kMsgNoSuchUser.
    if (gone == lines.end()) return false;
    lines.erase(gone, lines.end());
    return true;
  });
  if (rc == UserFileEdit::kWritten) return {};
  if (rc == UserFileEdit::kWriteFailed) return WriteFailed();
  return Refused(kMsgNoSuchUser);
}

std::vector<UserRecord> AdminListUsers(const UserDirectory& users) {
  std::vector<UserRecord> out;
  for (const UserLine& l : users.ReadUserLines()) out.push_back(users.RecordOf(l));
  return out;
}

std::string FormatUserList(const std::vector<UserRecord>& users) {
  std::string out;
  // Gives one tab-separated line per user with name, plain right letters and groups. The stored
  // password is in the record too but is left out here.
  for (const UserRecord& u : users) out += u.name + "\t" + u.rights + "\t" + u.groups + "\n";
  return out;
}

// With live set, the list in memory is the starting point and is updated as well; with null, the
// list is loaded from the file and only the file changes.
AdminResult AdminAddAddress(const Home& home, const std::string& address, ClientAddressList* live) {
  ClientAddressList fromFile;
  if (!live) fromFile.LoadClientAddresses(home);
  std::vector<std::string> list = (live ? *live : fromFile).Addresses();
  if (std::find(list.begin(), list.end(), address) != list.end()) return Refused(kMsgAddressExists);
  if (!IsWellFormedClientAddress(address)) return Refused(kMsgBadAddress);
  list.push_back(address);
  // The new list is built and saved through a separate object, and live is touched only after the
  // save succeeds. A full list or a failed write thus leaves the running list as it was.
  ClientAddressList next;
  if (!next.ReplaceAddresses(list)) return Refused(kMsgAddressListFull);
  if (!next.SaveClientAddresses(home)) return WriteFailed();
  if (live) live->ReplaceAddresses(list);
  return {};
}

AdminResult AdminDeleteAddress(const Home& home, const std::string& address,
                               ClientAddressList* live) {
  ClientAddressList fromFile;
  if (!live) fromFile.LoadClientAddresses(home);
  std::vector<std::string> list = (live ? *live : fromFile).Addresses();
  auto it = std::find(list.begin(), list.end(), address);
  if (it == list.end()) return Refused(kMsgNoSuchAddress);
  // Removes the one entry found. As when adding, the file is saved first and live follows only on
  // success.
  list.erase(it);
  ClientAddressList next;
  next.ReplaceAddresses(list);
  if (!next.SaveClientAddresses(home)) return WriteFailed();
  if (live) live->ReplaceAddresses(list);
  return {};
}

std::vector<std::string> AdminListAddresses(const Home& home) {
  ClientAddressList list;
  list.LoadClientAddresses(home);
  return list.Addresses();
}

}  // namespace zel
