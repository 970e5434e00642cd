// Headless administration of users and client addresses: the core of
// "ZEL user add|passwd|rights|groups|delete|list" and "ZEL ip add|delete|list".
// Each operation makes the same checks as the console's user and address
// screens and answers with their messages (GBK texts).
//
// The user operations edit single lines of the user file: every other line,
// an eleventh user included, is kept byte for byte. They run under the
// directory's UserFileMutex; the address operations are meant for one
// process at a time (the console's address dialog writes the same file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zel/catalogue/home.h"
#include "zel/net/client_addresses.h"
#include "zel/net/users.h"

namespace zel {

// Messages of the console screens.
inline constexpr const char* kMsgNameOrPasswordEmpty = "用户名或口令为空!";
inline constexpr const char* kMsgNameOrPasswordTooLong = "用户名或口令超长!";
inline constexpr const char* kMsgNameOrPasswordBadChar = "用户名或口令含非法字符!";
inline constexpr const char* kMsgUserExists = "该用户已存在!";
inline constexpr const char* kMsgTooManyUsers = "超过最大用户数!";
inline constexpr const char* kMsgAddressExists = "IP已经存在!";
inline constexpr const char* kMsgBadAddress = "非法IP!";
inline constexpr const char* kMsgPasswordChars = "口令只能由数字和字母构成!";
// Messages of the commands that the screens do not need.
inline constexpr const char* kMsgNoSuchUser = "用户未找到!";
inline constexpr const char* kMsgBadRights = "非法权限!";
inline constexpr const char* kMsgNoSuchGroup = "组不存在!";
inline constexpr const char* kMsgRootFixed = "root用户不能修改!";
inline constexpr const char* kMsgNoSuchAddress = "IP不存在!";
inline constexpr const char* kMsgAddressListFull = "IP地址表已满!";
inline constexpr const char* kMsgWriteFailed = "文件写入失败!";

// The characters that names and passwords of the user dialog may not hold:
// tab, space, ",", ";", "@", "|", "#", "-", ":".
inline constexpr std::string_view kForbiddenNameChars = "\t ,;@|#-:";

struct AdminResult {
  int code = 0;         // 0 done; -1 refused by a check; -2 a file could not be written
  std::string message;  // empty when done, else one of the messages above
  bool ok() const { return code == 0; }
};

// The user dialog's check of "增加": "" when both are acceptable, else the
// message (empty first, then too long, then a forbidden character).
std::string CheckUserNameAndPassword(std::string_view name, std::string_view password);
// The password page's check of a new password (password_rule.h): "", or
// kMsgPasswordChars for a forbidden character, else the dialog's message
// (empty, too long).
std::string CheckPasswordPageText(std::string_view password);

// user add NAME: the dialog's checks, then "该用户已存在!" (root included) and
// "超过最大用户数!" at 10 users. The new line has no rights and no groups.
AdminResult AdminAddUser(UserDirectory& users, const std::string& name,
                         const std::string& password);
// user passwd NAME: the dialog's password rule; root's password goes into
// the settings file.
AdminResult AdminSetPassword(UserDirectory& users, const std::string& name,
                             const std::string& password);
// user rights NAME LETTERS: letters a..m (stored in alphabetical order).
AdminResult AdminSetRights(UserDirectory& users, const std::string& name,
                           const std::string& rights);
// user groups NAME G1 G2 ...: each must be a Group of catalogueGroups (the
// Catalogue's names in Catalogue order); stored in Catalogue order, each
// followed by ",". No groups clears the list.
AdminResult AdminSetGroups(UserDirectory& users, const std::string& name,
                           const std::vector<std::string>& groups,
                           const std::vector<std::string>& catalogueGroups);
// user delete NAME.
AdminResult AdminDeleteUser(UserDirectory& users, const std::string& name);
// user list: every user of the file, in file order (rights unscrambled).
std::vector<UserRecord> AdminListUsers(const UserDirectory& users);
// One line per user: name, a tab, the rights letters, a tab, the groups
// text; each line ended by "\n". No passwords.
std::string FormatUserList(const std::vector<UserRecord>& users);

// ip add ADDRESS: "IP已经存在!", then the form check "非法IP!"; then the list
// must stay within 499 characters. Writes param/ip.clt and, when live is
// given, replaces the running server's list.
AdminResult AdminAddAddress(const Home& home, const std::string& address,
                            ClientAddressList* live = nullptr);
// ip delete ADDRESS.
AdminResult AdminDeleteAddress(const Home& home, const std::string& address,
                               ClientAddressList* live = nullptr);
// ip list.
std::vector<std::string> AdminListAddresses(const Home& home);

}  // namespace zel
