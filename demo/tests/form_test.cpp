// zelclientform in-process: the library bound by name from the built tree,
// the messages for a missing library or export, every button before a
// connection, a connection that fails, and a real server. This program does
// not link the client library; everything goes through dlopen/dlsym.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>
#include <vector>

#include "client_form.h"
#include "client_library.h"
#include "gbk_text.h"
#include "headless_zel.h"
#include "qt_app.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using zel::demo::FromGbk;
using zel::demo::ZelClientLibrary;
using Shown = std::vector<QString>;

// Drives the form in-process through its widgets' object names and compares the texts it would
// have put in message boxes. RecordingForm collects those texts in shown, and Press fills fields,
// clicks a button and returns what that click produced. The fixture loads the library, builds the
// form on its bound functions and, after each test, destroys the form before closing the
// connection. The library tests at the start need no window and check the binding itself.
class RecordingForm : public zel::demo::CZelClientForm {
 public:
  using CZelClientForm::CZelClientForm;
  std::vector<QString> shown;

  std::vector<QString> Press(const char* button,
                             std::initializer_list<std::pair<const char*, QString>> fields = {}) {
    // Each name must be the object name of a QLineEdit in the form, since the lookup result is
    // used directly. Texts stay in the fields, so a later Press without fields uses them again.
    for (const auto& [name, text] : fields) findChild<QLineEdit*>(name)->setText(text);
    // Cleared after the fields are set, so only messages raised by the click itself are returned.
    shown.clear();
    findChild<QPushButton*>(button)->click();
    return shown;
  }

 protected:
  void ShowMessage(const QString& text) override { shown.push_back(text); }
};

TEST(DemoFormLibraryTest, BindsEveryExportByNameFromTheBuiltLibrary) {
  const std::vector<const char*> names = ZelClientLibrary::ExportNames();
  const std::vector<std::string> expected = {
      "zel_connectserver",        "zel_closeserver",   "zel_getusergroups",
      "zel_getgroupvars",         "zel_execgroups",    "zel_changeuserpwd",
      "zel_getitemtext",          "zel_getopresult",   "zel_bespeaktask",
      "zel_getuserfinishedtasks", "zel_gettaskresult", "zel_getuserwaittasks",
      "zel_deleteusertask",       "zel_freestring"};
  // Vector equality also fixes the order of the names, not just which ones are present.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected);

  ZelClientLibrary library;
  ASSERT_TRUE(library.Load()) << library.error().toStdString();
  const char* build = std::getenv("ZEL_BUILD_DIR");
  // Must stop the test here, because building a path from a null pointer is undefined.
  ASSERT_TRUE(build);
  // Compares the files themselves, not their spelling, so a path through ".." or a symbolic link
  // still matches.
  EXPECT_TRUE(fs::equivalent(library.path(), fs::path(build) / "lib" / "libZelClientdll.so"))
      << library.path();
  const auto& a = library.api();
  // Listed in the same order as expected, so that expected[i] names the export whose pointer is
  // null. The casts give the differing function pointer types one common type.
  const std::vector<const void*> bound = {reinterpret_cast<const void*>(a.connectserver),
                                          reinterpret_cast<const void*>(a.closeserver),
                                          reinterpret_cast<const void*>(a.getusergroups),
                                          reinterpret_cast<const void*>(a.getgroupvars),
                                          reinterpret_cast<const void*>(a.execgroups),
                                          reinterpret_cast<const void*>(a.changeuserpwd),
                                          reinterpret_cast<const void*>(a.getitemtext),
                                          reinterpret_cast<const void*>(a.getopresult),
                                          reinterpret_cast<const void*>(a.bespeaktask),
                                          reinterpret_cast<const void*>(a.getuserfinishedtasks),
                                          reinterpret_cast<const void*>(a.gettaskresult),
                                          reinterpret_cast<const void*>(a.getuserwaittasks),
                                          reinterpret_cast<const void*>(a.deleteusertask),
                                          reinterpret_cast<const void*>(a.freestring)};
  for (std::size_t i = 0; i < bound.size(); ++i) EXPECT_NE(bound[i], nullptr) << expected[i];
  // A bound function works: a text result, released through the library.
  char* text = a.getitemtext("no such file", "d2", 1, 1);
  // An unreadable file is expected to give an allocated empty text, not null; the assertion ends
  // the test before a null text is compared or released.
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  a.freestring(text);
}

