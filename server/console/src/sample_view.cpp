// The SQL and formula text editor.
#include "report_list.h"
#include "sample_view.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciprinter.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPushButton>

#include "context.h"
#include "zel/admin/item_rules.h"
#include "messages.h"
#include "sql_lexer.h"
#include "text.h"
#include "variable_dialogs.h"
#include "zel/catalogue/settings.h"

namespace zel::console {

// The kit's replace dialog "替换": find next, replace, replace all.
class CReplaceDialog : public QDialog {
 public:
  explicit CReplaceDialog(CSampleView* view) : QDialog(view), view_(view) {
    setWindowTitle(G("替换"));
    find_ = new QLineEdit(this);
    with_ = new QLineEdit(this);
    auto* next = Button("查找下一个", "", this, AutoDefault::kInDialog);
    auto* one = Button("替换", "", this, AutoDefault::kInDialog);
    auto* all = Button("全部替换", "", this, AutoDefault::kInDialog);
    auto* close = Button("关闭", "", this, AutoDefault::kInDialog);
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(G("查找内容:"), this), 0, 0);
    g->addWidget(find_, 0, 1);
    g->addWidget(next, 0, 2);
    g->addWidget(new QLabel(G("替换为:"), this), 1, 0);
    g->addWidget(with_, 1, 1);
    g->addWidget(one, 1, 2);
    g->addWidget(all, 2, 2);
    g->addWidget(close, 3, 2);
    connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(one, &QPushButton::clicked, this, [this] {
      if (view_->hasSelectedText() && view_->selectedText() == find_->text() &&
          !view_->isReadOnly())
        view_->replace(with_->text());
      FindNext();
    });
    connect(all, &QPushButton::clicked, this, [this] {
      if (find_->text().isEmpty() || view_->isReadOnly()) return;
      view_->beginUndoAction();
      view_->setCursorPosition(0, 0);
      while (view_->findFirst(find_->text(), false, true, false, false, true))
        view_->replace(with_->text());
      view_->endUndoAction();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
  }

 private:
  // Searches for plain text, case-sensitive and inside words too, from the caret on, and wraps at
  // the end.
  void FindNext() {
    if (!find_->text().isEmpty()) view_->findFirst(find_->text(), false, true, false, true, true);
  }

  CSampleView* view_;
  QLineEdit* find_;
  QLineEdit* with_;
};

namespace {

int KeyOf(QKeyCombination k) { return k.toCombined(); }

// QScintilla's own bindings of these keys would take the editor commands'
// shortcuts (Ctrl+L cuts a line, Ctrl+U lowers the selection).
void FreeKeys(QsciScintilla* ed) {
  QsciCommandSet* set = ed->standardCommands();
  for (QKeyCombination k : {Qt::CTRL | Qt::Key_L, Qt::CTRL | Qt::Key_U, Qt::CTRL | Qt::Key_M,
                            Qt::CTRL | Qt::Key_N, Qt::CTRL | Qt::Key_H, Qt::CTRL | Qt::Key_P}) {
    // boundTo finds a command by its main or its alternate key, and several commands may hold the
    // same one, so the loop clears what it finds until none is left.
    while (QsciCommand* c = set->boundTo(KeyOf(k))) {
      if (c->key() == KeyOf(k)) c->setKey(0);
      if (c->alternateKey() == KeyOf(k)) c->setAlternateKey(0);
    }
  }
}

}  // namespace

CSampleView::CSampleView(ConsoleContext& ctx, Mode mode, QWidget* parent)
    : QsciScintilla(parent), ctx_(ctx), mode_(mode) {
  // The text is held as UTF-8 and converted from and to GBK only in the Gbk methods; CaretColumn
  // counts on this.
  setUtf8(true);
  lexer_ = new CSqlLexer(this);
  QFont font(QStringLiteral("Courier"), 10);
  font.setStyleHint(QFont::TypeWriter);
  lexer_->setDefaultFont(font);
  setLexer(lexer_);
  setFont(font);
  setEolMode(EolWindows);
  setMarginWidth(0, QStringLiteral("0000"));
  setMarginLineNumbers(0, true);
  setWrapMode(WrapNone);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  FreeKeys(this);
  BuildMenu();
}

CSampleView::~CSampleView() {
  // A list still open is closed while the editor is whole; hint_ turns null by itself once the
  // list is deleted.
  if (hint_) hint_->close();
}

void CSampleView::BuildMenu() {
  menu_ = new QMenu(this);
  menu_->setObjectName(QStringLiteral("fedit"));
  // The menu entry only shows the key, as text behind a tab. The shortcut sits on a second action
  // that belongs to the editor and works only with the focus there, so several editors can use the
  // same keys without Qt finding them ambiguous.
  auto add = [this](const char* label, QKeySequence key, auto fn) {
    QString text = G(label);
    if (!key.isEmpty()) text += QLatin1Char('\t') + key.toString(QKeySequence::NativeText);
    QAction* a = menu_->addAction(text);
    connect(a, &QAction::triggered, this, fn);
    if (!key.isEmpty()) {
      // The same command from the keyboard while the editor has the focus.
      auto* shortcut = new QAction(this);
      shortcut->setShortcut(key);
      shortcut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
      connect(shortcut, &QAction::triggered, this, fn);
      addAction(shortcut);
    }
    return a;
  };
  // Keys the editing kit handles itself are only shown in the menu.
  auto show = [this](const char* label, const char* key, auto fn) {
    QString text = G(label);
    if (*key) text += QLatin1Char('\t') + QString::fromLatin1(key);
    QAction* a = menu_->addAction(text);
    connect(a, &QAction::triggered, this, fn);
    return a;
  };
  show("撤消", "Ctrl+Z", [this] { undo(); });
  show("恢复", "Ctrl+Y", [this] { redo(); });
  menu_->addSeparator();
  add("注释", QKeySequence(Qt::CTRL | Qt::Key_M), [this] { Comment(); });
  add("激活", QKeySequence(Qt::CTRL | Qt::Key_N), [this] { Activate(); });
  menu_->addSeparator();
  show("剪切", "Ctrl+X", [this] { cut(); });
  show("复制", "Ctrl+C", [this] { copy(); });
  show("粘贴", "Ctrl+V", [this] { paste(); });
  show("删除", "Del", [this] { removeSelectedText(); });
  show("全选", "Ctrl+A", [this] { selectAll(); });
  menu_->addSeparator();
  add("替换", QKeySequence(Qt::CTRL | Qt::Key_H), [this] { ShowReplace(); });
  menu_->addSeparator();
  lockAction_ = add("锁定", QKeySequence(Qt::CTRL | Qt::Key_L), [this] { Lock(); });
  unlockAction_ = add("解锁", QKeySequence(Qt::CTRL | Qt::Key_U), [this] { Unlock(); });
  // Triggering a checkable action flips its mark first, so Lock and Unlock set both marks
  // afterwards.
  lockAction_->setCheckable(true);
  unlockAction_->setCheckable(true);
  menu_->addSeparator();
  add("打印预览", QKeySequence(), [this] { PrintPreview(); });
  add("打印", QKeySequence(Qt::CTRL | Qt::Key_P), [this] { PrintText(); });
  add("页面设置", QKeySequence(), [this] { PageSetup(); });
}

std::string CSampleView::TextGbk() const { return ToGbk(text()); }

void CSampleView::SetTextGbk(const std::string& gbk) { setText(FromGbk(gbk)); }

void CSampleView::AppendGbk(const std::string& gbk) {
  append(FromGbk(gbk));
  MoveCaretToEnd();
}

// Does nothing while locked, and replaces a selection if there is one. With "f()" and back 1 the
// caret ends between the parentheses; SCI_CHARLEFT steps over whole characters, not bytes.
void CSampleView::InsertAtCaret(const QString& text, int back) {
  bool wasLocked = isReadOnly();
  if (wasLocked) return;
  replaceSelectedText(text);
  for (int i = 0; i < back; ++i) SendScintilla(SCI_CHARLEFT);
}

void CSampleView::MoveCaretToEnd() {
  int last = lines() - 1;
  if (last < 0) last = 0;
  setCursorPosition(last, static_cast<int>(text(last).size()));
  SendScintilla(SCI_DOCUMENTEND);
}

// text(line) includes the line end, which can be CR LF, so both characters are cut off.
QString CSampleView::CaretLine() const {
  int line = 0, index = 0;
  getCursorPosition(&line, &index);
  QString t = text(line);
  while (t.endsWith(QLatin1Char('\n')) || t.endsWith(QLatin1Char('\r'))) t.chop(1);
  return t;
}

int CSampleView::CaretColumn() const {
  // From the byte position of the caret: the editor holds UTF-8.
  long pos = SendScintilla(SCI_GETCURRENTPOS);
  long line = SendScintilla(SCI_LINEFROMPOSITION, pos);
  long start = SendScintilla(SCI_POSITIONFROMLINE, line);
  if (pos <= start) return 0;
  // One byte more than the range, for the NUL that SCI_GETTEXTRANGE appends; pop_back drops it
  // again.
  std::string bytes(static_cast<std::size_t>(pos - start) + 1, '\0');
  SendScintilla(SCI_GETTEXTRANGE, start, pos, bytes.data());
  bytes.pop_back();
  // Counts code points, the unit of the UTF-32 line that keyPressEvent passes along with the
  // column. After "中a" the caret is 4 bytes in and the column is 2.
  return static_cast<int>(
      QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUcs4().size());
}

void CSampleView::SelectedLines(int* first, int* last) const {
  int lf, inf, lt, it;
  getSelection(&lf, &inf, &lt, &it);
  // getSelection gives -1 when nothing is selected; the caret's line then stands for both ends. A
  // selection that ends at column 0 of a line still includes that line.
  if (lf < 0) {
    int index;
    getCursorPosition(&lf, &index);
    lt = lf;
  }
  *first = std::min(lf, lt);
  *last = std::max(lf, lt);
}

// A line that already starts with "//" is left alone, so commenting twice adds nothing. Only
// column 0 counts.
void CSampleView::Comment() {
  if (isReadOnly()) return;
  int first, last;
  SelectedLines(&first, &last);
  beginUndoAction();
  for (int line = first; line <= last; ++line)
    if (!text(line).startsWith(QStringLiteral("//"))) insertAt(QStringLiteral("//"), line, 0);
  endUndoAction();
}

// Takes one "//" at column 0 from each line: "////x" becomes "//x", and an indented "//" stays.
void CSampleView::Activate() {
  if (isReadOnly()) return;
  int first, last;
  SelectedLines(&first, &last);
  beginUndoAction();
  for (int line = first; line <= last; ++line) {
    if (text(line).startsWith(QStringLiteral("//"))) {
      setSelection(line, 0, line, 2);
      removeSelectedText();
    }
  }
  endUndoAction();
}

// Both menu marks stand for the locked state. Calling setReadOnly directly would bypass
// lockChanged, so a change of the lock has to go through Lock and Unlock.
void CSampleView::Lock() {
  setReadOnly(true);
  lockAction_->setChecked(true);
  unlockAction_->setChecked(true);
  emit lockChanged(true);
}

void CSampleView::Unlock() {
  setReadOnly(false);
  lockAction_->setChecked(false);
  unlockAction_->setChecked(false);
  emit lockChanged(false);
}

void CSampleView::ShowReplace() {
  if (!replace_) replace_ = new CReplaceDialog(this);
  replace_->show();
  replace_->raise();
}

void CSampleView::PrintPreview() {
  QsciPrinter printer;
  // The dialog hands back the very printer it was given, so the cast to QsciPrinter in the handler
  // holds. The printer is declared first to outlive the dialog.
  QPrintPreviewDialog dialog(&printer, this);
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* p) { static_cast<QsciPrinter*>(p)->printRange(this); });
  ctx_.messages().Exec(dialog);
}

