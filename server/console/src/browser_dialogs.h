// The data source browser "库结构浏览" (the tables of any ODBC data source and
// the columns of one table) and the folder chooser "查找文件夹".
//
// Console thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace zel::console {

class ConsoleContext;

// "库结构浏览". Every action connects anew and keeps no connection open.
class DataSourceBrowserDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DataSourceBrowserDialog(ConsoleContext& ctx, QWidget* parent = nullptr);

  QComboBox* dataSourceCombo() const { return dataSource_; }
  QComboBox* userCombo() const { return user_; }
  QLineEdit* passwordEdit() const { return password_; }
  QPushButton* connectButton() const { return connect_; }
  QTableWidget* tableList() const { return tables_; }
  QTableWidget* columnList() const { return columns_; }
  QPushButton* showColumnsButton() const { return showColumns_; }
  QPushButton* closeButton() const { return close_; }

  void OnConnect();
  // The columns of the selected table (double-click or "显示字段").
  void OnShowColumns();

 private:
  ConsoleContext& ctx_;
  QComboBox* dataSource_;
  QComboBox* user_;
  QLineEdit* password_;
  QPushButton* connect_;
  QTableWidget* tables_;
  QTableWidget* columns_;
  QPushButton* showColumns_;
  QPushButton* close_;
};

// "查找文件夹": one folder from the mounted volumes. "确定" is enabled while a
// volume or folder is selected.
class FolderChooserDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FolderChooserDialog(QWidget* parent = nullptr);

  QTreeWidget* tree() const { return tree_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The item of a folder path (expanding on the way), or null.
  QTreeWidgetItem* Reveal(const QString& path);
  // Selects the folder of path (revealed), when it is there.
  void StartAt(const QString& path);

  // The chosen folder, closed by "/" (a volume's root is "/" itself or its
  // mount point); nothing when cancelled.
  std::optional<QString> chosen() const { return chosen_; }

  // Runs the chooser through the console's dialog runner.
  static std::optional<QString> Choose(ConsoleContext& ctx, QWidget* parent);

 private:
  void Expand(QTreeWidgetItem* item);
  void Selected();

  QTreeWidget* tree_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QTreeWidgetItem* network_ = nullptr;
  std::optional<QString> chosen_;
};

}  // namespace zel::console
