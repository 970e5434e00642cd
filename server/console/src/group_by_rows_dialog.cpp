// The return-row settings of a group-by Item.
#include "report_list.h"
#include "group_by_rows_dialog.h"

#include "zel/admin/item_rules.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QVBoxLayout>

#include "context.h"
#include "messages.h"
#include "text.h"
#include "zel/catalogue/catalogue.h"
#include "zel/catalogue/settings.h"
#include "zel/gbk.h"

namespace zel::console {

namespace {
// Lets the user type one label value for each returned row of an Item. A count, whether typed,
// taken from a template or stored in the Item, goes to BuildRows, which makes the label and edit
// pairs; FillRows spreads a string of comma-ended values over them, and Store gathers the edits
// and hands them to SetReturnRows. While the count is locked, only "重置" opens it again. The Item
// is held by reference and written directly, so it must outlive the dialog.
constexpr int kPanelWidth = 420;
constexpr int kPanelHeight = 230;
}  // namespace

GroupByRowsDialog::GroupByRowsDialog(ConsoleContext& ctx, Item& item, const std::string& sql,
                                     QWidget* parent)
    : QDialog(parent), ctx_(ctx), item_(item), sql_(sql) {
  setWindowTitle(G("[Group by SQL] 设置 "));
  count_ = new QLineEdit(this);
  count_->setObjectName(QStringLiteral("1001"));
  // Keeps signs and letters out, but an empty field, 0 and numbers too large still pass, so
  // SetRows checks the range itself.
  count_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), count_));
  set_ = Button("设置", "1041", this);
  reset_ = Button("重置", "1010", this);
  reset_->setEnabled(false);
  fromTemplate_ = Button("从模板创建", "1042", this);
  templateMenu_ = new QMenu(QStringLiteral("templete"), this);
  for (int k = 1; k <= 5; ++k) {
    QAction* a = templateMenu_->addAction(G("模板") + QString::number(k));
    // k is captured by value, so each menu entry keeps its own template number after the loop has
    // moved on.
    connect(a, &QAction::triggered, this, [this, k] { ApplyTemplate(k); });
  }

  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("1037"));
  panel_->setFrameShape(QFrame::StyledPanel);
  panel_->setFixedSize(kPanelWidth, kPanelHeight);
  rowsHost_ = new QWidget(panel_);
  scroll_ = new QScrollBar(Qt::Vertical, this);
  scroll_->setObjectName(QStringLiteral("1036"));
  scroll_->setFixedHeight(kPanelHeight);
  scroll_->setRange(0, 0);
  // The scroll bar counts rows, not pixels; ScrollTo multiplies by the row pitch.
  scroll_->setSingleStep(1);
  scroll_->setPageStep(1);
  scroll_->setEnabled(false);
  // The hidden models give every row label and row edit its size.
  modelLabel_ = new QLabel(QStringLiteral("Lable column value of row[999]:"), this);
  modelLabel_->setObjectName(QStringLiteral("1038"));
  modelLabel_->setFixedSize(modelLabel_->sizeHint().width() + 4, 20);
  modelLabel_->hide();
  modelEdit_ = new QLineEdit(this);
  modelEdit_->setObjectName(QStringLiteral("1039"));
  // The width left in the panel after the label, a margin of kRowLeft at the left, between label
  // and edit and at the right, and 4 spare pixels.
  modelEdit_->setFixedSize(kPanelWidth - modelLabel_->width() - 3 * kRowLeft - 4, 20);
  modelEdit_->hide();
  ok_ = Button("确定", "1", this, AutoDefault::kInDialog);
  cancel_ = Button("取消", "2", this, AutoDefault::kInDialog);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(G("返回行数:"), this));
  top->addWidget(count_);
  top->addWidget(set_);
  top->addWidget(reset_);
  top->addWidget(fromTemplate_);
  auto* middle = new QHBoxLayout;
  middle->addWidget(panel_);
  middle->addWidget(scroll_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addLayout(middle);
  v->addLayout(buttons);

  connect(set_, &QPushButton::clicked, this, &GroupByRowsDialog::SetRows);
  connect(reset_, &QPushButton::clicked, this, &GroupByRowsDialog::ResetCount);
  connect(fromTemplate_, &QPushButton::clicked, this, [this] {
    templateMenu_->popup(fromTemplate_->mapToGlobal(fromTemplate_->rect().topRight()));
  });
  connect(scroll_, &QScrollBar::valueChanged, this, &GroupByRowsDialog::ScrollTo);
  connect(ok_, &QPushButton::clicked, this, &GroupByRowsDialog::Store);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // First display: the Item's rows as stored, or a count of 1 and no rows.
  if (item_.rowsCount > 0 && item_.rowsCount <= kMaxRows) {
    previousCount_ = item_.rowsCount;
    count_->setText(QString::number(item_.rowsCount));
    LockCount();
    BuildRows(item_.rowsCount);
    FillRows(item_.rowValues);
  } else {
    count_->setText(QStringLiteral("1"));
  }
}

int GroupByRowsDialog::LabelColumnIndex(const std::string& sql) {
  // The zel:: is needed: without it the name would find this member again and the call would never
  // end.
  return zel::LabelColumnIndex(sql);
}

// BuildRows places the rows and ScrollTo moves them by this same distance, so a scroll step always
// lands on a row boundary.
int GroupByRowsDialog::Pitch() const { return modelLabel_->height() + kRowGap; }

void GroupByRowsDialog::LockCount() {
  set_->setEnabled(false);
  fromTemplate_->setEnabled(false);
  count_->setEnabled(false);
  reset_->setEnabled(true);
}

