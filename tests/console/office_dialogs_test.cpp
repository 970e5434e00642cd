// The Office template choice of a Group and the auto-fill tool.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "console_fixture.h"
#include "office_dialogs.h"
#include "zel/catalogue/catalogue.h"

namespace zeltest {
namespace {

using zel::console::AutoFillDialog;
using zel::console::Cmd;
using zel::console::G;
using zel::console::OfficeTemplateDialog;
namespace fs = std::filesystem;

// Three of the four template folders with small files in them. Call it before making the dialog,
// which reads the folders as it fills its combos.
void LayOutTemplates(const fs::path& home) {
  for (const char* k : {"excel", "word", "web"}) fs::create_directories(home / "template" / k);
  WriteBytes(home / "template" / "excel" / "report.xls", "x");
  WriteBytes(home / "template" / "excel" / "summary.xlsx", "x");
  WriteBytes(home / "template" / "word" / "letter.doc", "x");
  WriteBytes(home / "template" / "web" / "page.htm", "x");
  // template/powerpoint is missing: its combo stays empty.
}

// The entries in the order of the combo, the closing "无" included where there is one.
std::vector<QString> Items(const QComboBox* c) {
  std::vector<QString> out;
  for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i));
  return out;
}

TEST_F(ConsoleTest, OfficeTemplatesLoadDropsGoneFilesAndFindsStoredNamesByTheirBeginning) {
  Start();
  LayOutTemplates(home());
  // Points to the group in the catalogue itself, so the effect of the dialog can be read from it
  // directly.
  zel::Group* sales = ctx().catalogue().groups().Find("sales");
  sales->workbook = "gone.xls";
  sales->worksheet = "S1";
  sales->wordFile = "LET";  // the beginning of letter.doc, letter case aside
  // The marks are cleared after the fields are set, so that the change found below comes from
  // opening the dialog.
  ctx().catalogue().SetChanged(false);
  sales->changed = 0;

  // Opening alone already alters the group: a stored workbook that is no longer in its folder is
  // dropped together with its worksheet, without waiting for OK.
  OfficeTemplateDialog d(ctx(), "sales", &frame());
  EXPECT_EQ(d.windowTitle(), G("设置Office模板"));
  EXPECT_EQ(Items(d.groupCombo()), (std::vector<QString>{"sales", "ab", "cab"}));
  EXPECT_EQ(d.groupCombo()->currentText(), QStringLiteral("sales"));
  EXPECT_EQ(Items(d.workbookCombo()),
            (std::vector<QString>{"report.xls", "summary.xlsx", G("无")}));
  EXPECT_EQ(d.pptCombo()->count(), 0);
  // The workbook is gone: "无", the field and its worksheet cleared, marked changed.
  EXPECT_EQ(d.workbookCombo()->currentText(), G("无"));
  EXPECT_TRUE(d.worksheetEdit()->text().isEmpty());
  EXPECT_TRUE(sales->workbook.empty());
  EXPECT_TRUE(sales->worksheet.empty());
  EXPECT_EQ(sales->changed, 1);
  EXPECT_TRUE(ctx().catalogue().changed());
  // Only the combo shows the full file name. The group keeps "LET" until OK succeeds, as the check
  // after the refusals confirms.
  EXPECT_EQ(d.wordCombo()->currentText(), QStringLiteral("letter.doc"));
  EXPECT_EQ(d.webCombo()->currentText(), G("无"));

  // Refusals keep the dialog open and the fields as they are.
  d.wordCombo()->setCurrentText(G("无"));
  // With Word back on "无" no combo names a file any more, and such a choice is refused.
  d.okButton()->click();
  EXPECT_TRUE(Shown("没有设置任何模版!"));
  d.workbookCombo()->setCurrentText(QStringLiteral("report.xls"));
  // A workbook needs a worksheet, and blanks do not count as one.
  d.worksheetEdit()->setText(QStringLiteral("  "));
  d.okButton()->click();
  EXPECT_TRUE(Shown("excel模版设置错!"));
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(sales->wordFile, "LET");

  d.worksheetEdit()->setText(QStringLiteral("Sheet1"));
  d.webCombo()->setCurrentText(QStringLiteral("page.htm"));
  // The choices are stored together. "无" is written as an empty name, which clears the old "LET",
  // and the combo without entries gives an empty name too.
  d.okButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(sales->workbook, "report.xls");
  EXPECT_EQ(sales->worksheet, "Sheet1");
  EXPECT_EQ(sales->wordFile, "");
  EXPECT_EQ(sales->pptFile, "");
  EXPECT_EQ(sales->webFile, "page.htm");
}

