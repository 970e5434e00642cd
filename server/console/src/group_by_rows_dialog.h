// "[Group by SQL] 设置 ": the fixed return rows of a group-by Item (their
// count and the label value of each row), built by hand or from one of the
// five return-row templates of the settings.
//
// Console thread only.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class QWidget;

namespace zel {
struct Item;
}

namespace zel::console {

class ConsoleContext;

class GroupByRowsDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxRows = 999;
  // Horizontal and vertical gaps of the rows in the panel.
  static constexpr int kRowLeft = 5;
  static constexpr int kRowGap = 10;

  // item's rows count and row values are written by "确定"; its label column
  // number is set from sql on every closing. item must outlive the dialog.
  GroupByRowsDialog(ConsoleContext& ctx, Item& item, const std::string& sql,
                    QWidget* parent = nullptr);

  // The label column of a select list: the position (from 1) of the first
  // piece before a "," that holds no "("; 0 when there is none.
  static int LabelColumnIndex(const std::string& sql);

  QLineEdit* countEdit() const { return count_; }
  QPushButton* setButton() const { return set_; }
  QPushButton* resetButton() const { return reset_; }
  QPushButton* templateButton() const { return fromTemplate_; }
  QMenu* templateMenu() const { return templateMenu_; }
  QFrame* panel() const { return panel_; }
  QScrollBar* scrollBar() const { return scroll_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  int rowCount() const { return static_cast<int>(rows_.size()); }
  QLabel* rowLabel(int i) const { return rows_[i].label; }
  QLineEdit* rowEdit(int i) const { return rows_[i].edit; }

  // Button "设置".
  void SetRows();
  // Button "重置".
  void ResetCount();
  // Entry "模板<k>" (k from 1 to 5) of the template menu.
  void ApplyTemplate(int k);
  // Button "确定".
  void Store();

  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  struct Row {
    QLabel* label;
    QLineEdit* edit;
  };
  void LockCount();
  void BuildRows(int count);
  void FillRows(std::string values);
  void ScrollTo(int position);
  int Pitch() const;

  ConsoleContext& ctx_;
  Item& item_;
  std::string sql_;
  QLineEdit* count_;
  QPushButton* set_;
  QPushButton* reset_;
  QPushButton* fromTemplate_;
  QMenu* templateMenu_;
  QFrame* panel_;
  QWidget* rowsHost_;
  QScrollBar* scroll_;
  QLabel* modelLabel_;
  QLineEdit* modelEdit_;
  QPushButton* ok_;
  QPushButton* cancel_;
  std::vector<Row> rows_;
  int previousCount_ = 1;
};

}  // namespace zel::console
