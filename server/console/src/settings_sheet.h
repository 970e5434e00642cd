// The settings sheet "参数设置" (CRunSet) with its pages "运行环境",
// "数据库连接串", "返回行模板", "网络设置" and "更改口令", and the console's
// settings command that applies the sheet on OK.
//
// Console thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>

#include "zel/catalogue/settings.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace zel::console {

class ConsoleContext;

// "运行环境": run channels, iteration levels and the four switches.
class CPage1 : public QWidget {
  Q_OBJECT
 public:
  CPage1(const Settings& s, QWidget* parent = nullptr);
  // Reads the page back into sheet.
  void Collect(SettingsSheet& sheet) const;

  QLineEdit* threadCount;
  QLineEdit* computeNum;
  QRadioButton *locked, *unlocked;
  QRadioButton *replaceYes, *replaceNo;
  QRadioButton *autoYes, *autoNo;
  QRadioButton *hint, *noHint;
};

// "数据库连接串": five pairs of data source name and user name.
class CPage2 : public QWidget {
  Q_OBJECT
 public:
  CPage2(const Settings& s, QWidget* parent = nullptr);
  void Collect(SettingsSheet& sheet) const;

  std::array<QLineEdit*, 5> names;
  std::array<QLineEdit*, 5> users;
};

// "更改口令": acts on its own button at once.
class CPage3 : public QWidget {
  Q_OBJECT
 public:
  CPage3(ConsoleContext& ctx, QWidget* parent = nullptr);

  QLineEdit* oldPassword;
  QLineEdit* newPassword;
  QLineEdit* again;
  QPushButton* change;

  // Enter (or Tab) in each field, and the button "更改".
  void OldEntered();
  void NewEntered();
  void AgainEntered();
  void Change();

 protected:
  // Tab in a field does what Enter does; a field it enabled takes the focus.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void DisableNew();
  ConsoleContext& ctx_;
};

// "返回行模板": row counts and row values of the five templates.
class CPage4 : public QWidget {
  Q_OBJECT
 public:
  CPage4(const Settings& s, QWidget* parent = nullptr);
  void Collect(SettingsSheet& sheet) const;

  std::array<QLineEdit*, 5> rowCounts;
  std::array<QLineEdit*, 5> values;
};

// "网络设置": written on OK, in effect from the next start.
class CPage5 : public QWidget {
  Q_OBJECT
 public:
  CPage5(const Settings& s, QWidget* parent = nullptr);
  void Collect(SettingsSheet& sheet) const;

  QRadioButton *start, *noStart;
  QLineEdit* port;
  QLineEdit* maxCon;
};

// The sheet. With the settings right it holds all five pages, else only
// "更改口令" (the other page pointers are then null).
class CRunSet : public QDialog {
  Q_OBJECT
 public:
  CRunSet(ConsoleContext& ctx, bool fullSheet, QWidget* parent = nullptr);

  QTabWidget* tabs() const { return tabs_; }
  CPage1* page1() const { return page1_; }
  CPage2* page2() const { return page2_; }
  CPage3* page3() const { return page3_; }
  CPage4* page4() const { return page4_; }
  CPage5* page5() const { return page5_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  bool fullSheet() const { return page1_ != nullptr; }

  // The values of the four setting pages (full sheet only).
  SettingsSheet Collect() const;
  // OK: refused, with the field's range, while a number is outside it.
  void accept() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  ConsoleContext& ctx_;
  SettingsSheet initial_;  // the values the sheet opened with
  QTabWidget* tabs_;
  CPage1* page1_ = nullptr;
  CPage2* page2_ = nullptr;
  CPage3* page3_ = nullptr;
  CPage4* page4_ = nullptr;
  CPage5* page5_ = nullptr;
  QPushButton* ok_;
  QPushButton* cancel_;
};

// The command "参数设置": the sheet, applied and saved when the full sheet
// is closed with OK.
void RunSettingsCommand(ConsoleContext& ctx, QWidget* parent);

}  // namespace zel::console
