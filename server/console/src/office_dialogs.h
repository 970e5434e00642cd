// The "办公室" dialogs: "设置Office模板" chooses a Group's Excel, Word,
// PowerPoint and web templates; "自动填注器" fills templates from a result
// data file outside a Run.
//
// Console thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zel::console {

class ConsoleContext;

class OfficeTemplateDialog : public QDialog {
  Q_OBJECT
 public:
  // selected: the text of the group tree's selected node (the tree's root
  // "项目组列表", or empty, stands for the Catalogue's last Group).
  OfficeTemplateDialog(ConsoleContext& ctx, const std::string& selected, QWidget* parent = nullptr);

  // False when the user may use no Group: the dialog is not shown then.
  bool HasGroups() const;

  QComboBox* groupCombo() const { return group_; }
  QComboBox* workbookCombo() const { return workbook_; }
  QLineEdit* worksheetEdit() const { return worksheet_; }
  QComboBox* wordCombo() const { return word_; }
  QComboBox* pptCombo() const { return ppt_; }
  QComboBox* webCombo() const { return web_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void LoadGroup();
  void OnOk();

  ConsoleContext& ctx_;
  QComboBox* group_;
  QComboBox* workbook_;
  QLineEdit* worksheet_;
  QComboBox* word_;
  QComboBox* ppt_;
  QComboBox* web_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

class AutoFillDialog : public QDialog {
  Q_OBJECT
 public:
  // Asks for a file to open (title, Qt filter) or a folder; nullopt when the
  // person cancels. Tests put their own in place of the system's dialogs.
  using FileChooser = std::function<std::optional<QString>(QWidget* parent, const QString& filter)>;
  using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;

  explicit AutoFillDialog(ConsoleContext& ctx, QWidget* parent = nullptr);

  void SetFileChooser(FileChooser chooser) { fileChooser_ = std::move(chooser); }
  void SetFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }

  QLineEdit* sourceEdit() const { return source_; }
  QLineEdit* workbookEdit() const { return workbook_; }
  QLineEdit* worksheetEdit() const { return worksheet_; }
  QLineEdit* wordEdit() const { return word_; }
  QLineEdit* pptEdit() const { return ppt_; }
  QLineEdit* webEdit() const { return web_; }
  QLineEdit* saveFolderEdit() const { return saveFolder_; }
  // Browse buttons: source, workbook, Word, PowerPoint, web, save folder.
  QPushButton* browseButton(int index) const { return browse_[static_cast<std::size_t>(index)]; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The save folder the last fill wrote into (with its trailing separator).
  const std::string& usedSaveFolder() const { return usedFolder_; }
  // The run log lines of the last fill.
  const std::vector<std::string>& fillLog() const { return log_; }

 private:
  void Browse(QLineEdit* edit, const char* filter);
  void BrowseFolder();
  void OnOk();
  // The checks and the fill; true when it filled.
  bool CheckAndFill();

  ConsoleContext& ctx_;
  QLineEdit* source_;
  QLineEdit* workbook_;
  QLineEdit* worksheet_;
  QLineEdit* word_;
  QLineEdit* ppt_;
  QLineEdit* web_;
  QLineEdit* saveFolder_;
  std::array<QPushButton*, 6> browse_{};
  QPushButton* ok_;
  QPushButton* cancel_;
  FileChooser fileChooser_;
  FolderChooser folderChooser_;
  std::string usedFolder_;
  std::vector<std::string> log_;
};

}  // namespace zel::console
