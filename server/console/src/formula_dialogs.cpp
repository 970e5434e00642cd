// The formula calculator and the formula generator.
#include "report_list.h"
#include "formula_dialogs.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>
#include <fstream>
#include <system_error>
#include <vector>

#include "browser_dialogs.h"
#include "context.h"
#include "messages.h"
#include "sample_view.h"
#include "text.h"
#include "zel/engine/formula_engine.h"
#include "zel/engine/result_files.h"
#include "zel/fields.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"

namespace zel::console {

namespace fs = std::filesystem;

// ---- GenerateFormulas

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The numbers of a positions text: the text before each ",".
std::vector<long long> ParsePositions(const std::string& text) {
  // Text after the last comma is dropped: "2,5," gives 2 and 5, but "2,5" gives only 2. A caller
  // has to close the list first, as FormulaGeneratorDialog::OnOk does.
  std::vector<long long> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) break;
    out.push_back(LeadingInt(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// Closes every number with a comma, including the last, because ParsePositions would lose an
// unclosed one when the text is used again.
std::string PositionsText(const std::vector<long long>& positions) {
  std::string out;
  for (long long p : positions) out += std::to_string(p) + ",";
  return out;
}

}  // namespace

// Each formula is made from the one before it, not from the template: every listed position moves
// one step up or down and the result gets its own line. A character that cannot be counted further
// ends the series early, which still returns 0, with fewer formulas than count. On -1 or -2 the
// text is left half built, without its closing line, and must not be used.
int GenerateFormulas(const std::string& templateFormula, std::string& positions, int count, bool up,
                     bool addTotal, std::string& text) {
  text = "\r\n//自动生成公式开始\r\n[exp]:\t" + templateFormula + "\r\n";
  std::string previous = templateFormula;
  std::vector<long long> pos = ParsePositions(positions);
  // The template line already stands as the first formula, so count - 1 more are made and a count
  // of 1 gives the template alone.
  for (int n = 1; n < count; ++n) {
    std::string current = previous;
    long long previousPosition = -1;
    bool stopped = false;
    for (std::size_t k = 0; k < pos.size() && !stopped; ++k) {
      // Positions count characters as a person does: a double-byte
      // character is one.
      long long at = pos[k] - 1;
      // Counted again for every position, since a replacement earlier in this formula may have
      // changed its length.
      if (at >= static_cast<long long>(GbkCharCount(current))) return -1;
      // Starting from -1 also catches position 0: it makes at -1, which is not greater, so the
      // answer is -2.
      if (at <= previousPosition) return -2;
      previousPosition = at;
      std::size_t i = 0;
      // Turns the character index into a byte offset. In "合1=2" position 2 skips one double-byte
      // character and lands on byte 2, the digit 1.
      for (long long skipped = 0; skipped < at; ++skipped) i += GbkCharLen(current, i);
      char c = current[i];
      // A '0' does not start a number; it falls to the letter branch and ends the series. Counting
      // down from 3 therefore gives 2, 1, 0 and stops. With no leading zero in the run, one step
      // changes its length by one digit at most.
      if (c >= '1' && c <= '9') {
        // The number is read from the position onwards, so the position has to name its first
        // digit: in "A12=B" position 2 reads 12, position 3 only 2.
        std::size_t end = i;
        while (end < current.size() && IsDigit(current[end])) ++end;
        const std::string digits = current.substr(i, end - i);
        // A run too long for a counter is past the limit when counting up;
        // counting down it cannot be replaced exactly, so the series stops.
        if (digits.size() > 18) {
          stopped = true;
          break;
        }
        // At most 18 digits reach this point, which a long long always holds, so stoll cannot
        // throw for range.
        long long number = std::stoll(digits);
        long long next;
        if (up) {
          // 65535 is the highest number written: 65534 still steps to it, and the next round stops
          // here.
          if (number >= 65535) {
            stopped = true;
            break;
          }
          next = number + 1;
        } else {
          if (number <= 0) {
            stopped = true;
            break;
          }
          next = number - 1;
        }
        const std::string replaced = std::to_string(next);
        const bool longer = replaced.size() > digits.size();
        const bool shorter = replaced.size() < digits.size();
        // A changed length moves everything to its right by one character. Take "A9=B9" with
        // "2,5,": the first 9 becomes 10, the second position moves to 6, and there the second 9
        // is found, giving "A10=B10". The shifted list stays in force for the following formulas
        // and is handed back to the caller.
        if ((up && longer) || (!up && shorter)) {
          for (std::size_t later = k + 1; later < pos.size(); ++later) pos[later] += up ? 1 : -1;
          positions = PositionsText(pos);
        }
        current.replace(i, digits.size(), replaced);
      } else {
        // A letter; a double-byte character is never one.
        bool letter = GbkCharLen(current, i) == 1 &&
                      (up ? ((c >= 'A' && c <= 'Y') || (c >= 'a' && c <= 'y'))
                          : ((c >= 'B' && c <= 'Z') || (c >= 'b' && c <= 'z')));
        // There is no wrapping or carrying: 'Z' when counting up, 'A' when counting down, a '0', a
        // sign and a double-byte character all end the series.
        if (!letter) {
          stopped = true;
          break;
        }
        current[i] = static_cast<char>(up ? c + 1 : c - 1);
      }
    }
    previous = current;
    // A stop drops the formula in hand even if some of its positions were already counted, so no
    // half-counted formula is written.
    if (stopped) break;
    text += "[exp]:\t" + current + "\r\n";
  }

  if (addTotal) {
    // The labels to be summed are read back from the finished lines, so the total covers just the
    // formulas really written. Counting "A1=B1" up at both numbers with a count of 3 gives
    // "A4=A1+A2+A3".
    std::string sum, first, last;
    bool any = false;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 2;
      // 7 is the length of "[exp]:" and its tab, so this must change together with the prefix
      // written above. The blank line and the opening remark have no '=' and are skipped.
      std::size_t eq = line.size() > 7 ? line.find('=', 7) : std::string::npos;
      if (eq == std::string::npos) continue;
      std::string label = line.substr(7, eq - 7);
      sum += label + "+";
      if (!any) first = label;
      last = label;
      any = true;
    }
    // Counting up, the last label carries the highest number; counting down, the first does.
    // Adding one to that number names the total just past the series.
    const std::string base = up ? last : first;
    std::string total;
    std::size_t d = 0;
    while (d < base.size() && !IsDigit(base[d])) ++d;
    if (d < base.size()) {
      std::size_t e = d;
      while (e < base.size() && IsDigit(base[e])) ++e;
      std::string digits = base.substr(d, e - d);
      // Leading zeros carry no value; very long runs stay exact as text.
      std::size_t nz = digits.find_first_not_of('0');
      // The zeros are not put back afterwards: a label "A007" leads to the total "A8".
      digits = nz == std::string::npos ? "0" : digits.substr(nz);
      std::string plus = digits;
      // Adds one to the decimal text from the right, turning nines into zeros until a digit can
      // take the carry: "199" becomes "200". If all were nines, "99" has become "00" and a leading
      // 1 makes "100".
      int i = static_cast<int>(plus.size()) - 1;
      while (i >= 0 && plus[i] == '9') plus[i--] = '0';
      if (i < 0)
        plus.insert(plus.begin(), '1');
      else
        plus[i] = static_cast<char>(plus[i] + 1);
      total = base.substr(0, d) + plus;
    } else {
      // A label without a number gets one: "SUM" leads to "SUM1".
      total = base + "1";
    }
    // Takes off the "+" that follows the last label; the test covers text in which no line had an
    // '='.
    if (!sum.empty()) sum.pop_back();
    text += "[exp]:\t" + total + "=" + sum + "\r\n";
  }
  text += "//自动生成公式结束\r\n";
  return 0;
}

// ---- The calculation

namespace {

// Only the last extension is removed: "day.exp" gives "day" and "day.v2.exp" gives "day.v2".
std::string Stem(const FormulaCalculation& c) { return c.formulaFile.stem().string(); }

}  // namespace

// The worker writes under these names and the closing message builds its list from the same
// functions, so the two cannot drift apart. For "day.exp" this is "dayop.txt" in the save folder.
fs::path CalculationOpFile(const FormulaCalculation& c) {
  return c.saveFolder / (Stem(c) + "op.txt");
}
fs::path CalculationOpFmtFile(const FormulaCalculation& c) {
  return c.saveFolder / (Stem(c) + "opfmt.txt");
}
fs::path CalculationOperrFile(const FormulaCalculation& c) {
  return c.saveFolder / (Stem(c) + "operr.txt");
}

// Runs on the worker thread, so it takes everything from c and touches no widget. Old results go
// first, then the formulas are evaluated, then the op file is formatted; an engine code other than
// done is returned before the formatting step.
int CalculateFormulas(const FormulaCalculation& c) {
  FormulaFiles files;
  files.formulaFile = c.formulaFile;
  files.dataFile = c.sourceFile;
  files.workFile = c.saveFolder / (Stem(c) + "expression.txt");
  files.opFile = CalculationOpFile(c);
  files.operrFile = CalculationOperrFile(c);
  // The engine appends: results of an earlier calculation must not mix in.
  std::error_code ec;
  const fs::path opfmt = CalculationOpFmtFile(c);
  // The overload with an error code does not throw, and a file that is not there is no error, so a
  // first calculation passes through here as well.
  for (const fs::path& p : {files.opFile, files.operrFile, opfmt}) fs::remove(p, ec);
  int rc = EvaluateFormulas(files, FormulaOptions{c.levels < 1 ? 1 : c.levels, c.replaceByZero});
  if (rc != kFormulasDone) return rc;
  // The fixed-width form is made from a copy, so that the op file stays
  // beside it ("Nop.bak" gives "Nopfmt.txt" and is removed).
  const fs::path copy = c.saveFolder / (Stem(c) + "op.bak");
  // Overwriting is needed because a leftover "op.bak" would otherwise make the copy fail. An op
  // file that cannot be copied ends the calculation as a write failure.
  fs::copy_file(files.opFile, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return kFormulasCannotWrite;
  if (FormatResultFile(copy, '=', 20, 15) != 0) {
    fs::remove(copy, ec);
    return kFormulasCannotWrite;
  }
  return kFormulasDone;
}

namespace {

// Directories are refused first, since on some platforms a stream opens on one without complaint.
// This only tests opening; the stream closes again on return.
bool CanRead(const fs::path& p) {
  std::error_code ec;
  if (fs::is_directory(p, ec)) return false;
  std::ifstream in(p, std::ios::binary);
  return static_cast<bool>(in);
}

QLineEdit* Edit(const char* id, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(id));
  return e;
}

QRadioButton* Radio(const char* gbk, const char* id, QWidget* parent) {
  auto* r = new QRadioButton(G(gbk), parent);
  r->setObjectName(QString::fromLatin1(id));
  return r;
}

// A row of two radio buttons of their own group after a label.
QHBoxLayout* RadioRow(QRadioButton* a, QRadioButton* b, QWidget* parent) {
  // Radio buttons under one parent exclude one another by default. The group limits that to this
  // pair, so two rows in the same dialog keep separate choices; parent owns the group.
  auto* group = new QButtonGroup(parent);
  group->addButton(a);
  group->addButton(b);
  auto* row = new QHBoxLayout;
  row->addWidget(a);
  row->addWidget(b);
  row->addStretch(1);
  return row;
}

// The calculation thread; destroying it waits for the calculation.
class CalculationThread : public QThread {
 public:
  CalculationThread(FormulaCalculation c, QObject* parent) : QThread(parent), c_(std::move(c)) {}
  // The wait has to happen in this class: run() still uses c_ and result_, which are gone once
  // this destructor ends, and Qt aborts the program when a running QThread is destroyed.
  ~CalculationThread() override { wait(); }
  int result() const { return result_; }

 protected:
  void run() override { result_ = CalculateFormulas(c_); }

 private:
  // The thread's own copy, so the worker shares no state with the dialog that filled it.
  const FormulaCalculation c_;
  int result_ = 0;  // read after finished()
};

}  // namespace

// ---- FormulaCalculatorDialog

FormulaCalculatorDialog::FormulaCalculatorDialog(ConsoleContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("公式运算器"));
  source_ = Edit("1001", this);
  formula_ = Edit("1002", this);
  folder_ = Edit("1003", this);
  levels_ = Edit("1004", this);
  levels_->setText(QStringLiteral("1"));
  sourceBrowse_ = Button("...", "1010", this);
  formulaBrowse_ = Button("...", "1011", this);
  folderBrowse_ = Button("...", "1009", this);
  levelsBrowse_ = Button("...", "1012", this);
  levelsBrowse_->setEnabled(false);
  zeroYes_ = Radio("是", "1028", this);
  zeroNo_ = Radio("否", "1029", this);
  ok_ = Button("确定", "1", this);
  ok_->setDefault(true);
  cancel_ = Button("取消", "2", this);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(G("源文件:"), this), 0, 0);
  grid->addWidget(source_, 0, 1);
  grid->addWidget(sourceBrowse_, 0, 2);
  grid->addWidget(new QLabel(G("公式文件:"), this), 1, 0);
  grid->addWidget(formula_, 1, 1);
  grid->addWidget(formulaBrowse_, 1, 2);
  grid->addWidget(new QLabel(G("保存目录:"), this), 2, 0);
  grid->addWidget(folder_, 2, 1);
  grid->addWidget(folderBrowse_, 2, 2);
  grid->addWidget(new QLabel(G("迭代运算级数:"), this), 3, 0);
  grid->addWidget(levels_, 3, 1);
  grid->addWidget(levelsBrowse_, 3, 2);
  grid->addWidget(new QLabel(G("用零替换:"), this), 4, 0);
  grid->addLayout(RadioRow(zeroYes_, zeroNo_, this), 4, 1);
  zeroNo_->setChecked(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  resize(460, 220);

  connect(sourceBrowse_, &QPushButton::clicked, this, [this] {
    ChooseFile(source_,
               {QStringLiteral("Text files(.txt) (*.txt)"), QStringLiteral("All files(.*) (*)")});
  });
  connect(formulaBrowse_, &QPushButton::clicked, this,
          [this] { ChooseFile(formula_, {QStringLiteral("Formula files(.exp) (*.exp)")}); });
  connect(folderBrowse_, &QPushButton::clicked, this, &FormulaCalculatorDialog::ChooseFolder);
  connect(ok_, &QPushButton::clicked, this, &FormulaCalculatorDialog::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void FormulaCalculatorDialog::ChooseFile(QLineEdit* edit, const QStringList& filters) {
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(filters);
  // Cancelling leaves the field as it was.
  if (ctx_.messages().Exec(dialog) != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  if (!files.isEmpty()) edit->setText(files.first());
}

void FormulaCalculatorDialog::ChooseFolder() {
  // A chooser set through SetFolderChooser takes the place of the console's own folder dialog.
  std::optional<QString> chosen =
      chooser_ ? chooser_(this) : FolderChooserDialog::Choose(ctx_, this);
  if (!chosen) return;
  // The chooser closes a path with its separator; the field holds the folder
  // without it.
  QString path = *chosen;
  // The length test keeps a bare "/" whole, where cutting would leave an empty path; "/data/out/"
  // becomes "/data/out".
  if (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
    path.chop(1);
  folder_->setText(path);
}

// Checks the source, the formula file and the folder in that order; the first that fails is
// reported and the dialog stays open for a correction. The two file paths lose surrounding blanks,
// while the folder is taken as typed.
void FormulaCalculatorDialog::OnOk() {
  const std::string source(Trim(ToGbk(source_->text()), " \t\r\n"));
  const std::string formula(Trim(ToGbk(formula_->text()), " \t\r\n"));
  const std::string folder = ToGbk(folder_->text());
  if (!CanRead(FsPath(source))) {
    ctx_.messages().Message(G("不能打开源文件!"));
    return;
  }
  if (!CanRead(FsPath(formula))) {
    ctx_.messages().Message(G("不能打开公式文件!"));
    return;
  }
  std::error_code ec;
  // A folder that is not there would only fail later, on the worker thread.
  if (folder.empty() || !fs::is_directory(FsPath(folder), ec)) {
    ctx_.messages().Message(G("不能打开保存目录!"));
    return;
  }
  // Filled only after all checks have passed, so calculation() is meaningful once the dialog was
  // accepted.
  calculation_.sourceFile = FsPath(source);
  calculation_.formulaFile = FsPath(formula);
  calculation_.saveFolder = FsPath(folder);
  calculation_.levels = LeadingInt(ToGbk(levels_->text()));
  if (calculation_.levels < 1) calculation_.levels = 1;
  calculation_.replaceByZero = zeroYes_->isChecked();
  accept();
}

void RunFormulaCalculatorCommand(ConsoleContext& ctx, QWidget* owner) {
  FormulaCalculatorDialog dialog(ctx, owner);
  if (ctx.messages().Exec(dialog) != QDialog::Accepted) return;
  const FormulaCalculation c = dialog.calculation();
  // The thread is a child of owner and works on a copy, so it outlives the dialog, which ends with
  // this function.
  auto* thread = new CalculationThread(c, owner);
  CConsoleMessages* messages = &ctx.messages();
  // With owner as the context the handler runs on owner's thread, where messages may be shown, and
  // is dropped if owner goes first. It is connected before start() so that even a very short
  // calculation is reported.
  QObject::connect(thread, &QThread::finished, owner, [thread, messages, c] {
    int rc = thread->result();
    // The result is fetched first; the object itself goes away later, from the event loop.
    thread->deleteLater();
    if (rc == kFormulasNoFormulaFile) {
      messages->Message(G("不能打开公式文件!"));
      return;
    }
    if (rc != kFormulasDone) {
      messages->Message(G("不能打开保存目录!"));
      return;
    }
    // The end is told with the files it wrote, the failures' file only
    // when a formula failed.
    QString files =
        PathText(CalculationOpFile(c)) + QLatin1Char('\n') + PathText(CalculationOpFmtFile(c));
    std::error_code ec;
    if (fs::exists(CalculationOperrFile(c), ec))
      files += QLatin1Char('\n') + PathText(CalculationOperrFile(c));
    messages->Message(G("公式运算完成!结果文件:\n") + files);
  });
  thread->start();
}

// ---- FormulaGeneratorDialog

FormulaGeneratorDialog::FormulaGeneratorDialog(ConsoleContext& ctx, CSampleView* editor,
                                               QWidget* parent)
    : QDialog(parent), ctx_(ctx), editor_(editor) {
  setWindowTitle(G("自动生成公式"));
  // The caret is taken here, once, and OnOk inserts at this place. Without an editor both values
  // stay 0 and are not used.
  if (editor_) editor_->getCursorPosition(&line_, &index_);
  template_ = Edit("1001", this);
  positions_ = Edit("1002", this);
  count_ = Edit("1003", this);
  up_ = Radio("递增", "1026", this);
  down_ = Radio("递减", "1027", this);
  totalYes_ = Radio("是", "1043", this);
  totalNo_ = Radio("否", "1044", this);
  ok_ = Button("确定", "1", this);
  ok_->setDefault(true);
  cancel_ = Button("取消", "2", this);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(G("模板公式:"), this), 0, 0);
  grid->addWidget(template_, 0, 1);
  grid->addWidget(new QLabel(G("串位置:"), this), 1, 0);
  grid->addWidget(positions_, 1, 1);
  grid->addWidget(new QLabel(G("生成个数:"), this), 2, 0);
  grid->addWidget(count_, 2, 1);
  grid->addWidget(new QLabel(G("规则:"), this), 3, 0);
  grid->addLayout(RadioRow(up_, down_, this), 3, 1);
  grid->addWidget(new QLabel(G("填加一合计公式:"), this), 4, 0);
  grid->addLayout(RadioRow(totalYes_, totalNo_, this), 4, 1);
  // Checked once each pair has its own group: siblings outside a group
  // would uncheck one another.
  up_->setChecked(true);
  totalNo_->setChecked(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  resize(420, 220);

  connect(ok_, &QPushButton::clicked, this, &FormulaGeneratorDialog::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Refuses empty fields, a count below 1 and a template without '=', which the total needs to find
// its labels. A series that stopped early is not an error: what was made is inserted.
void FormulaGeneratorDialog::OnOk() {
  const std::string formula(Trim(ToGbk(template_->text())));
  std::string positions(Trim(ToGbk(positions_->text())));
  const std::string countText(Trim(ToGbk(count_->text())));
  const int count = LeadingInt(countText);
  if (formula.empty() || positions.empty() || count < 1 || formula.find('=') == std::string::npos) {
    ctx_.messages().Message(G("非法数据!"));
    return;
  }
  // ParsePositions ignores a number that no comma closes, so "2,5" would lose its 5 without this.
  if (positions.back() != ',') positions += ',';
  std::string text;
  int rc =
      GenerateFormulas(formula, positions, count, up_->isChecked(), totalYes_->isChecked(), text);
  // Set before the result is checked, so the field shows positions shifted by a changed digit
  // count even when the series is refused.
  positions_->setText(FromGbk(positions));
  if (rc < 0) {
    ctx_.messages().Message(G("非法数据!"));
    return;
  }
  if (editor_) editor_->insertAt(FromGbk(text), line_, index_);
  accept();
}

}  // namespace zel::console
