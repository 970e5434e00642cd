// zelclientdlg's window in-process, its buttons pressed as a user would:
// every export before a connection, a connection that fails, the file
// functions on a hand-made result file, and a real server.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include <vector>

#include "client_dlg.h"
#include "demo_fields.h"
#include "gbk_text.h"
#include "headless_zel.h"
#include "qt_app.h"
#include "test_support.h"
#include "zelclient.h"

namespace {

using zel::demo::FromGbk;

// The window with its message boxes recorded instead of shown.
class RecordingDlg : public zel::demo::CZelClientDlg {
 public:
  std::vector<QString> shown;

  // Sets the field's text, presses the button and returns what it showed.
  std::vector<QString> Press(int button,
                             std::initializer_list<std::pair<int, QString>> fields = {}) {
    for (const auto& [id, text] : fields) Field(id)->setText(text);
    shown.clear();
    Button(button)->click();
    return shown;
  }

 protected:
  void ShowMessage(const QString& text) override { shown.push_back(text); }
};

using Shown = std::vector<QString>;

class DemoDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::App();
    dlg_ = std::make_unique<RecordingDlg>();
  }
  void TearDown() override {
    dlg_.reset();
    zel_closeserver();
  }
  std::unique_ptr<RecordingDlg> dlg_;
};

TEST_F(DemoDlgTest, EveryExportBeforeConnectingShowsNotConnectedOrAnEmptyText) {
  const QString notConnected = FromGbk("没有连接服务器!");
  struct Case {
    int button;
    Shown expected;
  };
  const std::vector<Case> cases = {
      {1005, {QString()}},    {1007, {QString()}}, {1013, {notConnected}}, {1017, {notConnected}},
      {1018, {QString()}},    {1019, {QString()}}, {1030, {notConnected}}, {1033, {QString()}},
      {1037, {notConnected}}, {1038, {QString()}}, {1040, {notConnected}},
  };
  for (const Case& c : cases) EXPECT_EQ(dlg_->Press(c.button), c.expected) << c.button;
}

TEST_F(DemoDlgTest, ConnectShowsTheLibrarysTextsAndRefusesAPortThatIsNoNumber) {
  const int port = zeltest::FreePort();  // nothing listens there
  EXPECT_EQ(dlg_->Press(1004, {{1000, "127.0.0.1"}, {1001, QString::number(port)}}),
            Shown{FromGbk("连接失败!")});
  EXPECT_EQ(dlg_->Press(1004, {{1000, "not an address"}}), Shown{FromGbk("连接失败!")});
  EXPECT_EQ(dlg_->Press(1004, {{1000, "127.0.0.1"}, {1002, QString(16, 'u')}}),
            Shown{FromGbk("用户名或口令错!")});
  EXPECT_EQ(dlg_->Press(1004, {{1001, "76x"}}), Shown{FromGbk(zel::demo::kNotAnInteger)});
}

TEST_F(DemoDlgTest, FileButtonsReadGbkNamesAndValues) {
  zeltest::Sandbox box;
  // A data record: title padded to 20 bytes, ":", values right-aligned in
  // 15, each followed by ","; a formula line: label, "=", value.
  auto record = [](std::string title, const std::string& a, const std::string& b) {
    title.resize(20, ' ');
    return "\r\n" + title + ":" + std::string(15 - a.size(), ' ') + a + "," +
           std::string(15 - b.size(), ' ') + b + ",";
  };
  zeltest::WriteBytes(box.path() / u8"电信网间结算datafmt.txt",
                      record("总额(1)", "12", "甲") + record("总额(2)", "34", "乙"));
  zeltest::WriteBytes(box.path() / u8"电信网间结算opfmt.txt",
                      "全年                =        1234.5\r\n");
  const QString folder = QString::fromLocal8Bit(box.path().c_str()) + "/";

  EXPECT_EQ(dlg_->Press(1018, {{1020, folder + FromGbk("电信网间结算datafmt.txt")},
                               {1021, FromGbk("总额")},
                               {1022, "2"},
                               {1023, "2"}}),
            Shown{FromGbk("乙")});
  EXPECT_EQ(dlg_->Press(
                1019, {{1024, folder + FromGbk("电信网间结算opfmt.txt")}, {1025, FromGbk("全年")}}),
            Shown{"1234.5"});
  EXPECT_EQ(dlg_->Press(1018, {{1022, "row"}}), Shown{FromGbk(zel::demo::kNotAnInteger)});
}

TEST_F(DemoDlgTest, ConnectAndGroupListAgainstARealServer) {
  zeltest::HeadlessZel server;
  const std::string skip = server.Start();
  if (!skip.empty()) GTEST_SKIP() << skip;

  const std::initializer_list<std::pair<int, QString>> login = {
      {1000, "127.0.0.1"}, {1001, QString::number(server.port())}, {1002, "demo"}, {1003, "demo"}};
  EXPECT_EQ(dlg_->Press(1004, login), Shown{FromGbk("连接成功!")});
  EXPECT_EQ(dlg_->Press(1004), Shown{FromGbk("已经连接服务器!")});
  EXPECT_EQ(dlg_->Press(1005), Shown{FromGbk("销售,地区,月度")});
  const Shown vars = dlg_->Press(1007, {{1006, FromGbk("销售")}});
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_TRUE(vars[0].startsWith("year,")) << vars[0].toStdString();
  // The sample's texts name groups the sample home does not have.
  EXPECT_EQ(dlg_->Press(1013, {{1011, QString::fromLocal8Bit(server.home().c_str())}}),
            Shown{FromGbk("非法组或没有需要执行的组!")});
}

}  // namespace
