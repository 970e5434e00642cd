// The task data source and the task store against the real SQLite3 driver:
// the home's own connect text with no data source entry, the table made for a missing
// database, bookings and their duplicate check, the lists, the result
// location, deletes, the console access, and every failure code.
#include <gtest/gtest.h>

#include "odbc_env.h"
#include "task_rig.h"
#include "zel/profile.h"

using namespace taskstest;
namespace fs = std::filesystem;

namespace {

// Each test gets a new fixture, and so its own home, database and clock. The task threads are
// never started here, so a booking stays as it is until the test moves it on with the store's Mark
// calls.
class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : server(box.path() / "home", Options()) {}
  ServerOptions Options() {
    ServerOptions o;
    o.clock = &clock;
    return o;
  }
  zel::TaskStore& store() { return server.store(); }
  // The row of the task, read through the console access.
  zel::Task Row(long long id, const std::string& user = "u") { return server.Row(user, id); }
  // A booking of u with fixed values and the given time.
  long long Book(const std::string& groups, const std::string& values, const std::string& time,
                 const std::string& user = "u", const std::string& description = "d") {
    // The defaults give user "u" and description "d"; most tests vary only the time, which is
    // enough to make a booking distinct.
    return store().BespeakTask(groups, values, time, user, description);
  }

  // The order of these members matters. The server is built from the folder and from a pointer to
  // the clock, so both must be declared before it; they are then also destroyed after it.
  zeltest::Sandbox box;
  FakeClock clock{"20300101080000"};
  TaskServer server;
};