void CSampleView::PrintText() {
  QsciPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (ctx_.messages().Exec(dialog) == QDialog::Accepted) printer.printRange(this);
}

void CSampleView::PageSetup() {
  QsciPrinter printer;
  QPageSetupDialog dialog(&printer, this);
  ctx_.messages().Exec(dialog);
}

void CSampleView::contextMenuEvent(QContextMenuEvent* e) {
  lockAction_->setChecked(isReadOnly());
  unlockAction_->setChecked(isReadOnly());
  menu_->popup(e->globalPos());
  e->accept();
}

void CSampleView::keyPressEvent(QKeyEvent* e) {
  // While the hint list is open its keys work from here too: without a
  // window manager the list may never become the active window.
  if (hint_ && hint_->isVisible() && hint_->HandleKey(e)) return;
  // A locked editor still gets its keys, so moving and copying work; there is no typing for the
  // rules below to check.
  if (isReadOnly()) {
    QsciScintilla::keyPressEvent(e);
    return;
  }
  const QString typed = e->text();
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                         !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
  // Either Enter key is passed as CR. Other keys that type nothing printable, and Ctrl or Alt
  // combinations, skip the check. The line and column are those before the key takes effect.
  if (mode_ == Mode::kFormula && (enter || printable)) {
    char32_t ch = enter ? U'\r' : typed.toUcs4().value(0);
    if (!FormulaAccepts(CaretLine().toStdU32String(), CaretColumn(), ch)) {
      ctx_.messages().Beep();
      return;
    }
  }
  if (mode_ == Mode::kSql && printable) {
    // One key event can bring several characters; a single refused one drops them all.
    for (char32_t ch : typed.toUcs4()) {
      if (ItemEditorRefuses(ch)) {
        ctx_.messages().Beep();
        return;
      }
    }
  }
  // The base class inserts the character first, so CaretLine below already holds the ":" and a
  // chosen name lands right after it. "select :" opens the list, while "// select :" does not.
  QsciScintilla::keyPressEvent(e);
  if (mode_ == Mode::kSql && typed == QStringLiteral(":") && ctx_.settings().varhint == 1 &&
      !CaretLine().contains(QStringLiteral("//")))
    OpenHintList();
}

