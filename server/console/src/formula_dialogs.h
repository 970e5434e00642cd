// The formula helpers outside a Run: the calculator "公式运算器", which
// applies a formula file to any data file and writes the results into a
// chosen folder on a worker thread, and the generator "自动生成公式", which
// writes a series of formulas into the formula editor.
//
// Console thread only, except the calculation itself (CalculateFormulas),
// which is safe on any thread.
#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace zel::console {

class CConsoleMessages;
class ConsoleContext;
class CSampleView;

// Generates formulas from a template by counting the characters or numbers
// at the positions up or down (all texts GBK). positions may be rewritten
// when a number gains or loses a digit. 0; -1 a position beyond the end of a
// formula; -2 positions not strictly increasing.
int GenerateFormulas(const std::string& templateFormula, std::string& positions, int count, bool up,
                     bool addTotal, std::string& text);

// One calculation: the files the calculator's "确定" accepted.
struct FormulaCalculation {
  std::filesystem::path sourceFile;
  std::filesystem::path formulaFile;
  std::filesystem::path saveFolder;
  int levels = 1;
  bool replaceByZero = false;
};

// The result files of a calculation, named after the formula file N:
// N"op.txt", N"opfmt.txt" and, when a formula failed, N"operr.txt".
std::filesystem::path CalculationOpFile(const FormulaCalculation& c);
std::filesystem::path CalculationOpFmtFile(const FormulaCalculation& c);
std::filesystem::path CalculationOperrFile(const FormulaCalculation& c);

// Applies the formulas to the data file as a Group's formula worker does and
// writes the op, operr and opfmt files. The formula engine's code (0, -1 no
// formula file, -2 a file could not be written).
int CalculateFormulas(const FormulaCalculation& c);

// "公式运算器".
class FormulaCalculatorDialog : public QDialog {
  Q_OBJECT
 public:
  // Chooses a folder (the "..." of the save folder); nothing when cancelled.
  using FolderChooser = std::function<std::optional<QString>(QWidget* parent)>;

  FormulaCalculatorDialog(ConsoleContext& ctx, QWidget* parent = nullptr);

  QLineEdit* sourceEdit() const { return source_; }
  QLineEdit* formulaEdit() const { return formula_; }
  QLineEdit* folderEdit() const { return folder_; }
  QLineEdit* levelsEdit() const { return levels_; }
  QPushButton* sourceButton() const { return sourceBrowse_; }
  QPushButton* formulaButton() const { return formulaBrowse_; }
  QPushButton* folderButton() const { return folderBrowse_; }
  QPushButton* levelsButton() const { return levelsBrowse_; }
  QRadioButton* zeroYes() const { return zeroYes_; }
  QRadioButton* zeroNo() const { return zeroNo_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void SetFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
  // What "确定" accepted.
  const FormulaCalculation& calculation() const { return calculation_; }

  void OnOk();

 private:
  void ChooseFile(QLineEdit* edit, const QStringList& filters);
  void ChooseFolder();

  ConsoleContext& ctx_;
  QLineEdit* source_;
  QLineEdit* formula_;
  QLineEdit* folder_;
  QLineEdit* levels_;
  QPushButton* sourceBrowse_;
  QPushButton* formulaBrowse_;
  QPushButton* folderBrowse_;
  QPushButton* levelsBrowse_;
  QRadioButton* zeroYes_;
  QRadioButton* zeroNo_;
  QPushButton* ok_;
  QPushButton* cancel_;
  FolderChooser chooser_;
  FormulaCalculation calculation_;
};

// "公式运算器" from the menu: the dialog, then on "确定" the calculation on a
// worker thread owned by owner (its destruction waits for the thread). A
// calculation that cannot write its files is reported when it ends.
void RunFormulaCalculatorCommand(ConsoleContext& ctx, QWidget* owner);

// "自动生成公式".
class FormulaGeneratorDialog : public QDialog {
  Q_OBJECT
 public:
  // editor: the formula editor; the generated text goes in at its caret
  // position as it stands when the dialog opens.
  FormulaGeneratorDialog(ConsoleContext& ctx, CSampleView* editor, QWidget* parent = nullptr);

  QLineEdit* templateEdit() const { return template_; }
  QLineEdit* positionsEdit() const { return positions_; }
  QLineEdit* countEdit() const { return count_; }
  QRadioButton* upRadio() const { return up_; }
  QRadioButton* downRadio() const { return down_; }
  QRadioButton* totalYes() const { return totalYes_; }
  QRadioButton* totalNo() const { return totalNo_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void OnOk();

 private:
  ConsoleContext& ctx_;
  CSampleView* editor_;
  int line_ = 0;
  int index_ = 0;
  QLineEdit* template_;
  QLineEdit* positions_;
  QLineEdit* count_;
  QRadioButton* up_;
  QRadioButton* down_;
  QRadioButton* totalYes_;
  QRadioButton* totalNo_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace zel::console
