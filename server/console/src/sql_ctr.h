// CSqlCtr: the item form under the SQL editor (Group, position, data source,
// user, password, description, name, the hidden column count) with its
// store, close and connection test flows.
//
// Console thread only.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <string>

#include "zel/catalogue/catalogue.h"

class QComboBox;
class QPushButton;
class QSpinBox;

namespace zel::console {

class ConsoleContext;
class CSampleView;

// Whether the item editor adds a new Item or changes the one it was opened on.
enum class ItemEditorMode { kAdding, kChanging };

// The item editor's state kept by the console.
struct ItemEditorState {
  ItemEditorMode mode = ItemEditorMode::kAdding;
  std::string group;     // the current Group
  std::string itemName;  // the Item being changed
  int position = 0;      // its position (changing)
  Item item;             // its record as found when the form was shown
  bool closing = false;
  bool suppressVariableChecks = false;
};

// What the form needs of the main window.
class ItemEditorHost {
 public:
  virtual ~ItemEditorHost() = default;
  virtual CSampleView* sqlEditor() = 0;
  // Group change in the form: the tree follows.
  virtual void SelectTreeGroup(const std::string& group) = 0;
  // The editor is done (closing flag set): pane mode 0, editor-closed rule.
  virtual void CloseItemEditorPane() = 0;
};

// The Item name box: "(", ")", ":", "," and "." are refused with a beep.
class CItemNameEdit : public QLineEdit {
  Q_OBJECT
 public:
  CItemNameEdit(ConsoleContext& ctx, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  ConsoleContext& ctx_;
};

// The item form under the SQL editor.
class CSqlCtr : public QWidget {
  Q_OBJECT
 public:
  CSqlCtr(ConsoleContext& ctx, ItemEditorHost& host, ItemEditorState& state,
          QWidget* parent = nullptr);

  // The form's first update; false after "没有发现组!".
  bool FirstUpdate();
  // Shown while changing and not closing: the Item into the form and editor.
  void LoadChangingItem();

  // Button "增加" / "修改".
  void Store();
  // Button "关闭" and "关闭项目编辑器": true when the editor closed.
  bool RequestClose();
  // Button "连接测试".
  void ConnectTest();

  QComboBox* groupBox() const { return group_; }
  QSpinBox* positionBox() const { return position_; }
  QComboBox* dataSourceBox() const { return dataSource_; }
  QComboBox* userBox() const { return user_; }
  QLineEdit* passwordEdit() const { return password_; }
  QLineEdit* descriptionEdit() const { return description_; }
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* columnCountEdit() const { return columnCount_; }
  QPushButton* storeButton() const { return store_; }
  QPushButton* closeButton() const { return close_; }
  QPushButton* testButton() const { return test_; }

  // The plain connect text of the form ("执行SQL" and "连接测试").
  std::string PlainConnect() const;

 signals:
  // An Item was added or changed: the Catalogue has unsaved changes.
  void itemStored();

 private:
  void OnGroupChanged(int index);
  void SetPositionRange(const std::string& group);

  ConsoleContext& ctx_;
  ItemEditorHost& host_;
  ItemEditorState& state_;
  QComboBox* group_;
  QSpinBox* position_;
  QComboBox* dataSource_;
  QComboBox* user_;
  QLineEdit* password_;
  QLineEdit* description_;
  CItemNameEdit* name_;
  QLineEdit* columnCount_;
  QPushButton* store_;
  QPushButton* close_;
  QPushButton* test_;
  bool filling_ = false;
};

}  // namespace zel::console