TEST_F(ConsoleTest, OfficeTemplatesWorksheetWithoutWorkbookIsNotStored) {
  Start();
  LayOutTemplates(home());
  // The tree's root stands for the last Group.
  OfficeTemplateDialog d(ctx(), "项目组列表", &frame());
  // The combo lists sales, ab and cab, so the last one is cab.
  EXPECT_EQ(d.groupCombo()->currentText(), QStringLiteral("cab"));
  // A worksheet without a workbook is no reason for refusal as long as another template is chosen.
  // The letter is stored and the sheet name is dropped.
  d.worksheetEdit()->setText(QStringLiteral("Sheet1"));
  d.wordCombo()->setCurrentText(QStringLiteral("letter.doc"));
  d.okButton()->click();
  const zel::Group* cab = ctx().catalogue().groups().Find("cab");
  EXPECT_EQ(cab->wordFile, "letter.doc");
  EXPECT_TRUE(cab->workbook.empty());
  EXPECT_TRUE(cab->worksheet.empty());
  EXPECT_TRUE(ctx().catalogue().changed());
}

TEST_F(ConsoleTest, OfficeTemplatesOfferOnlyTheUsersGroupsAndNeedRightD) {
  Start("clerk", "pass1");
  LayOutTemplates(home());
  OnDialog([](QDialog& dialog) {
    auto& d = dynamic_cast<OfficeTemplateDialog&>(dialog);
    EXPECT_EQ(Items(d.groupCombo()), std::vector<QString>{"sales"});
    d.webCombo()->setCurrentText(QStringLiteral("page.htm"));
    d.okButton()->click();
    return d.result();
  });
  SelectGroup("sales");
  frame().Execute(Cmd::kOfficeTemplate);
  EXPECT_EQ(ctx().catalogue().groups().Find("sales")->webFile, "page.htm");
  EXPECT_TRUE(frame().action(Cmd::kSaveChanges)->isEnabled());
}

TEST_F(ConsoleTest, OfficeTemplatesRefusedWithoutTheRight) {
  Start("viewer", "pass2");
  frame().Execute(Cmd::kOfficeTemplate);
  EXPECT_TRUE(Shown("用户无权!"));
  TakeMessages();
  frame().Execute(Cmd::kAutoFill);
  EXPECT_TRUE(Shown("用户无权!"));
}

TEST_F(ConsoleTest, AutoFillChecksEachFileBeforeFillingAnything) {
  Start();
  const fs::path dir = home() / "fill";
  fs::create_directories(dir / "out");
  // One name with the single value 42, which the placeholder ${total.1} of the page asks for.
  WriteBytes(dir / "data.txt", "\r\ntotal               :             42,");
  WriteBytes(dir / "book.xls", "x");
  WriteBytes(dir / "page.htm", "<p>${total.1}</p>");
  auto s = [](const fs::path& p) { return QString::fromStdString(p.string()); };

  AutoFillDialog d(ctx(), &frame());
  EXPECT_EQ(d.windowTitle(), G("自动填注器"));
  // A row sets one field, and the fields of earlier rows keep their values. The order of the rows
  // therefore matters: the worksheet is refused because book.xls is still entered, and clearing
  // the workbook afterwards makes the blank sheet harmless for the rows that follow.
  struct Step {
    QLineEdit* edit;
    QString value;  // set before OK
    const char* message;
  } steps[] = {
      {d.sourceEdit(), s(dir / "missing.txt"), "不能打开源文件!"},
      {d.sourceEdit(), s(dir / "data.txt"), nullptr},
      {d.workbookEdit(), s(dir / "nobook.xls"), "不能打开工作薄!"},
      {d.workbookEdit(), s(dir / "book.xls"), nullptr},
      {d.worksheetEdit(), QStringLiteral("  "), "无效的工作表!"},
      {d.workbookEdit(), QString(), nullptr},
      {d.wordEdit(), s(dir / "no.doc"), "不能打开Word文件!"},
      {d.wordEdit(), QString(), nullptr},
      {d.pptEdit(), s(dir / "no.ppt"), "不能打开PowerPoint文件!"},
      {d.pptEdit(), QString(), nullptr},
      {d.webEdit(), s(dir / "no.htm"), "不能打开Web文件!"},
      {d.webEdit(), s(dir / "page.htm"), "[保存目录] 为空!"},
  };
  for (const Step& st : steps) {
    st.edit->setText(st.value);
    // Rows without a message just repair or clear a field for the next check and do not press OK.
    if (!st.message) continue;
    d.okButton()->click();
    EXPECT_TRUE(Shown(st.message)) << st.message;
    TakeMessages();
    EXPECT_EQ(d.result(), 0);
    // A refused attempt must leave the button usable, since the next row presses it again.
    EXPECT_TRUE(d.okButton()->isEnabled());
  }
  // Eight files or fields...
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  // A save folder without its trailing separator is used with one.
  d.saveFolderEdit()->setText(s(dir / "out"));
  d.okButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // The typed folder has no "/" at its end; the dialog adds it before file names are attached.
  EXPECT_EQ(d.usedSaveFolder(), (dir / "out").string() + "/");
  const std::string filled = ReadBytes(dir / "out" / "page.htm");
  EXPECT_NE(filled.find("42"), std::string::npos) << filled;
  // No placeholder may be left over in the filled page.
  EXPECT_EQ(filled.find("${"), std::string::npos);
}

