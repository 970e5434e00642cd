// The user and address screens over the users module's operations.
#include "report_list.h"
#include "user_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "context.h"
#include "messages.h"
#include "text.h"
#include "zel/server/server.h"
#include "zel/catalogue/catalogue.h"
#include "zel/net/passwords.h"
#include "zel/net/user_admin.h"

namespace zel::console {

// ---- UserRightsDialog "用户管理"

UserRightsDialog::UserRightsDialog(ConsoleContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  // The widgets are built first, then filled from the user file and the catalogue, and connected
  // last, so filling the lists runs none of the handlers. Edits after that go into slots_ alone;
  // done() is the one place here that writes them out.
  setWindowTitle(G("用户管理"));
  auto* top = new QHBoxLayout(this);

  auto* usersFrame = new QGroupBox(G("用户列表"), this);
  auto* usersLayout = new QVBoxLayout(usersFrame);
  users_ = new QListWidget(usersFrame);
  users_->setObjectName("1006");
  // Sorting means a row number says nothing about the place in slots_, which is why SelectedSlot
  // looks the entry up by name.
  users_->setSortingEnabled(true);
  usersLayout->addWidget(users_);
  auto* addGrid = new QGridLayout;
  addGrid->addWidget(new QLabel(G("用户名:"), usersFrame), 0, 0);
  name_ = new QLineEdit(usersFrame);
  name_->setObjectName("1070");
  addGrid->addWidget(name_, 0, 1);
  addGrid->addWidget(new QLabel(G("口令:"), usersFrame), 1, 0);
  password_ = new QLineEdit(usersFrame);
  password_->setObjectName("1071");
  password_->setEchoMode(QLineEdit::Password);
  addGrid->addWidget(password_, 1, 1);
  add_ = Button("增加", "", usersFrame);
  addGrid->addWidget(add_, 2, 1);
  usersLayout->addLayout(addGrid);
  delete_ = Button("删除用户", "", usersFrame);
  usersLayout->addWidget(delete_);
  auto* note = new QLabel(G("用户登录系统后，可以在参数设置中修改口令。"), usersFrame);
  note->setWordWrap(true);
  usersLayout->addWidget(note);
  top->addWidget(usersFrame);

  auto* rightsFrame = new QGroupBox(G("权限列表"), this);
  auto* rightsLayout = new QHBoxLayout(rightsFrame);
  auto* boxes = new QVBoxLayout;
  // Entry i names the box of AllRights()[i]. The numbers do not simply ascend (1058 stands before
  // 1057), so sorting them would put names on the wrong boxes. The count must match rights_, which
  // also has 13 entries.
  static const int kIds[13] = {1056, 1058, 1057, 1019, 1059, 1060, 1061,
                               1062, 1063, 1064, 1065, 1066, 1072};
  // rightBox() finds a box by letter minus 'a', so AllRights() has to run in letter order: 'c'
  // gives index 2. The hidden box still takes part in OnSelect and OnSaveRights, so a user who
  // holds that right keeps it when the rights are saved.
  for (std::size_t i = 0; i < rights_.size(); ++i) {
    const RightInfo& info = AllRights()[i];
    rights_[i] = new QCheckBox(FromGbk(info.dialogText), rightsFrame);
    rights_[i]->setObjectName(QString::number(kIds[i]));
    boxes->addWidget(rights_[i]);
    // "查看权限有权" is kept but not shown: no command tests it.
    if (info.letter == RightViewRights) rights_[i]->setVisible(false);
  }
  boxes->addStretch(1);
  rightsLayout->addLayout(boxes);
  auto* groupSide = new QVBoxLayout;
  groups_ = new QListWidget(rightsFrame);
  groups_->setObjectName("1073");
  groupSide->addWidget(groups_);
  selectAll_ = Button("选择所有组", "", rightsFrame);
  clearAll_ = Button("清除所有组", "", rightsFrame);
  saveRights_ = Button("保存权限", "", rightsFrame);
  groupSide->addWidget(selectAll_);
  groupSide->addWidget(clearAll_);
  groupSide->addWidget(saveRights_);
  rightsLayout->addLayout(groupSide);
  top->addWidget(rightsFrame);

  close_ = Button("关闭", "", this);
  top->addWidget(close_, 0, Qt::AlignBottom);

  // Opening: the user file's users into the entries, every Group unchecked.
  slots_ = ctx_.users().ReadUserFile();
  // Brings the vector to its fixed size, with empty records filling the rest. OnAdd takes one of
  // these empty records instead of appending, so slot numbers stay valid while the dialog is open.
  slots_.resize(kMaxUsers);
  for (const UserRecord& u : slots_)
    if (!u.name.empty()) users_->addItem(FromGbk(u.name));
  for (const Group& g : ctx_.catalogue().groups().all()) {
    // Passing groups_ as the parent already inserts the item. The check state must be set
    // explicitly, because a list item without one shows no checkbox.
    auto* item = new QListWidgetItem(FromGbk(g.name), groups_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }

  connect(users_, &QListWidget::itemSelectionChanged, this, &UserRightsDialog::OnSelect);
  connect(selectAll_, &QPushButton::clicked, this, [this] { CheckAllGroups(true); });
  connect(clearAll_, &QPushButton::clicked, this, [this] { CheckAllGroups(false); });
  connect(saveRights_, &QPushButton::clicked, this, &UserRightsDialog::OnSaveRights);
  connect(add_, &QPushButton::clicked, this, &UserRightsDialog::OnAdd);
  connect(delete_, &QPushButton::clicked, this, &UserRightsDialog::OnDelete);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

// Qt can keep a current item after its selection is cleared, so both are tested; otherwise a
// deselected user could still be saved or deleted. The lookup relies on names being unique in
// slots_, which OnAdd checks for new users.
int UserRightsDialog::SelectedSlot() const {
  QListWidgetItem* item = users_->currentItem();
  if (!item || !item->isSelected()) return -1;
  const std::string name = ToGbk(item->text());
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].name == name) return static_cast<int>(i);
  return -1;
}

// Changes only the boxes on screen; the entries in slots_ keep their rights and groups.
void UserRightsDialog::ClearChecks() {
  for (QCheckBox* b : rights_) b->setChecked(false);
  CheckAllGroups(false);
}

// Also runs when the selection is cleared. It then returns without touching the boxes, so OnDelete
// has to clear them itself.
void UserRightsDialog::OnSelect() {
  int slot = SelectedSlot();
  if (slot < 0) return;
  const UserRecord& u = slots_[static_cast<std::size_t>(slot)];
  // Each box is set both ways, so nothing remains from the user selected before. Rights "ac" check
  // the boxes of letters a and c and uncheck the others.
  for (std::size_t i = 0; i < rights_.size(); ++i)
    rights_[i]->setChecked(u.rights.find(AllRights()[i].letter) != std::string::npos);
  for (int r = 0; r < groups_->count(); ++r) {
    QListWidgetItem* item = groups_->item(r);
    bool has = GroupListHas(u.groups, ToGbk(item->text()));
    item->setCheckState(has ? Qt::Checked : Qt::Unchecked);
  }
}

void UserRightsDialog::CheckAllGroups(bool on) {
  for (int r = 0; r < groups_->count(); ++r)
    groups_->item(r)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Stores the boxes in the selected user's entry, in memory only. Box changes not stored this way
// are lost as soon as another user is selected, because OnSelect overwrites the boxes.
void UserRightsDialog::OnSaveRights() {
  int slot = SelectedSlot();
  if (slot < 0) return;
  std::string rights;
  for (std::size_t i = 0; i < rights_.size(); ++i)
    if (rights_[i]->isChecked()) rights += AllRights()[i].letter;
  // Every checked Group is followed by a comma, the last one too: A and C checked give "A,C,". The
  // text is built anew from the listed Groups, so an old name without a row here is not carried
  // over.
  std::string groups;
  for (int r = 0; r < groups_->count(); ++r)
    if (groups_->item(r)->checkState() == Qt::Checked)
      groups += ToGbk(groups_->item(r)->text()) + ",";
  slots_[static_cast<std::size_t>(slot)].rights = rights;
  slots_[static_cast<std::size_t>(slot)].groups = groups;
}

// The checks run before anything changes, so a refusal leaves the entries, the list and both input
// fields as they were.
void UserRightsDialog::OnAdd() {
  const std::string name = ToGbk(name_->text());
  const std::string password = ToGbk(password_->text());
  std::string refused = CheckUserNameAndPassword(name, password);
  if (!refused.empty()) {
    ctx_.messages().Message(FromGbk(refused));
    return;
  }
  // root is built in: a user line of that name would never be used.
  bool exists =
      name == kRootUserName || std::any_of(slots_.begin(), slots_.end(),
                                           [&](const UserRecord& u) { return u.name == name; });
  // Names are compared byte for byte, so "Ann" and "ann" count as two users.
  if (exists) {
    ctx_.messages().Message(FromGbk(kMsgUserExists));
    return;
  }
  // Takes the first empty entry, which may be one that OnDelete emptied. If there is none, all
  // kMaxUsers entries are in use.
  auto free = std::find_if(slots_.begin(), slots_.end(),
                           [](const UserRecord& u) { return u.name.empty(); });
  if (free == slots_.end()) {
    ctx_.messages().Message(FromGbk(kMsgTooManyUsers));
    return;
  }
  // Only the stored form is kept; the clear password leaves the dialog here.
  std::optional<std::string> stored = StorePassword(password, ctx_.users().policy());
  if (!stored) {
    ctx_.messages().Message(FromGbk(kMsgWriteFailed));
    return;
  }
  *free = UserRecord{name, *stored, std::string(), std::string()};
  // The new user starts without rights or Groups. They are given by selecting the user, checking
  // boxes and pressing the save button.
  users_->addItem(FromGbk(name));
  name_->clear();
  password_->clear();
}

void UserRightsDialog::OnDelete() {
  int slot = SelectedSlot();
  if (slot < 0) return;
  if (!ctx_.messages().Ask(G("真的删除该用户吗?"), true)) return;
  // The entry is emptied, not erased: the vector keeps its size, and OnAdd can use the place
  // again.
  slots_[static_cast<std::size_t>(slot)] = UserRecord{};
  // takeItem hands the item over to the caller, so it must be deleted here.
  delete users_->takeItem(users_->row(users_->currentItem()));
  // Removing a row can make Qt select a neighbour, which would load that user's rights into the
  // boxes. Clearing the selection and then the boxes leaves no user chosen and nothing checked.
  users_->clearSelection();
  ClearChecks();
}

// The close button, Escape and the window's close box all end here. written_ is set before the
// write, so a second call does not write again, and a failed write is reported while the dialog
// still closes.
void UserRightsDialog::done(int result) {
  if (!written_) {
    written_ = true;
    // Free entries are left out, so the file gets no gaps: "ann", empty, "bob" are written as two
    // users.
    std::vector<UserRecord> entries;
    for (const UserRecord& u : slots_)
      if (!u.name.empty()) entries.push_back(u);
    // WriteUserFile also hands the console user's new rights and groups over.
    if (ctx_.currentUser().WriteUserFile(entries) != 0)
      ctx_.messages().Message(FromGbk(kMsgWriteFailed));
  }
  QDialog::done(result);
}

// ---- ClientIpDialog "客户端IP地址管理"

ClientIpDialog::ClientIpDialog(ConsoleContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("客户端IP地址管理"));
  auto* top = new QHBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("1006");
  top->addWidget(list_);
  auto* side = new QVBoxLayout;
  edit_ = new QLineEdit(this);
  edit_->setObjectName("1001");
  side->addWidget(edit_);
  add_ = Button("增加IP", "", this);
  delete_ = Button("删除IP", "", this);
  close_ = Button("关闭", "", this);
  for (QPushButton* b : {add_, delete_, close_}) {
    side->addWidget(b);
  }
  side->addStretch(1);
  top->addLayout(side);

  // text_ must be loaded before Refill, which shows what it holds. From here on text_ is the data
  // and the list widget only a view of it.
  text_.LoadClientAddresses(ctx_.home());
  Refill();

  connect(add_, &QPushButton::clicked, this, &ClientIpDialog::OnAdd);
  connect(delete_, &QPushButton::clicked, this, &ClientIpDialog::OnDelete);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  // The dialog is opened to type an address.
  edit_->setFocus();
}

// Rebuilds the whole list, which also drops the selection, so a second delete needs a new choice.
void ClientIpDialog::Refill() {
  list_->clear();
  for (const std::string& a : text_.Addresses()) list_->addItem(FromGbk(a));
}

// On a refusal the typed address stays in the field to be corrected; it is cleared only after
// success.
void ClientIpDialog::OnAdd() {
  const std::string address = ToGbk(edit_->text());
  AdminResult r = AdminAddAddress(ctx_.home(), address, &text_);
  if (!r.ok()) {
    ctx_.messages().Message(FromGbk(r.message));
    return;
  }
  // Gives the complete new text to the running server's own address list, so the change reaches it
  // while the dialog is still open.
  ctx_.server().addresses().Replace(text_.Text());
  Refill();
  edit_->clear();
}

void ClientIpDialog::OnDelete() {
  QListWidgetItem* item = list_->currentItem();
  // A current row that is not selected does not count, so nothing is deleted without a visible
  // choice.
  if (!item || !item->isSelected()) return;
  AdminResult r = AdminDeleteAddress(ctx_.home(), ToGbk(item->text()), &text_);
  if (!r.ok()) {
    ctx_.messages().Message(FromGbk(r.message));
    return;
  }
  ctx_.server().addresses().Replace(text_.Text());
  Refill();
}

// Saves text_ once, whether or not an address changed. A failed save is reported but does not keep
// the dialog open.
void ClientIpDialog::done(int result) {
  if (!written_) {
    written_ = true;
    if (!text_.SaveClientAddresses(ctx_.home())) ctx_.messages().Message(FromGbk(kMsgWriteFailed));
  }
  QDialog::done(result);
}

}  // namespace zel::console