// Returns the text from the section's header up to the line break before the next "[", or to the
// end of the file for the last section. In "[a]\nx=1\n[b]\n" section a gives "[a]\nx=1". A missing
// section, like a missing file, gives an empty string.
std::string IniSection(const fs::path& ini, const std::string& section) {
  std::string text = zeltest::ReadBytes(ini);
  std::size_t at = text.find("[" + section + "]");
  if (at == std::string::npos) return std::string();
  std::size_t end = text.find("\n[", at + 1);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(StoreTest, SetUpMakesTheMissingDatabaseAndWritesNoDataSource) {
  const zel::Home& home = server.home();
  // The home's database is reached by its own connect text: the user's
  // data source file gets no entry that another home's server could repoint.
  const std::string connect = zel::TaskConnectText(zel::ReadTaskDataSourceOptions(home));
  EXPECT_EQ(connect,
            "DRIVER={SQLite3};Database=" + home.Param("tasks.lst").string() + ";Timeout=10000");
  // An empty result means the header itself is absent, since a section that exists returns at
  // least its own name.
  EXPECT_EQ(IniSection(TheWorld().odbcIni, "zel_tasks"), "");
  // The database came from the schema: an empty table with every column.
  ASSERT_GT(fs::file_size(home.Param("tasks.lst")), 0u);
  std::vector<zel::Task> rows;
  EXPECT_EQ(store().ListUserTasks("u", rows), 0);
  EXPECT_TRUE(rows.empty());
  // The table is read over a connection of the test's own, opened with the connect text checked
  // above, which also shows that this text works without any registered entry.
  zel::Connection c(connect);
  zel::ResultSet rs(c, "select * from tasks");
  std::vector<std::string> names;
  for (int i = 0; i < rs.ColumnCount(); ++i) names.push_back(rs.ColumnName(i));
  EXPECT_EQ(names,
            (std::vector<std::string>{"ID", "user", "groups", "varval", "bespeaktime", "exectime",
                                      "taskdescription", "execfd", "getfd", "path", "log"}));
  rs.Close();
  c.Close();
}

// In an ODBC connect text a semicolon ends an attribute and braces quote a value, so these
// characters in a path would change how the text is split.
TEST_F(StoreTest, APathThatCannotStandInAConnectTextIsRefused) {
  for (const char* name : {"a;b", "a{b", "a}b"}) {
    SCOPED_TRACE(name);
    zeltest::Sandbox other;
    zel::Home home(other.path() / name);
    // The folder is made first, so the refusal comes from the characters in the path and not from
    // a missing directory.
    fs::create_directories(home.Param(""));
    std::string error;
    EXPECT_EQ(zel::TaskConnectText(zel::ReadTaskDataSourceOptions(home)), "");
    EXPECT_EQ(zel::SetupTaskDataSource(home, {}, &error), -1);
    EXPECT_NE(error.find(home.Param("tasks.lst").string()), std::string::npos) << error;
    // The refusal comes before anything is written: no database file is left behind.
    EXPECT_FALSE(fs::exists(home.Param("tasks.lst")));
  }
}

TEST_F(StoreTest, SetUpKeepsAnExistingDatabaseAndFillsAnEmptyFile) {
  long long id = Book("plain;", "", "20300101090000");
  ASSERT_GT(id, 0);
  // Registered anew, as at every start: the row is still there.
  ASSERT_EQ(zel::SetupTaskDataSource(server.home()), 0);
  EXPECT_EQ(Row(id).groups, "plain;");

  // An empty file (as a hand-made home may carry) gets the table.
  zeltest::Sandbox other;
  zel::Home home(other.path());
  zeltest::WriteBytes(home.Param("tasks.lst"), "");
  ASSERT_EQ(zel::SetupTaskDataSource(home), 0);
  // This store has the default options, without the fixture's clock, and works on the second
  // home's database. The booking succeeds only if the set-up really put the table into the empty
  // file.
  zel::TaskStore second(home);
  EXPECT_GT(second.BespeakTask("plain;", "", "20300101090000", "u", "d"), 0);
  ASSERT_EQ(zel::SetupTaskDataSource(server.home()), 0);
}

// SQLite creates a missing database file but not the folders above it, so the set-up fails here
// with -1 and a message that names the file.
TEST_F(StoreTest, SetUpFailsWhenTheDatabaseCannotBeMade) {
  zeltest::Sandbox other;
  zel::Home home(other.path() / "no" / "such" / "home");
  std::string error;
  EXPECT_EQ(zel::SetupTaskDataSource(home, {}, &error), -1);
  EXPECT_NE(error.find("tasks.lst"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(home.Param("tasks.lst")));
  ASSERT_EQ(zel::SetupTaskDataSource(server.home()), 0);
}

// The home made by WriteHome has no taskdriver line, so the last check shows the default,
// "SQLite3".
TEST_F(StoreTest, TheDriverComesFromTheSettings) {
  zeltest::Sandbox other;
  zel::Home home(other.path());
  zeltest::WriteBytes(home.SettingsFile(), "[global]\r\ntaskdriver=SQLite\r\nend global!\r\n\r\n");
  EXPECT_EQ(zel::ReadTaskDataSourceOptions(home).driver, "SQLite");
  EXPECT_EQ(zel::ReadTaskDataSourceOptions(server.home()).driver, "SQLite3");
}

TEST_F(StoreTest, BookingReturnsTheNumberAndStoresTheRow) {
  // The clock moves on one second after the store was made, so the bespeaktime checked below must
  // have been read at the booking and not at construction.
  clock.Set("20300101080001");
  long long a = Book("sales;", "year'2002;region'north;", "20300101090000", "u", "first");
  long long b = Book("plain;", "", "20300101090000", "u", "second");
  ASSERT_GT(a, 0);
  // Both bookings have the same user and time but different groups, so the second is no duplicate
  // and gets the next number.
  EXPECT_EQ(b, a + 1);
  zel::Task t = Row(a);
  EXPECT_EQ(t.user, "u");
  EXPECT_EQ(t.groups, "sales;");
  EXPECT_EQ(t.varval, "year~2002;region~north;");  // apostrophes stored as tildes
  EXPECT_EQ(t.bespeaktime, "20300101080001");
  EXPECT_EQ(t.exectime, "20300101090000");
  EXPECT_EQ(t.taskdescription, "first");
  EXPECT_EQ(t.execfd, 0);
  EXPECT_EQ(t.getfd, 0);
  EXPECT_EQ(t.path, "");
  EXPECT_EQ(t.log, "");
}

// The key of a booking is its groups, values, time and user. The description is no part of it, and
// the values are compared in their stored form with tildes. The four accepted bookings each change
// one part of the key and keep the rest.
TEST_F(StoreTest, AnEqualBookingIsRefusedInEveryState) {
  const std::string values = "year'2002;region'north;";
  long long id = Book("sales;", values, "20300101090000", "u", "one");
  ASSERT_GT(id, 0);
  // A different description is still the same booking.
  EXPECT_EQ(Book("sales;", values, "20300101090000", "u", "other"), -3);
  // Values that differ only where the stored form has tildes are the same.
  EXPECT_EQ(Book("sales;", "year~2002;region~north;", "20300101090000"), -3);
  // Any other key field makes a new booking.
  EXPECT_GT(Book("sales;", values, "20300101090001"), 0);
  EXPECT_GT(Book("sales;", values, "20300101090000", "v"), 0);
  EXPECT_GT(Book("sales;plain;", values, "20300101090000"), 0);
  EXPECT_GT(Book("sales;", "year'2003;region'north;", "20300101090000"), 0);

  // After it ran and its result was fetched, too.
  zel::Connection c;
  // The Mark calls work on a connection the caller opens, so the test can put a task into a later
  // state without running it.
  ASSERT_EQ(store().OpenTaskDatabase(c), 0);
  ASSERT_EQ(store().MarkTaskDone(c, id, "20300101090000\\1"), 0);
  std::string path, files;
  // No folder with this name was made under work/, and the fetch still succeeds: the location
  // comes from the row.
  ASSERT_EQ(store().GetTaskResult("u", std::to_string(id), path, files), 0);
  EXPECT_EQ(Row(id).getfd, 1);
  EXPECT_EQ(Book("sales;", values, "20300101090000", "u", "again"), -3);
}

TEST_F(StoreTest, ValuesAreBoundNotSpliced) {
  // Texts that would end a quoted SQL literal are stored byte for byte.
  const std::string groups = "x'); DELETE FROM tasks; --;";
  const std::string user = "o\"b";
  // This row is the witness: had the DELETE inside the groups text been executed, it would be gone
  // at the end.
  long long keep = Book("plain;", "", "20300101090000");
  long long id = Book(groups, "a'b\";", "2030'", user, "it's \"quoted\"");
  ASSERT_GT(id, 0);
  zel::Task t = Row(id, user);
  EXPECT_EQ(t.groups, groups);
  // Only the values have apostrophes turned into tildes. The time and the description below keep
  // theirs.
  EXPECT_EQ(t.varval, "a~b\";");
  EXPECT_EQ(t.exectime, "2030'");
  EXPECT_EQ(t.taskdescription, "it's \"quoted\"");
  EXPECT_EQ(Row(keep).id, keep);
  // GBK text with a trail byte equal to "~" keeps its character when decoded.
  const std::string gbk = "r'\xB0\x7E'";
  EXPECT_EQ(zel::EncodeTaskValues(gbk), "r~\xB0\x7E~");
  EXPECT_EQ(zel::DecodeTaskValues("r~\xB0\x7E~"), gbk);
}

TEST_F(StoreTest, ChineseTextIsStoredAsUnicodeAndReadBackAsGbk) {
  const std::string description = "月度销售报表亊亅丂乗";  // GBK, some trail bytes ASCII
  long long id = Book("销售;", "地区'华北;", "20300101090000", "u", description);
  ASSERT_GT(id, 0);
  zel::Task t = Row(id);
  EXPECT_EQ(t.taskdescription, description);
  EXPECT_EQ(t.groups, "销售;");
  EXPECT_EQ(t.varval, "地区~华北;");
  // The database holds the text as every SQLite database does: UTF-8.
  zel::Connection c;
  ASSERT_EQ(store().OpenTaskDatabase(c), 0);
  // The comparison runs inside SQLite, so no conversion by the driver on the way back can hide a
  // wrong encoding. The expected UTF-8 bytes go in as hex digits, plain ASCII that passes through
  // the statement unchanged.
  zel::ResultSet rs(c, "select taskdescription = cast(x'" +
                           zeltest::SqlHex(zeltest::Utf8(description)) +
                           "' as text) from tasks where ID = " + std::to_string(id));
  EXPECT_EQ(rs.Value(0), "1");
}

TEST_F(StoreTest, ListsShowWaitingAndUnfetchedDoneTasksOfTheUser) {
  std::string list;
  // Having no tasks is a success: both calls return 0 and add nothing.
  EXPECT_EQ(store().GetUserWaitTasks("u", list), 0);
  EXPECT_EQ(store().GetUserFinishedTasks("u", list), 0);
  EXPECT_EQ(list, "");

  clock.Set("20300101080000");
  long long waiting = Book("plain;", "", "20300101090000", "u", "wait");
  long long running = Book("plain;", "", "20300101090001", "u", "run");
  long long done = Book("plain;", "", "20300101090002", "u", "done");
  long long notRun = Book("plain;", "", "20300101090003", "u", "bad");
  long long others = Book("plain;", "", "20300101090000", "v", "v's");
  zel::Connection c;
  ASSERT_EQ(store().OpenTaskDatabase(c), 0);
  // From here u has one task in each state: waiting, running, done, and one that could not run.
  // The first must appear only in the waiting list, the third only in the finished list, and the
  // other two in neither.
  store().MarkTaskRunning(c, running);
  store().MarkTaskDone(c, done, "20300101090002\\2");
  store().MarkTaskNotRun(c, notRun, zel::kTaskCheckFailed);
  // A task that could not run has execfd 2, just as a finished one does; its getfd of -1 and the
  // log text tell them apart.
  EXPECT_EQ(Row(notRun).execfd, 2);
  EXPECT_EQ(Row(notRun).getfd, -1);
  EXPECT_EQ(Row(notRun).log, "groups or vars or varval fail!");

  // The lists are appended to what the string already holds, which is why the test clears it
  // between calls. An entry is number'booked'due'description; with apostrophes between the fields.
  list = "kept:";
  EXPECT_EQ(store().GetUserWaitTasks("u", list), 0);
  EXPECT_EQ(list, "kept:" + std::to_string(waiting) + "'20300101080000'20300101090000'wait;");
  list.clear();
  EXPECT_EQ(store().GetUserFinishedTasks("u", list), 0);
  EXPECT_EQ(list, std::to_string(done) + "'20300101080000'20300101090002'done;");
  list.clear();
  EXPECT_EQ(store().GetUserWaitTasks("v", list), 0);
  // The description is copied as it stands, so its own apostrophe appears among the separators.
  EXPECT_EQ(list, std::to_string(others) + "'20300101080000'20300101090000'v's;");
}

TEST_F(StoreTest, TaskResultByState) {
  // The stored location uses a backslash: "20300101090000\7" stands for the folder
  // 20300101090000/7 under work/.
  const fs::path folder = server.home().Work() / "20300101090000" / "7";
  zeltest::WriteBytes(folder / "0datafmt.txt", "x");
  zeltest::WriteBytes(folder / "0opfmt.txt", "y");
  fs::create_directories(folder / "sub");
  long long waiting = Book("plain;", "", "20300101090000");
  long long running = Book("plain;", "", "20300101090001");
  long long notRun = Book("plain;", "", "20300101090002");
  long long done = Book("plain;", "", "20300101090003");
  long long others = Book("plain;", "", "20300101090000", "v");
  zel::Connection c;
  ASSERT_EQ(store().OpenTaskDatabase(c), 0);
  store().MarkTaskRunning(c, running);
  store().MarkTaskNotRun(c, notRun, zel::kTaskStartFailed);
  store().MarkTaskDone(c, done, "20300101090000\\7");

  struct Case {
    std::string user, number;
    int code;
  };
  // The code is -2 when the user has no task of that number, be it unknown, another user's or not
  // a number at all, and -3 when the task is the user's but has no result to fetch.
  for (const Case& k : std::vector<Case>{{"u", std::to_string(others), -2},
                                         {"u", "999999", -2},
                                         {"u", std::to_string(waiting), -3},
                                         {"u", std::to_string(running), -3},
                                         {"u", std::to_string(notRun), -3},
                                         {"u", "12a", -2},
                                         {"u", "", -2},
                                         {"u", " 1", -2}}) {
    // The preset text shows that a failed call leaves the path untouched.
    std::string path = "p", files = "f";
    EXPECT_EQ(store().GetTaskResult(k.user, k.number, path, files), k.code) << k.number;
    EXPECT_EQ(path, "p");
  }

  std::string list;
  store().GetUserFinishedTasks("u", list);
  EXPECT_NE(list.find(std::to_string(done) + "'"), std::string::npos);
  std::string path, files;
  ASSERT_EQ(store().GetTaskResult("u", std::to_string(done), path, files), 0);
  EXPECT_EQ(path, "20300101090000\\7");
  // Plain files only, each after a line feed, in listing order.
  std::string listed;
  zel::ListResultFiles(folder, listed);
  EXPECT_EQ(files, listed);
  // The names take 13 + 11 = 24 bytes with their line feeds. Comparing the size leaves the test
  // independent of the order in which the folder is listed.
  EXPECT_EQ(files.size(), std::string("\n0datafmt.txt\n0opfmt.txt").size());
  // The first fetch sets getfd to 1, which takes the task out of the finished list but does not
  // block a later fetch by number.
  EXPECT_EQ(Row(done).getfd, 1);
  list.clear();
  store().GetUserFinishedTasks("u", list);
  EXPECT_EQ(list, "");
  // It can be fetched again, with the same location.
  path.clear();
  ASSERT_EQ(store().GetTaskResult("u", std::to_string(done), path, files), 0);
  EXPECT_EQ(path, "20300101090000\\7");
}

TEST_F(StoreTest, LongFileListsAreCutAtTheLastWholeName) {
  const fs::path folder = server.home().Work() / "20300101090000" / "3";
  // Twelve names of 44 characters, each with a line feed, need 540 bytes. Eleven take 495, so the
  // twelfth would pass the limit of 499 and is dropped whole.
  for (int i = 0; i < 12; ++i)
    zeltest::WriteBytes(folder / (std::string(40, static_cast<char>('a' + i)) + ".txt"), "");
  long long id = Book("plain;", "", "20300101090000");
  zel::Connection c;
  ASSERT_EQ(store().OpenTaskDatabase(c), 0);
  store().MarkTaskDone(c, id, "20300101090000\\3");
  std::string path, files;
  ASSERT_EQ(store().GetTaskResult("u", std::to_string(id), path, files), 0);
  // 45 bytes an entry: 11 fit into 499.
  EXPECT_EQ(files.size(), 11u * 45u);
  EXPECT_EQ(files[0], '\n');
  EXPECT_EQ(files.substr(files.size() - 4), ".txt");

  // The text is 6 bytes long. With a limit of 5 the second name would be split, so the cut goes
  // back to the line feed before it; a limit of 6 keeps everything. In the last case not even the
  // first name fits, and nothing is left.
  EXPECT_EQ(zel::FitTaskFileList("\nab\ncd", 5), "\nab");
  EXPECT_EQ(zel::FitTaskFileList("\nab\ncd", 6), "\nab\ncd");
  EXPECT_EQ(zel::FitTaskFileList("\nabcdef", 3), "");
}

// A delete that matches nothing, or whose number cannot be read, also returns 0. The code
// therefore cannot tell whether a row went, and the test counts the rows instead.
TEST_F(StoreTest, ClientsDeleteOnlyTheirWaitingTasks) {
  long long waiting = Book("plain;", "", "20300101090000");
  long long running = Book("plain;", "", "20300101090001");
  long long done = Book("plain;", "", "20300101090002");
  long long others = Book("plain;", "", "20300101090000", "v");
  zel::Connection c;
  ASSERT_EQ(store().OpenTaskDatabase(c), 0);
  store().MarkTaskRunning(c, running);
  store().MarkTaskDone(c, done, "x\\1");

  for (const std::string& number :
       {std::to_string(running), std::to_string(done), std::to_string(others),
        std::string("424242"), std::string("abc"), std::string("")})
    EXPECT_EQ(store().DeleteUserTask("u", number), 0) << number;
  std::vector<zel::Task> rows;
  ASSERT_EQ(store().ListUserTasks("u", rows), 0);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(Row(others, "v").id, others);

  EXPECT_EQ(store().DeleteUserTask("u", std::to_string(waiting)), 0);
  // Row gives id 0 for a task that no longer exists.
  EXPECT_EQ(Row(waiting).id, 0);
  std::string list;
  store().GetUserWaitTasks("u", list);
  EXPECT_EQ(list, "");
}

TEST_F(StoreTest, ConsoleListsByNumberAndDeletesInAnyState) {
  long long a = Book("plain;", "x'1;", "20300101090000");
  long long b = Book("plain;", "", "20300101090001");
  long long c2 = Book("plain;", "", "20300101090002");
  Book("plain;", "", "20300101090000", "v");
  zel::Connection c;
  ASSERT_EQ(store().OpenTaskDatabase(c), 0);
  store().MarkTaskRunning(c, b);
  std::vector<zel::Task> rows;
  ASSERT_EQ(store().ListUserTasks("u", rows), 0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, a);
  EXPECT_EQ(rows[0].varval, "x~1;");
  EXPECT_EQ(rows[1].id, b);
  EXPECT_EQ(rows[1].execfd, 1);
  EXPECT_EQ(rows[2].id, c2);
  // The empty user name matches only rows whose user is empty.
  ASSERT_EQ(store().ListUserTasks("", rows), 0);
  EXPECT_TRUE(rows.empty());

  // Unlike DeleteUserTask, this call takes no user and ignores the state, so a running task goes
  // too. An unknown number is again no error.
  EXPECT_EQ(store().DeleteTask(b), 0);  // running
  EXPECT_EQ(store().DeleteTask(9999), 0);
  ASSERT_EQ(store().ListUserTasks("u", rows), 0);
  EXPECT_EQ(rows.size(), 2u);
}

// An optional sign and decimal digits make up the whole text; blanks, points and hex prefixes are
// refused. The last case has 19 digits and is refused although the value would fit into a long
// long.
TEST_F(StoreTest, TaskNumbersAreDecimalIntegers) {
  long long n = 0;
  struct Case {
    std::string text;
    bool ok;
    long long value;
  };
  for (const Case& k : std::vector<Case>{{"0", true, 0},
                                         {"42", true, 42},
                                         {"007", true, 7},
                                         {"-3", true, -3},
                                         {"+5", true, 5},
                                         {"", false, 0},
                                         {"-", false, 0},
                                         {"1 ", false, 0},
                                         {"1.5", false, 0},
                                         {"0x10", false, 0},
                                         {"1234567890123456789", false, 0}}) {
    // A value that no case expects, so a call that reports success without storing a number is
    // noticed.
    n = -99;
    EXPECT_EQ(zel::ParseTaskNumber(k.text, &n), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(n, k.value) << k.text;
    }
  }
}

// The row inserted by hand pushes the numbering past 65535. Cut to 16 bits, 70001 would come back
// as 4465.
TEST_F(StoreTest, NumbersAboveSixteenBitsComeBackWhole) {
  SqlOnTasks(server.home(),
             "insert into tasks(ID, user, groups, exectime) values(70000, 'x', 'plain;', '1');\n");
  long long id = Book("plain;", "", "20300101090000");
  EXPECT_EQ(id, 70001);
  std::string list;
  store().GetUserWaitTasks("u", list);
  // rfind with position 0 looks only at the start of the text, so this checks that the list begins
  // with the full number.
  EXPECT_EQ(list.rfind("70001'", 0), 0u) << list;
}

// The numbers passed over are those whose low 16 bits are 0, 3012 or 3013. After 3011 come 3012
// and 3013, so 3014 is handed out; after 65535 only 65536 is skipped. The third case repeats the
// first one 65536 higher: 68547 is followed by 68550. The cases must rise, because each inserted
// row has to be the highest number so far.
TEST_F(StoreTest, NumbersThatReadAsABookingStatusAreSkipped) {
  struct Case {
    long long last, next;
  } cases[] = {{3011, 3014}, {65535, 65537}, {65536 + 3011, 65536 + 3014}, {131071, 131073}};
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    SqlOnTasks(server.home(), "insert into tasks(ID, user, groups, exectime) values(" +
                                  std::to_string(c.last) + ", 'x', 'plain;', '1');\n");
    // The time changes with k, from "20300101091000" on, so no booking is refused as a duplicate.
    EXPECT_EQ(Book("plain;", "", "2030010109" + std::to_string(1000 + k++)), c.next);
    EXPECT_EQ(Row(c.next).id, c.next);
  }
  // The numbers go on from the one handed out.
  EXPECT_EQ(Book("plain;", "", "20300101095959"), 131074);
}

TEST_F(StoreTest, FailuresGiveTheirCodes) {
  // The duplicate check fails when the table is gone: -2; the lists -2.
  long long id = Book("plain;", "", "20300101090000");
  // Renaming the table hides it from the store but keeps its rows, so the booking made above can
  // still be found at the end of the test.
  SqlOnTasks(server.home(), "alter table tasks rename to away;\n");
  EXPECT_EQ(Book("plain;", "", "20300101090001"), -2);
  std::string list = "kept";
  EXPECT_EQ(store().GetUserWaitTasks("u", list), -2);
  EXPECT_EQ(store().GetUserFinishedTasks("u", list), -2);
  EXPECT_EQ(list, "kept");
  std::string path, files;
  // With the table gone the codes differ by call: the lists, the duplicate check and the console's
  // calls give -2, GetTaskResult gives -1, and DeleteUserTask still returns 0.
  EXPECT_EQ(store().GetTaskResult("u", std::to_string(id), path, files), -1);
  EXPECT_EQ(store().DeleteUserTask("u", std::to_string(id)), 0);
  std::vector<zel::Task> rows;
  EXPECT_EQ(store().ListUserTasks("u", rows), -2);
  EXPECT_EQ(store().DeleteTask(id), -2);
  SqlOnTasks(server.home(), "alter table away rename to tasks;\n");

  // An insert that the database refuses: -4, and the mutex is free again.
  SqlOnTasks(
      server.home(),
      "create trigger refuse before insert on tasks begin select raise(abort, 'no'); end;\n");
  // The trigger stops only inserts, so the duplicate check passes and the failure comes from the
  // insert itself.
  EXPECT_EQ(Book("plain;", "", "20300101090002"), -4);
  SqlOnTasks(server.home(), "drop trigger refuse;\n");
  // The same booking now succeeds, which shows that the refused insert left no row behind;
  // otherwise this would be -3.
  EXPECT_GT(Book("plain;", "", "20300101090002"), 0);

  // No driver behind the store's connect text: every operation that opens
  // a connection gives -1.
  zel::TaskStoreOptions missing;
  // The home and its database are intact, only the driver name is unknown, so each call fails
  // while connecting, before any statement runs.
  missing.dataSource.driver = "zel_no_such_driver";
  zel::TaskStore none(server.home(), missing);
  EXPECT_EQ(none.BespeakTask("plain;", "", "20300101090003", "u", "d"), -1);
  EXPECT_EQ(none.GetUserWaitTasks("u", list), -1);
  EXPECT_EQ(none.GetUserFinishedTasks("u", list), -1);
  EXPECT_EQ(list, "kept");
  EXPECT_EQ(none.GetTaskResult("u", std::to_string(id), path, files), -1);
  // A failed connection is reported here, while the missing table above was not.
  EXPECT_EQ(none.DeleteUserTask("u", std::to_string(id)), -1);
  EXPECT_EQ(none.ListUserTasks("u", rows), -1);
  EXPECT_EQ(none.DeleteTask(id), -1);
  zel::Connection c;
  ASSERT_EQ(store().OpenTaskDatabase(c), 0);
  EXPECT_TRUE(c.IsOpen());
  EXPECT_EQ(none.OpenTaskDatabase(c), -1);  // closes the open one first
  EXPECT_FALSE(c.IsOpen());
  EXPECT_EQ(Row(id).id, id);
}

}  // namespace
