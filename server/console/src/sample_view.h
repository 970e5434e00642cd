// CSampleView: the console's SQL and formula text editor, a QScintilla view
// with the system's own colouring, the context menu "fedit", comment and
// activate, lock and unlock, the typing rules of the item editor and of the
// formula editor, and the Variable hint list after ":".
//
// Console thread only.
#pragma once

#include <Qsci/qsciscintilla.h>

#include <QPointer>
#include <string>

#include "variable_dialogs.h"

class QAction;
class QMenu;

namespace zel::console {

class ConsoleContext;
class CSqlLexer;
class VariableHintList;
class CReplaceDialog;

// The SQL and formula text editor.
class CSampleView : public QsciScintilla {
  Q_OBJECT
 public:
  enum class Mode { kSql, kFormula };

  CSampleView(ConsoleContext& ctx, Mode mode, QWidget* parent = nullptr);
  ~CSampleView() override;

  Mode mode() const { return mode_; }

  // The whole text as GBK bytes (line ends as they stand, CR LF when typed).
  std::string TextGbk() const;
  void SetTextGbk(const std::string& gbk);
  // Appends at the end of the text ("执行SQL" puts its result there).
  void AppendGbk(const std::string& gbk);
  // Inserts at the caret and leaves the caret back characters before the
  // end of the inserted text.
  void InsertAtCaret(const QString& text, int back = 0);
  void MoveCaretToEnd();

  // Text of the caret's line and the caret's column in it, in characters.
  QString CaretLine() const;
  int CaretColumn() const;

  // The editor commands.
  void Comment();
  void Activate();
  void Lock();
  void Unlock();
  bool locked() const { return isReadOnly(); }
  void ShowReplace();
  void PrintPreview();
  void PrintText();
  void PageSetup();

  QMenu* contextMenu() const { return menu_; }
  // The hint list while it is open.
  VariableHintList* hintList() const { return hint_; }

 signals:
  // Lock state changed: true locked ("锁定"), false editable ("非锁定").
  void lockChanged(bool locked);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void BuildMenu();
  void OpenHintList();
  // The first and last line the editor commands act on.
  void SelectedLines(int* first, int* last) const;

  ConsoleContext& ctx_;
  Mode mode_;
  CSqlLexer* lexer_;
  QMenu* menu_ = nullptr;
  QAction* lockAction_ = nullptr;
  QAction* unlockAction_ = nullptr;
  QPointer<VariableHintList> hint_;
  QPointer<CReplaceDialog> replace_;
};

}  // namespace zel::console