// An empty or overflowing number fails toInt and is refused like one out of range, and the field
// returns to the last count built. The question is asked only when rows exist, because building
// new ones discards the values typed in them.
void GroupByRowsDialog::SetRows() {
  bool ok = false;
  int count = count_->text().toInt(&ok);
  if (!ok || count < 1 || count > kMaxRows) {
    ctx_.messages().Message(G("返回行必须大于0,小于1000!"));
    count_->setText(QString::number(previousCount_));
    return;
  }
  LockCount();
  if (!rows_.empty() && !ctx_.messages().Ask(G("确定吗?"), true)) {
    count_->setText(QString::number(previousCount_));
    return;
  }
  BuildRows(count);
  previousCount_ = count;
}

void GroupByRowsDialog::ResetCount() {
  set_->setEnabled(true);
  fromTemplate_->setEnabled(true);
  count_->setEnabled(true);
  reset_->setEnabled(false);
}

// Templates are numbered from 1 in the menu and from 0 in the settings. The count is checked
// before anything changes, so a template without usable rows leaves the present rows alone.
// FillRows comes last because it writes into the edits that BuildRows has just made.
void GroupByRowsDialog::ApplyTemplate(int k) {
  if (k < 1 || k > 5) return;
  if (!ctx_.messages().Ask(G("确定吗?"), true)) return;
  const ReturnRowTemplate& t = ctx_.settings().templates[k - 1];
  if (t.rowCount < 1 || t.rowCount > kMaxRows) {
    ctx_.messages().Message(G("返回行必须大于0,小于1000!"));
    return;
  }
  count_->setText(QString::number(t.rowCount));
  LockCount();
  BuildRows(t.rowCount);
  previousCount_ = t.rowCount;
  FillRows(t.values);
}

void GroupByRowsDialog::BuildRows(int count) {
  for (Row& r : rows_) {
    // Deleting a widget also takes it out of rowsHost_; rows_ is cleared right after so that no
    // pointer to a deleted widget remains.
    delete r.label;
    delete r.edit;
  }
  rows_.clear();
  panel_->hide();
  const QSize labelSize = modelLabel_->size();
  const QSize editSize = modelEdit_->size();
  const int pitch = Pitch();
  // The host is as tall as all rows together and may exceed the panel, which clips it; scrolling
  // moves the host behind that opening.
  rowsHost_->setGeometry(0, 0, kPanelWidth, kRowGap + count * pitch);
  char text[64];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(text, sizeof text, "Lable column value of row[%03d]:", i);
    auto* label = new QLabel(QString::fromLatin1(text), rowsHost_);
    label->setObjectName(QString::number(998 + i));
    auto* edit = new QLineEdit(rowsHost_);
    edit->setObjectName(QString::number(1999 + i));
    int y = kRowGap + (i - 1) * pitch;
    label->setGeometry(kRowLeft, y, labelSize.width(), labelSize.height());
    edit->setGeometry(kRowLeft + labelSize.width() + kRowLeft, y, editSize.width(),
                      editSize.height());
    // Qt does not show a child that is added to a parent already on display, so each new widget is
    // shown explicitly.
    label->show();
    edit->show();
    rows_.push_back({label, edit});
  }
  panel_->show();
  // The rows whose bottom lies below the panel are reached by scrolling.
  const int fit = kPanelHeight < kRowGap + labelSize.height()
                      ? 0
                      : (kPanelHeight - kRowGap - labelSize.height()) / pitch + 1;
  const int hidden = count > fit ? count - fit : 0;
  scroll_->setValue(0);
  scroll_->setRange(0, hidden);
  scroll_->setEnabled(hidden > 0);
  // setValue(0) sends no signal when the bar already stands at 0, so the host is moved to the top
  // directly.
  ScrollTo(0);
}

// Successive values, each ended by ","; rows beyond the last "," stay empty.
// Only the taken value is removed: removing every copy of "value," would eat
// the end of a later value ("1,11," would lose "11").
void GroupByRowsDialog::FillRows(std::string values) {
  for (Row& r : rows_) {
    std::size_t comma = GbkFind(values, ',');
    if (comma == std::string::npos) {
      r.edit->clear();
      continue;
    }
    r.edit->setText(FromGbk(values.substr(0, comma)));
    values.erase(0, comma + 1);
  }
}

void GroupByRowsDialog::ScrollTo(int position) { rowsHost_->move(0, -position * Pitch()); }

// SetReturnRows answers with an empty text when it took the values, otherwise with the reason,
// which is shown while the dialog stays open for correction.
void GroupByRowsDialog::Store() {
  if (rows_.empty()) {
    ctx_.messages().Message(G("非法数据!"));
    return;
  }
  std::vector<std::string> values;
  for (const Row& r : rows_) values.push_back(ToGbk(r.edit->text()));
  const std::string refusal = SetReturnRows(item_, values);
  if (!refusal.empty()) {
    ctx_.messages().Message(G(refusal.c_str()));
    return;
  }
  accept();
}

// accept() and reject() both end here, so the label column index is derived from the SQL text on
// cancel as well, while the row values change only through Store.
void GroupByRowsDialog::done(int result) {
  item_.index = LabelColumnIndex(sql_);
  QDialog::done(result);
}

// Enter moves on to the next field, so a list of values can be typed row after row without closing
// the dialog. Only with the focus on "确定" or "取消" does Enter reach QDialog and press the button.
void GroupByRowsDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    QWidget* f = focusWidget();
    if (f != ok_ && f != cancel_) {
      focusNextChild();
      return;
    }
  }
  QDialog::keyPressEvent(e);
}

}  // namespace zel::console
