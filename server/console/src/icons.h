// The console's own pictures, drawn with QPainter: the tool bar buttons
// (24 by 24), the group tree's four pictures (16 by 16), the tray's idle and
// busy icons, the program icon and the start-up bitmap.
//
// Console thread only (QPixmap needs the GUI thread).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace zel::console {

// What a tool bar picture shows.
enum class Glyph {
  kSave,
  kVariables,
  kRun,
  kBrowse,
  kSettings,
  kReset,
  kAddGroup,
  kExecGroup,
  kNoExecGroup,
  kDeleteGroup,
  kReplace,
  kAddItem,
  kChangeItem,
  kDeleteItem,
  kExecSql,
  kCloseItemEditor,
  kFormulaEditor,
  kGenerateFormula,
  kCalculator,
  kSaveFormula,
  kCloseFormulaEditor,
  kOfficeTemplate,
  kAutoFill,
  kRunLog,
  kResults,
  kAbout,
};

QIcon ToolIcon(Glyph g);
// 0 Group marked for execution, 1 not marked, 2 the root, 3 spare.
QPixmap TreePicture(int index);
// Icon 185 (idle) or 184 (busy).
QIcon TrayIcon(bool busy);
QIcon ProgramIcon();
// The start-up picture at its natural size.
QPixmap SplashBitmap();

}  // namespace zel::console