TEST_F(ConsoleTest, ChineseNamesMadeOnThisSystemAreListedAndFilled) {
  // Names made by hand here are in the file system's own encoding.
  Start();
  // Builds a path from UTF-8 text, which the library turns into the encoding of the file system,
  // whatever the encoding of the ordinary literals is.
  auto u8 = [](const char8_t* name) { return fs::path(name); };
  fs::create_directories(home() / "template" / "excel");
  WriteBytes(home() / "template" / "excel" / u8(u8"月报.xlsx"), "x");
  OfficeTemplateDialog templates(ctx(), "sales", &frame());
  // The name read from the disk has to come out as readable text in the combo.
  EXPECT_EQ(Items(templates.workbookCombo()), (std::vector<QString>{G("月报.xlsx"), G("无")}));

  const fs::path dir = home() / u8(u8"填注");
  fs::create_directories(dir / u8(u8"结果"));
  WriteBytes(dir / u8(u8"数据.txt"), "\r\ntotal               :             42,");
  WriteBytes(dir / u8(u8"月报.htm"), "<p>${total.1}</p>");
  // The same names once more, this time as text typed by a user, so the dialog has to find its own
  // way to the files.
  const QString typed = QString::fromStdString(home().string()) + G("/填注/");
  AutoFillDialog d(ctx(), &frame());
  d.sourceEdit()->setText(typed + G("数据.txt"));
  d.webEdit()->setText(typed + G("月报.htm"));
  d.saveFolderEdit()->setText(typed + G("结果"));
  d.okButton()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // A message at this point means that a file was not found or not filled; its text goes into the
  // test report.
  for (const auto& m : TakeMessages()) ADD_FAILURE() << m.text.toStdString();
  EXPECT_NE(ReadBytes(dir / u8(u8"结果") / u8(u8"月报.htm")).find("42"), std::string::npos);
}

TEST_F(ConsoleTest, AutoFillBrowseButtonsPutTheChosenPathsIntoTheirEdits) {
  Start();
  AutoFillDialog d(ctx(), &frame());
  QString lastFilter;
  // Stands in for the file dialog and keeps the filter it was given, so the test can tell which
  // kind of file a button asks for.
  d.SetFileChooser([&lastFilter](QWidget*, const QString& filter) -> std::optional<QString> {
    lastFilter = filter;
    return QStringLiteral("/some/where/file.htm");
  });
  d.SetFolderChooser([](QWidget*) -> std::optional<QString> { return QStringLiteral("/out"); });
  // Buttons are numbered in the order of the fields: 0 is the source, 4 the web page, 5 the save
  // folder.
  d.browseButton(4)->click();
  EXPECT_EQ(d.webEdit()->text(), QStringLiteral("/some/where/file.htm"));
  EXPECT_EQ(lastFilter, QStringLiteral("web files(.htm;html) (*.htm *html)"));
  d.browseButton(0)->click();
  EXPECT_EQ(lastFilter, QStringLiteral("Text files(.txt) (*.txt);;All files(.*) (*.*)"));
  // The last button asks the folder chooser, so the path must be "/out" and not the file name
  // given above.
  d.browseButton(5)->click();
  EXPECT_EQ(d.saveFolderEdit()->text(), QStringLiteral("/out"));
}

TEST_F(ConsoleTest, AutoFillSaveFolderComesFromTheFolderChooser) {
  Start();
  AutoFillDialog d(ctx(), &frame());
  QString title;
  // No folder chooser is set here, so the built-in one opens and is caught like any other dialog.
  OnDialog([&title](QDialog& chooser) {
    title = chooser.windowTitle();
    // Leaving the chooser must not put anything into the field.
    chooser.reject();
    return chooser.result();
  });
  d.browseButton(5)->click();
  EXPECT_EQ(title, G("查找文件夹"));
  EXPECT_TRUE(d.saveFolderEdit()->text().isEmpty());
}

}  // namespace
}  // namespace zeltest