TEST(DemoFormLibraryTest, MissingLibraryOrExportIsNamedInTheMessage) {
  zeltest::App();
  zeltest::Sandbox empty;
  ZelClientLibrary library;
  // The sandbox folder is new and holds no such file, so the only candidate cannot load.
  EXPECT_FALSE(library.Load({empty.path() / ZelClientLibrary::kFileName}));
  EXPECT_TRUE(library.error().contains("libZelClientdll.so")) << library.error().toStdString();
  EXPECT_TRUE(library.error().contains(QString::fromLocal8Bit(empty.path().c_str())))
      << library.error().toStdString();

  // A library that loads but is not the client library.
  EXPECT_FALSE(library.Load({"libc.so.6"}));
  // A name without a slash is found through the loader's own search path, so this load succeeds
  // and the binding fails instead, at zel_connectserver, the first name in ExportNames.
  EXPECT_TRUE(library.error().contains("zel_connectserver")) << library.error().toStdString();
  EXPECT_EQ(library.api().connectserver, nullptr);
}

class DemoFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::App();
    // A failed assertion here skips the test body, but TearDown still runs, with form_ null and
    // possibly no function bound.
    ASSERT_TRUE(library_.Load()) << library_.error().toStdString();
    form_ = std::make_unique<RecordingForm>(library_.api());
  }
  void TearDown() override {
    // The form goes first, while the functions it was given are still loaded.
    form_.reset();
    // The connection is held by the library, not the form, so it is closed here to let the next
    // test start unconnected. The pointer is null when SetUp could not load the library.
    if (library_.api().closeserver) library_.api().closeserver();
  }
  // Declared before form_ so that it is destroyed after it: members go in reverse order, and the
  // bound functions are valid only while this object lives.
  ZelClientLibrary library_;
  std::unique_ptr<RecordingForm> form_;
};

TEST_F(DemoFormTest, EveryExportBeforeConnectingShowsItsNumberOrAnEmptyText) {
  struct Case {
    const char* button;
    Shown expected;
  };
  // Functions with a text result show one empty message, those with a number show -1. The buttons
  // are pressed with whatever the form's fields hold at the start.
  const std::vector<Case> cases = {
      {"userGroups", {QString()}},
      {"groupVars", {QString()}},
      {"exec", {"-1"}},
      {"change", {"-1"}},
      {"itemText", {QString()}},
      {"opResult", {QString()}},
      {"bespeak", {"-1"}},
      {"finishedTasks", {QString()}},
      {"taskResult", {"-1"}},
      {"waitTasks", {QString()}},
      {"delete", {"-1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(form_->Press(c.button), c.expected) << c.button;
}

TEST_F(DemoFormTest, ConnectToAPortWhereNothingListensShowsTheFailureText) {
  const int port = zeltest::FreePort();
  EXPECT_EQ(form_->Press("connect", {{"serverIp", "127.0.0.1"}, {"port", QString::number(port)}}),
            Shown{FromGbk("连接失败!")});
}

TEST_F(DemoFormTest, ConnectAndGroupListAgainstARealServer) {
  zeltest::HeadlessZel server;
  const std::string skip = server.Start();
  // A non-empty text is the reason the server could not be started, and the test is then skipped,
  // not failed.
  if (!skip.empty()) GTEST_SKIP() << skip;

  EXPECT_EQ(form_->Press("connect", {{"serverIp", "127.0.0.1"},
                                     {"port", QString::number(server.port())},
                                     {"user", "demo"},
                                     {"password", "demo"}}),
            Shown{FromGbk("连接服务器成功!")});
  // Shown{} means no message at all, unlike {QString()}, which is one message with an empty text.
  EXPECT_EQ(form_->Press("connect"), Shown{}) << "already connected shows nothing";
  EXPECT_EQ(form_->Press("userGroups"), Shown{FromGbk("销售,地区,月度")});
  // "只返回Office文件" asks for file type 1; the sample's group names are
  // refused before any file is fetched.
  form_->findChild<QRadioButton*>("officeFiles")->setChecked(true);
  // Relies on the login above: without a connection this button shows -1, so -2 tells the refusal
  // of the groups apart from a missing connection.
  EXPECT_EQ(form_->Press("exec", {{"execFolder", QString::fromLocal8Bit(server.home().c_str())}}),
            Shown{"-2"});
}

}  // namespace
