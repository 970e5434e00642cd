// The console test fixture: see console_fixture.h.
#include "console_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTreeWidgetItem>

#include "dialogs.h"
#include "odbc_env.h"
#include "views.h"
#include "zel/catalogue/scramble.h"
#include "zel/textfile.h"

namespace zeltest {

namespace fs = std::filesystem;
using zel::console::CConsoleMessages;

// Makes the one QApplication of the process on the first call and returns it afterwards. argc and
// argv are static because QApplication keeps referring to them for its whole life.
QApplication& ConsoleApp() {
  static int argc = 1;
  static char name[] = "console_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // Offscreen, unless a test program is run on a display of its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this constructor, which reads it. Quitting on the
    // last closed window is turned off because each test closes its own frame while the
    // application serves the next one.
    auto* a = new QApplication(argc, argv);
    a->setQuitOnLastWindowClosed(false);
    return a;
  }();
  return *app;
}

// Handles waiting events for at most about 10 ms, then carries out pending deleteLater calls.
void Pump() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Outside a running event loop deleteLater waits for this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Pumps at least once, even when ms is 0.
void PumpFor(int ms) {
  QElapsedTimer t;
  t.start();
  do {
    Pump();
  } while (t.elapsed() < ms);
}

// The predicate is polled from the GUI thread. Pumping between polls lets events queued by other
// threads arrive, and the short sleep keeps the loop from taking a whole processor.
bool ConsoleTest::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  return zeltest::WaitFor(pred, timeout, [] {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
}

namespace {

std::string Crlf(const std::string& text) { return zel::ToCrLf(text); }

// Password and rights are scrambled with different factors, so the two fields cannot be swapped.
// Every name in groups ends with a comma, as in "sales,ab,cab,".
std::string UserLine(const std::string& name, const std::string& password,
                     const std::string& rights, const std::string& groups) {
  // The scrambled form of older versions is still accepted, and hashing
  // each test user would only slow the tests down.
  return name + ";" + zel::ScramblePassword(password, zel::kUserFactor) + ";" +
         zel::ScramblePassword(rights, zel::kRightsFactor) + ";" + groups + ";\n";
}

// The .sql and .exp names are derived from the group name and must match the files LayOutHome
// writes. count has to equal the number of item sections in that .sql file: sales has 3, s1 to s3.
std::string GroupSection(int n, const std::string& name, int count, const std::string& link) {
  return "[group" + std::to_string(n) + "]\ngroup_name=" + name +
         "\ngroup_sqlcount=" + std::to_string(count) + "\ngroup_logiclink=" + link +
         "\ngroup_sqlfilename=" + name + ".sql\ngroup_expfilename=" + name +
         ".exp\ngroup_workbookname=\ngroup_worksheetname=\ngroup_wordfilename=\n"
         "group_pptfilename=\ngroup_webfilename=\n";
}

// rows is the number of names in rowValues, each closed by a comma: 2 goes with "north,south,".
std::string ItemSection(int n, const std::string& name, const std::string& sql, int type = 0,
                        int rows = 0, const std::string& rowValues = "") {
  return "[sql" + std::to_string(n) + "]\nsql_name=" + name +
         "\nsql_odbc=ODBC;DSN=demo;UID=u;PWD=" + zel::ScramblePassword("pw", zel::kConnectFactor) +
         "\nsql_type=" + std::to_string(type) +
         "\nsql_index=0\nsql_rowscount=" + std::to_string(rows) + "\nsql_rowval=" + rowValues +
         "\nsql_descript=" + name + " 说明\nsql_valcount=1\nsql_context=" + sql + "\n";
}

}  // namespace

// Writes a complete home: settings, three groups and three users. extraGlobal lands at the end of
// the [global] section, so its lines must each end with "\n", or the [net] heading would run into
// the last one.
void LayOutHome(const fs::path& home, const std::string& extraGlobal) {
  fs::create_directories(home / "param");
  fs::create_directories(home / "group");
  fs::create_directories(home / "logs");
  fs::create_directories(home / "work");
  std::string ini =
      "[odbc]\nodbcname1=demo\nodbcuser1=u\nodbcname2=other\nodbcuser2=\n"
      "[global]\ngroupcount=3\nthreadcount=3\nlocked=0\nvarhint=1\npasswd=" +
      zel::ScramblePassword("zel", zel::kRootFactor) + "\n" + extraGlobal +
      "[net]\nstartnet=0\n"
      "[variable]\nvar=year@1@年份@~region@0@地区@~\n"
      "end global!\n\n" +
      GroupSection(0, "sales", 3, "s2;") + GroupSection(1, "ab", 1, "") +
      GroupSection(2, "cab", 0, "");
  WriteBytes(home / "param" / "zel.ini", Crlf(ini));
  WriteBytes(home / "group" / "sales.sql",
             Crlf(ItemSection(0, "s1", "select a,b from t;") +
                  ItemSection(1, "s2", "//统计~select area,sum(amount) from sales group by area;",
                              1, 2, "north,south,") +
                  ItemSection(2, "s3", "delete from scratch;")));
  WriteBytes(home / "group" / "sales.exp", Crlf("[exp]:s1.a+1\n"));
  WriteBytes(home / "group" / "ab.sql", Crlf(ItemSection(0, "a1", "select x from y;")));
  // ab has no expressions and cab has no items either, yet their files are written so that each
  // name in the settings has its file.
  WriteBytes(home / "group" / "ab.exp", "");
  WriteBytes(home / "group" / "cab.sql", "");
  WriteBytes(home / "group" / "cab.exp", "");
  // The users differ on purpose: clerk has most rights but only the group sales, viewer has no
  // rights and only cab, and editor has the most rights and all three groups.
  WriteBytes(home / "param" / "user.pwd",
             Crlf(UserLine("clerk", "pass1", "acdefgijklm", "sales,") +
                  UserLine("viewer", "pass2", "", "cab,") +
                  UserLine("editor", "pass3", "abcdefghijklm", "sales,ab,cab,")));
}

// Only the application is made here. The rest waits for Start(), so that a test or a derived
// fixture can first prepare files and data sources.
void ConsoleTest::SetUp() { ConsoleApp(); }

// Takes things down in the reverse order of their dependence, and copes with a test that never
// called Start(). The port is detached while the frame still exists; the context goes before the
// launcher, which was given the port, and the messages go last because the port refers to them.
void ConsoleTest::TearDown() {
  if (frame_) {
    frame_->hide();
    port_->Attach(nullptr, nullptr);
  }
  frame_.reset();
  // Runs deletions the frame left pending while the context is still there.
  Pump();
  ctx_.reset();
  launcher_.reset();
  messages_.reset();
  Pump();
}

// Builds the console and logs in as the given user. With layOut false the home stays as the test
// left it, and extraGlobal is then ignored.
void ConsoleTest::Start(const std::string& user, const std::string& password, bool layOut,
                        const std::string& extraGlobal) {
  if (layOut) LayOutHome(home(), extraGlobal);
  zeltest::IsolateServer(home(), home() / "odbc.ini");
  messages_ = std::make_unique<CConsoleMessages>();
  messages_->SetResponder([this](CConsoleMessages::Kind kind, const QString& text) {
    recorded_.push_back({kind, text, messages_->questionDefaultsToNo()});
    // Only questions use up the prepared answers, and once these run out the reply is yes. After
    // Answer({false}) the first question is refused and later ones are accepted.
    if (kind != CConsoleMessages::Kind::Question || answers_.empty()) return true;
    bool a = answers_.front();
    answers_.pop_front();
    return a;
  });
  // user and password are captured by value because the runner is kept after Start() has returned.
  messages_->SetDialogRunner([this, user, password](QDialog& d) {
    if (auto* login = qobject_cast<zel::console::CLoginDialog*>(&d)) {
      login->nameEdit()->setText(zel::console::FromGbk(user));
      login->passwordEdit()->setText(zel::console::FromGbk(password));
      login->Login();
      return d.result();
    }
    // A dialog nobody prepared for is cancelled, so a test does not hang on it.
    if (dialogs_.empty()) return static_cast<int>(QDialog::Rejected);
    // The handler leaves the queue before it runs, so a dialog opened from inside it gets the next
    // handler and not the same one again.
    auto fn = std::move(dialogs_.front());
    dialogs_.pop_front();
    return fn(d);
  });
  auto port = std::make_unique<zel::console::CConsolePort>(*messages_);
  // The raw pointer is taken before ownership moves to the launcher. It is needed for the context,
  // for Attach and for detaching in TearDown.
  port_ = port.get();
  launcher_ = std::make_unique<ServerLauncher>(home(), std::move(port));
  ctx_ = std::make_unique<zel::console::ConsoleContext>(server(), server().engine(), *port_,
                                                        *messages_);
  frame_ = std::make_unique<zel::console::CMainFrame>(*ctx_);
  messages_->SetOwner(frame_.get());
  port_->Attach(frame_.get(), ctx_.get());
  ASSERT_EQ(frame_->StartUp(false), zel::console::CMainFrame::kStarted);
  frame_->resize(1200, 800);
  Pump();
}

// Hands over the record and leaves it empty, so a later check sees only what came after this call.
std::vector<Recorded> ConsoleTest::TakeMessages() {
  std::vector<Recorded> r;
  r.swap(recorded_);
  return r;
}

std::vector<QString> ConsoleTest::Texts(CConsoleMessages::Kind kind) {
  std::vector<QString> out;
  for (const Recorded& r : recorded_)
    if (r.kind == kind) out.push_back(r.text);
  return out;
}

// Compares the whole text, not a part of it, and leaves the record unchanged.
bool ConsoleTest::Shown(const char* gbkText) {
  QString t = zel::console::G(gbkText);
  for (const Recorded& r : recorded_)
    if (r.kind != CConsoleMessages::Kind::Beep && r.text == t) return true;
  return false;
}

int ConsoleTest::Beeps() {
  int n = 0;
  for (const Recorded& r : recorded_)
    if (r.kind == CConsoleMessages::Kind::Beep) ++n;
  return n;
}

// Replaces answers left from an earlier call; it does not add to them.
void ConsoleTest::Answer(std::initializer_list<bool> answers) {
  answers_.assign(answers.begin(), answers.end());
}

// Pumps after selecting, so that reactions queued by the selection have run before the test looks.
void ConsoleTest::SelectGroup(const std::string& group) {
  QTreeWidgetItem* node = frame_->tree()->NodeOf(group);
  ASSERT_NE(node, nullptr) << group;
  frame_->tree()->setCurrentItem(node);
  Pump();
}

// googletest calls this for each suite that inherits it, while the static locals are set up once
// per process. env is declared after folder and so is destroyed before the folder it uses.
void ConsoleRunTest::SetUpTestSuite() {
  // One data source file for the process, made before its first ODBC call.
  static Sandbox folder;
  static OdbcEnv env(folder.path());
  static bool made = [] {
    std::string error;
    // The tables match the statements of LayOutHome. For s2, for example, the sums are north 10 +
    // 5 = 15 and south 20.
    bool ok = MakeSqliteDb(folder.path() / "demo.db",
                           "create table t(a text, b integer);"
                           "insert into t values('x', 1);"
                           "insert into t values('y', 2);"
                           "create table sales(area text, amount integer);"
                           "insert into sales values('north', 10);"
                           "insert into sales values('south', 20);"
                           "insert into sales values('north', 5);"
                           "create table scratch(z integer);"
                           "create table y(x integer);"
                           "insert into y values(2002);"
                           "insert into y values(2003);",
                           &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }();
  ASSERT_TRUE(made);
  // The name has to be demo, the DSN in every item's connect text.
  env.AddSqlite("demo", folder.path() / "demo.db");
}

bool ConsoleRunTest::WaitRunEnd() {
  return WaitFor(
      [this] {
        // The end of the run alone is not enough: the frame must also have enabled its start
        // command and tree again, or a test could act on a window still locked. Gives false after
        // 30 seconds.
        return !ctx().RunInProgress() &&
               frame().action(zel::console::Cmd::kStartRun)->isEnabled() &&
               frame().tree()->isEnabled();
      },
      std::chrono::seconds(30));
}

std::filesystem::path ConsoleRunTest::WorkDirectory() {
  // The path is copied out while the lock is held, so the caller's copy stays valid after it is
  // released.
  std::lock_guard<zel::OwnedMutex> lock(run().RunMutex);
  return run().state().WorkDirectory;
}

void ConsoleTest::SelectRow(int r) {
  frame_->itemList()->selectRow(r);
  Pump();
}

}  // namespace zeltest
