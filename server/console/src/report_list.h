// Small widget makers shared by the console's dialogs: the read-only report
// lists (whole rows selected, one at a time) and buttons that Enter does not
// press. GUI thread only.
#pragma once

#include <QList>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTableWidget>

namespace zel::console {

// A report list with these column headings and widths. id, when given, is its
// object name (the control id); stretchLast widens the last column to the
// list's edge.
QTableWidget* ReportList(const QStringList& headings, const QList<int>& widths, QWidget* parent,
                         const QString& id = {}, bool stretchLast = false);
// Appends a row of texts.
void AddRow(QTableWidget* t, const QStringList& cells);
// Whether a button is auto-default (takes Return while it has the focus and
// keeps room for the default frame): never, or as Qt decides, which is yes
// inside a dialog.
enum class AutoDefault { kOff, kInDialog };
// A button with a GBK text and a control id as its object name (empty: none).
QPushButton* Button(const char* gbk, const char* id, QWidget* parent,
                    AutoDefault autoDefault = AutoDefault::kOff);

}  // namespace zel::console
