// The user and address screens: "用户管理" (users, their rights and the
// Groups they may use; the user file is written when it closes) and
// "客户端IP地址管理" (the client addresses the network service accepts).
//
// Console thread only.
#pragma once

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "zel/net/client_addresses.h"
#include "zel/net/users.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zel::console {

class ConsoleContext;

class UserRightsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit UserRightsDialog(ConsoleContext& ctx, QWidget* parent = nullptr);

  QListWidget* userList() const { return users_; }
  QListWidget* groupList() const { return groups_; }
  // The checkbox of right letter a..m.
  QCheckBox* rightBox(char letter) const { return rights_[static_cast<std::size_t>(letter - 'a')]; }
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* passwordEdit() const { return password_; }
  QPushButton* selectAllButton() const { return selectAll_; }
  QPushButton* clearAllButton() const { return clearAll_; }
  QPushButton* saveRightsButton() const { return saveRights_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* closeButton() const { return close_; }
  // The entries as they stand (empty names are free entries).
  const std::vector<UserRecord>& entries() const { return slots_; }

  // Writes the user file, whichever way the dialog closes.
  void done(int result) override;

 private:
  void OnSelect();
  void CheckAllGroups(bool on);
  void OnSaveRights();
  void OnAdd();
  void OnDelete();
  void ClearChecks();
  // The entry of the user list's selected name; -1 without one.
  int SelectedSlot() const;

  ConsoleContext& ctx_;
  std::vector<UserRecord> slots_;  // kMaxUsers entries
  QListWidget* users_;
  QListWidget* groups_;
  std::array<QCheckBox*, 13> rights_{};
  QLineEdit* name_;
  QLineEdit* password_;
  QPushButton* selectAll_;
  QPushButton* clearAll_;
  QPushButton* saveRights_;
  QPushButton* add_;
  QPushButton* delete_;
  QPushButton* close_;
  bool written_ = false;
};

class ClientIpDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ClientIpDialog(ConsoleContext& ctx, QWidget* parent = nullptr);

  QListWidget* addressList() const { return list_; }
  QLineEdit* addressEdit() const { return edit_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* closeButton() const { return close_; }
  // The address text: each address followed by "\n;".
  std::string addressText() const { return text_.Text(); }

  // Writes param/ip.clt from the address text.
  void done(int result) override;

 private:
  void OnAdd();
  void OnDelete();
  void Refill();

  ConsoleContext& ctx_;
  ClientAddressList text_;  // the dialog's address text
  QListWidget* list_;
  QLineEdit* edit_;
  QPushButton* add_;
  QPushButton* delete_;
  QPushButton* close_;
  bool written_ = false;
};

}  // namespace zel::console
