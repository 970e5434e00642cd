// The Office template choice of a Group and the stand-alone auto-fill tool.
#include "report_list.h"
#include "office_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <fstream>

#include "browser_dialogs.h"
#include "context.h"
#include "messages.h"
#include "text.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/home.h"
#include "zel/engine/office.h"
#include "zel/fs_name.h"
#include "zel/gbk.h"

namespace zel::console {
namespace {

// A combo's entry for "no template of this kind".
QString None() { return G("无"); }

// The combo's choice: "" for "无" or an empty combo.
std::string Choice(const QComboBox* combo) {
  QString t = combo->currentText();
  // A combo without a current entry gives an empty text, so it reads the same as 无.
  if (t.isEmpty() || t == None()) return std::string();
  return ToGbk(t);
}

// Shows the stored name in the combo; false when no entry begins with it.
bool ShowStored(QComboBox* combo, const std::string& stored) {
  // With no files in the combo even 无 is missing: findText gives -1, which leaves nothing
  // selected, and Choice reads that as "" too.
  if (stored.empty()) {
    combo->setCurrentIndex(combo->findText(None()));
    return true;
  }
  // Only the beginning has to match, so a stored name shorter than the file's own still finds it:
  // "Sales" selects "sales.xls". The first match in list order wins.
  int i = combo->findText(FromGbk(stored), Qt::MatchStartsWith);  // letter case ignored
  // A stored name that matches the 无 entry itself is no file, so it counts as not found and the
  // caller drops it.
  if (i < 0 || combo->itemText(i) == None()) {
    combo->setCurrentIndex(combo->findText(None()));
    return false;
  }
  combo->setCurrentIndex(i);
  return true;
}

// Lists the template files of one kind, with 无 after them. Qt puts a combo on its first entry as
// soon as that is added, so until ShowStored has run the combo shows a file nobody chose.
QComboBox* TemplateCombo(const Home& home, TemplateKind kind, const char* id, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(id);
  std::vector<std::string> files = ListTemplateFiles(home.dir(), kind);
  for (const std::string& f : files) combo->addItem(FromGbk(f));
  // A folder without templates gives an empty combo, not even "无".
  if (!files.empty()) combo->addItem(None());
  return combo;
}

// "Name(.x)|*.x|Other|*.*|" as a Qt file dialog filter.
QString QtFilter(const char* filter) {
  // The texts end in a bar, and skipping empty parts drops the piece behind it. "Text
  // files(.txt)|*.txt|All files(.*)|*.*|" gives four parts and becomes "Text files(.txt)
  // (*.txt);;All files(.*) (*.*)".
  QStringList parts = G(filter).split('|', Qt::SkipEmptyParts);
  QStringList out;
  // Parts go in pairs of title and pattern; a title left without a pattern is dropped. Qt
  // separates patterns by spaces, so "*.htm;*html" becomes "*.htm *html".
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return out.join(";;");
}

// A path typed or chosen in a field (GBK text), through the file-system edge.
bool Readable(const std::string& path) {
  // Opening is the whole test: an empty file passes, and the stream closes again on return, before
  // the fill reads anything.
  std::ifstream in(FsPath(path), std::ios::binary);
  return in.good();
}

// Used for worksheet names, so that one made of blanks counts as empty. Paths are converted as
// they were typed.
std::string Trimmed(const QString& s) { return ToGbk(s.trimmed()); }

}  // namespace

// ---- OfficeTemplateDialog "设置Office模板"

OfficeTemplateDialog::OfficeTemplateDialog(ConsoleContext& ctx, const std::string& selected,
                                           QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("设置Office模板"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(G("组名:"), this));
  group_ = new QComboBox(this);
  group_->setObjectName("1012");
  top->addWidget(group_, 1);
  layout->addLayout(top);

  const Home& home = ctx_.home();
  auto* excel = new QGroupBox(QStringLiteral("Excel"), this);
  auto* excelGrid = new QGridLayout(excel);
  excelGrid->addWidget(new QLabel(G("工作薄:"), excel), 0, 0);
  workbook_ = TemplateCombo(home, TemplateKind::Excel, "1013", excel);
  excelGrid->addWidget(workbook_, 0, 1);
  excelGrid->addWidget(new QLabel(G("工作表:"), excel), 1, 0);
  worksheet_ = new QLineEdit(excel);
  worksheet_->setObjectName("1002");
  // This limit counts characters, while a Chinese character takes two bytes in GBK. OnOk therefore
  // still fits the text to the field's bytes.
  worksheet_->setMaxLength(static_cast<int>(kFileNameWidth) - 1);
  excelGrid->addWidget(worksheet_, 1, 1);
  layout->addWidget(excel);

  // Builds one titled box with a single template combo and hands back the combo, which the box
  // owns. The three document kinds differ in title, kind and object name alone.
  auto frame = [&](const char* title, TemplateKind kind, const char* id) {
    auto* box = new QGroupBox(QString::fromLatin1(title), this);
    auto* row = new QHBoxLayout(box);
    row->addWidget(new QLabel(G("文档名:"), box));
    QComboBox* combo = TemplateCombo(home, kind, id, box);
    row->addWidget(combo, 1);
    layout->addWidget(box);
    return combo;
  };
  word_ = frame("Word", TemplateKind::Word, "1014");
  ppt_ = frame("PowerPoint", TemplateKind::PowerPoint, "1015");
  web_ = frame("Web", TemplateKind::Web, "1016");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok_ = Button("确定", "", this, AutoDefault::kInDialog);
  cancel_ = Button("取消", "", this, AutoDefault::kInDialog);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  // The allowed Groups in Catalogue order; the current one is the tree's
  // selection, or the last Group when the tree's root is selected.
  const std::vector<Group>& groups = ctx_.catalogue().groups().all();
  for (const Group& g : groups)
    if (ctx_.SeesGroup(g.name)) group_->addItem(FromGbk(g.name));
  std::string current = selected;
  // The last Group is taken from the whole Catalogue, not from the allowed ones. With Groups A, B
  // and C and a user who sees A and B, the root gives C, which the combo lacks; findText returns
  // -1 and the dialog starts on A.
  if ((current.empty() || current == "项目组列表") && !groups.empty()) current = groups.back().name;
  // Group names that differ in letter case stay apart here, unlike the template names in
  // ShowStored.
  int index = group_->findText(FromGbk(current), Qt::MatchExactly | Qt::MatchCaseSensitive);
  group_->setCurrentIndex(index >= 0 ? index : 0);
  if (HasGroups()) LoadGroup();
  // Wide enough for a template's whole name.
  setMinimumWidth(380);

  // Connected after the combo is filled and positioned. Otherwise adding the first Group would
  // already call LoadGroup, which can drop stored names from a Group the user never picked.
  connect(group_, &QComboBox::currentIndexChanged, this, [this] { LoadGroup(); });
  connect(ok_, &QPushButton::clicked, this, &OfficeTemplateDialog::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool OfficeTemplateDialog::HasGroups() const { return group_->count() > 0; }

// Shows the Group's stored templates and edits the Group in place when one has no matching file.
// Merely selecting a Group can thus change the Catalogue, and 取消 does not bring a dropped name
// back.
void OfficeTemplateDialog::LoadGroup() {
  Group* g = ctx_.catalogue().groups().Find(ToGbk(group_->currentText()));
  if (!g) return;
  bool gone = false;
  if (!ShowStored(workbook_, g->workbook)) {
    // The worksheet is a sheet of that workbook and means nothing without it, so both go together.
    g->workbook.clear();
    g->worksheet.clear();
    gone = true;
  }
  worksheet_->setText(g->workbook.empty() ? QString() : FromGbk(g->worksheet));
  // Both arrays keep the order Word, PowerPoint, web: entry i of one belongs to entry i of the
  // other. Pointers are used so that a missing file's name can be cleared in the Group itself.
  std::string* fields[] = {&g->wordFile, &g->pptFile, &g->webFile};
  QComboBox* combos[] = {word_, ppt_, web_};
  for (int i = 0; i < 3; ++i) {
    if (ShowStored(combos[i], *fields[i])) continue;
    fields[i]->clear();
    gone = true;
  }
  // A template file that is gone is dropped from the Group at once.
  if (gone) {
    g->changed = 1;
    ctx_.catalogue().SetChanged(true);
  }
}

void OfficeTemplateDialog::OnOk() {
  // Checks everything first and writes afterwards, so a refused choice leaves the Group as it was
  // and the dialog open. An empty Group combo finds nothing and the click has no effect.
  Group* g = ctx_.catalogue().groups().Find(ToGbk(group_->currentText()));
  if (!g) return;
  const std::string workbook = Choice(workbook_);
  const std::string worksheet = Trimmed(worksheet_->text());
  // A workbook needs a worksheet to fill. The reverse is let through: a worksheet typed beside 无
  // is simply not stored.
  if (!workbook.empty() && worksheet.empty()) {
    ctx_.messages().Message(G("excel模版设置错!"));
    return;
  }
  const std::string word = Choice(word_), ppt = Choice(ppt_), web = Choice(web_);
  // At least one template must remain, so 确定 cannot be used to take all templates off a Group.
  if (workbook.empty() && word.empty() && ppt.empty() && web.empty()) {
    ctx_.messages().Message(G("没有设置任何模版!"));
    return;
  }
  g->workbook = FitGbk(workbook, kFileNameWidth);
  g->worksheet = workbook.empty() ? std::string() : FitGbk(worksheet, kFileNameWidth);
  g->wordFile = FitGbk(word, kFileNameWidth);
  g->pptFile = FitGbk(ppt, kFileNameWidth);
  g->webFile = FitGbk(web, kFileNameWidth);
  // The Group's own mark and the Catalogue's are set together, as in LoadGroup, even when the same
  // names were chosen again.
  g->changed = 1;
  ctx_.catalogue().SetChanged(true);
  accept();
}

// ---- AutoFillDialog "自动填注器"

AutoFillDialog::AutoFillDialog(ConsoleContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  setWindowTitle(G("自动填注器"));
  // The system dialog returns an empty name when it is cancelled. It is turned into nullopt here,
  // so that Browse keeps the path already in the field.
  fileChooser_ = [](QWidget* p, const QString& filter) -> std::optional<QString> {
    QString f = QFileDialog::getOpenFileName(p, QString(), QString(), filter);
    if (f.isEmpty()) return std::nullopt;
    return f;
  };
  folderChooser_ = [this](QWidget* p) { return FolderChooserDialog::Choose(ctx_, p); };

  auto* layout = new QVBoxLayout(this);
  auto edit = [this](const char* id) {
    auto* e = new QLineEdit(this);
    e->setObjectName(id);
    // Room for a path, not just a name.
    e->setMinimumWidth(320);
    return e;
  };
  auto button = [this](const char* id) { return Button("...", id, this); };
  // Puts label, field and browse button into one grid row; b is null for the worksheet, which is a
  // name and not a file. Fields and buttons were made as children of the dialog, and the layout
  // moves them into the group box it belongs to.
  auto row = [](QGridLayout* grid, int r, const char* label, QLineEdit* e, QPushButton* b,
                QWidget* parent) {
    grid->addWidget(new QLabel(G(label), parent), r, 0);
    grid->addWidget(e, r, 1);
    if (b) grid->addWidget(b, r, 2);
  };
  source_ = edit("1032");
  workbook_ = edit("1031");
  worksheet_ = edit("1030");
  word_ = edit("1036");
  ppt_ = edit("1038");
  web_ = edit("1040");
  saveFolder_ = edit("1033");
  // The order is fixed: the rows below, the connections and browseButton all use these indexes.
  // Word, PowerPoint and web sit at 2, 3 and 4, which is why the loop adds 2 to i.
  browse_ = {button("1010"), button("1034"), button("1037"),
             button("1039"), button("1041"), button("1035")};

  auto* sourceGrid = new QGridLayout;
  row(sourceGrid, 0, "源文件:", source_, browse_[0], this);
  layout->addLayout(sourceGrid);
  auto* excel = new QGroupBox(QStringLiteral("Excel"), this);
  auto* excelGrid = new QGridLayout(excel);
  row(excelGrid, 0, "工作薄:", workbook_, browse_[1], excel);
  row(excelGrid, 1, "工作表:", worksheet_, nullptr, excel);
  layout->addWidget(excel);
  const char* titles[] = {"Word", "PowerPoint", "Web"};
  QLineEdit* edits[] = {word_, ppt_, web_};
  for (int i = 0; i < 3; ++i) {
    auto* box = new QGroupBox(QString::fromLatin1(titles[i]), this);
    auto* grid = new QGridLayout(box);
    row(grid, 0, "文件名:", edits[i], browse_[static_cast<std::size_t>(i + 2)], box);
    layout->addWidget(box);
  }
  auto* saveGrid = new QGridLayout;
  row(saveGrid, 0, "保存目录:", saveFolder_, browse_[5], this);
  layout->addLayout(saveGrid);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok_ = Button("确定", "", this);
  cancel_ = Button("取消", "", this);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  connect(browse_[0], &QPushButton::clicked, this,
          [this] { Browse(source_, "Text files(.txt)|*.txt|All files(.*)|*.*|"); });
  connect(browse_[1], &QPushButton::clicked, this,
          [this] { Browse(workbook_, "Excel files(.xls)|*.xls|"); });
  connect(browse_[2], &QPushButton::clicked, this,
          [this] { Browse(word_, "Word files(.doc)|*.doc|"); });
  connect(browse_[3], &QPushButton::clicked, this,
          [this] { Browse(ppt_, "PowerPoint files(.ppt)|*.ppt|"); });
  connect(browse_[4], &QPushButton::clicked, this,
          [this] { Browse(web_, "web files(.htm;html)|*.htm;*html|"); });
  connect(browse_[5], &QPushButton::clicked, this, &AutoFillDialog::BrowseFolder);
  connect(ok_, &QPushButton::clicked, this, &AutoFillDialog::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void AutoFillDialog::Browse(QLineEdit* edit, const char* filter) {
  if (std::optional<QString> f = fileChooser_(this, QtFilter(filter))) edit->setText(*f);
}

void AutoFillDialog::BrowseFolder() {
  if (std::optional<QString> f = folderChooser_(this)) saveFolder_->setText(*f);
}

void AutoFillDialog::OnOk() {
  // The message boxes inside CheckAndFill run their own event loop. The button stays disabled
  // until the whole fill is over, so that it cannot be started a second time from there.
  ok_->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool filled = CheckAndFill();
  QApplication::restoreOverrideCursor();
  ok_->setEnabled(true);
  // After a failed check the dialog stays open with its fields, ready to be corrected.
  if (filled) accept();
}

// Checks source, workbook, worksheet, the other documents and the save folder in that order and
// stops with a message at the first failure. Nothing is filled before all have passed.
bool AutoFillDialog::CheckAndFill() {
  CConsoleMessages& messages = ctx_.messages();
  const std::string source = ToGbk(source_->text());
  if (source.empty() || !Readable(source)) {
    messages.Message(G("不能打开源文件!"));
    return false;
  }
  const std::string workbook = ToGbk(workbook_->text());
  const std::string worksheet = Trimmed(worksheet_->text());
  if (!workbook.empty()) {
    if (!Readable(workbook)) {
      messages.Message(G("不能打开工作薄!"));
      return false;
    }
    if (worksheet.empty()) {
      messages.Message(G("无效的工作表!"));
      return false;
    }
  }
  // These three are optional in the same way: an empty field passes, a path that is given must
  // open.
  struct Optional {
    QLineEdit* edit;
    const char* message;
  } others[] = {
      {word_, "不能打开Word文件!"}, {ppt_, "不能打开PowerPoint文件!"}, {web_, "不能打开Web文件!"}};
  for (const Optional& o : others) {
    std::string path = ToGbk(o.edit->text());
    if (!path.empty() && !Readable(path)) {
      messages.Message(G(o.message));
      return false;
    }
  }
  std::string folder = ToGbk(saveFolder_->text());
  if (folder.empty()) {
    messages.Message(G("[保存目录] 为空!"));
    return false;
  }
  // Adds a separator only where it is missing: "/out" becomes "/out/", while "/out/" stays. The
  // folder is kept only after all checks, so a refused attempt leaves the value of the fill before
  // it.
  if (folder.back() != '/') folder += '/';
  usedFolder_ = folder;

  // Each template by its bare name in the folder it was chosen from.
  namespace fs = std::filesystem;
  FillRequest request;
  request.home = ctx_.home().dir();
  request.dataFile = FsPath(source);
  request.targetFolder = FsPath(folder);
  // Splits a path into file name and folder: "/data/t/a.xls" gives "a.xls" and "/data/t". A bare
  // "a.xls" has no parent path and gets ".", the current folder. An empty path leaves both request
  // fields untouched.
  auto place = [](const std::string& path, std::string& name, fs::path& dir) {
    if (path.empty()) return;
    fs::path p = FsPath(path);
    name = GbkPathText(p.filename());
    dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  };
  place(workbook, request.workbookName, request.excelFolder);
  // Without a workbook a typed worksheet was not checked, and it is not passed on either.
  if (!workbook.empty()) request.worksheetName = worksheet;
  place(ToGbk(word_->text()), request.wordFileName, request.wordFolder);
  place(ToGbk(ppt_->text()), request.pptFileName, request.pptFolder);
  place(ToGbk(web_->text()), request.webFileName, request.webFolder);
  FillLogLines lines;
  FillTemplates(request, lines);
  log_ = lines.lines;
  // The fill's problems, as a Run writes them into its log.
  if (!log_.empty()) {
    std::string text;
    for (const std::string& l : log_) text += l + "\n";
    messages.Message(FromGbk(text));
  }
  // True even when the log holds problems: they have been shown, and OnOk then closes the dialog.
  return true;
}

}  // namespace zel::console