void CSampleView::OpenHintList() {
  if (hint_) hint_->close();
  hint_ = new VariableHintList(ctx_.variables(), this);
  connect(hint_, &VariableHintList::chosen, this,
          [this](const QString& name) { InsertAtCaret(name); });
  // Chosen or left with Escape, the keys come back to the editor.
  connect(hint_, &QObject::destroyed, this, [this] {
    // An editor that has been hidden meanwhile leaves the active window and the focus alone.
    if (!isVisible()) return;
    activateWindow();
    setFocus();
  });
  // The list is placed in screen coordinates one text height below the caret, so the line being
  // typed stays in view.
  long pos = SendScintilla(SCI_GETCURRENTPOS);
  int x = static_cast<int>(SendScintilla(SCI_POINTXFROMPOSITION, 0, pos));
  int y = static_cast<int>(SendScintilla(SCI_POINTYFROMPOSITION, 0, pos));
  int h = static_cast<int>(SendScintilla(SCI_TEXTHEIGHT, 0));
  hint_->move(viewport()->mapToGlobal(QPoint(x, y + h)));
  hint_->show();
  // Focus alone is not enough: keys go to the active window.
  hint_->raise();
  hint_->activateWindow();
  hint_->list()->setFocus();
}

}  // namespace zel::console
