// "ZEL task": booked Tasks from the command line, repeating ones included.
#include <algorithm>

#include "command_support.h"
#include "zel/admin/catalogue_commands.h"
#include "zel/engine/sqltext.h"
#include "zel/net/users.h"
#include "zel/tasks/task_data_source.h"
#include "zel/tasks/task_repeat.h"
#include "zel/tasks/task_store.h"
#include "zel/timetext.h"

namespace zel {

// Lists, books and deletes Tasks. RunTaskCommand sets up the data source before anything else,
// since every action works on the TaskStore. Booking checks the options, then has CheckBooking
// test the Groups and values against a CatalogueSession that is only read, and then hands the Task
// to the store. The repetition of a Task is kept apart from it, in TaskRepeats, under the same
// Task number; so adding and deleting take two steps, with the store first.
const char* const kTaskCommandUsage =
    "  ZEL task list [--user U] [--all]\n"
    "                             the Tasks of U (default root; --all: every user)\n"
    "                             with their state, repetition and log text\n"
    "  ZEL task add --user U --groups \"a;b;\" [--values \"x'1;\"] --at YYYYMMDDhhmmss\n"
    "               [--every day|week|month] [--description TEXT]\n"
    "                             books a Task for U after checking the time, the\n"
    "                             Groups, U's Groups and the Variables' values; a\n"
    "                             repeating one books its next occurrence when it runs\n"
    "  ZEL task delete N          deletes Task N, whatever its state\n";

namespace {

using namespace admin;

// execfd decides first: 0 is waiting, 1 is running. getfd is looked at only for other values,
// where -1 means failed, 1 fetched and the rest finished.
const char* StateOf(const Task& t) {
  if (t.execfd == 0) return "waiting";
  if (t.execfd == 1) return "running";
  if (t.getfd == -1) return "failed";
  return t.getfd == 1 ? "fetched" : "finished";
}

int ListTasks(TaskStore& store, const ParsedArgs& p, const Home& home, std::FILE* out,
              std::FILE* err) {
  std::vector<std::string> users;
  // --all takes precedence over --user. Root is put first and then skipped among the user lines,
  // so its Tasks are listed once.
  if (p.Has("--all")) {
    users.push_back(kRootUserName);
    for (const UserLine& line : UserDirectory(home).ReadUserLines())
      if (line.name != kRootUserName) users.push_back(line.name);
  } else {
    users.push_back(p.Value("--user").value_or(kRootUserName));
  }
  TaskRepeats repeats(home);
  std::fprintf(out, "ID\tuser\texecutes\tstate\trepeats\tgroups\tdescription\tlog\n");
  for (const std::string& user : users) {
    std::vector<Task> rows;
    // A failed query ends the listing, but the rows of the users before it have already been
    // printed.
    if (store.ListUserTasks(user, rows) != 0) {
      std::fprintf(err, "ZEL: %s\n", GbkToLocale(kTaskQueryFailedMessage).c_str());
      return kCatalogueWriteFailed;
    }
    for (const Task& t : rows) {
      std::optional<TaskRepeat> r = repeats.Of(t.id);
      std::fprintf(out, "%lld\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", t.id, GbkToLocale(t.user).c_str(),
                   t.exectime.c_str(), StateOf(t), r ? TaskEveryName(r->every) : "-",
                   GbkToLocale(t.groups).c_str(), GbkToLocale(t.taskdescription).c_str(),
                   GbkToLocale(t.log).c_str());
    }
  }
  return kCatalogueDone;
}

// The checks of a booking: the Groups exist and are the user's, every
// Variable their Items use has a value that passes its rules.
bool CheckBooking(CatalogueSession& s, const std::string& user, const std::string& groups,
                  const std::string& values) {
  UserDirectory users(s.home());
  // Root needs no entry among the user lines and, further down, no right to the Group.
  if (user != kRootUserName) {
    bool known = false;
    for (const UserLine& line : users.ReadUserLines()) known = known || line.name == user;
    if (!known) {
      s.port().ShowMessage("用户[" + user + "]不存在!");
      return false;
    }
  }
  // Collects each Variable once over all the Groups, so a name shared by several Items is checked
  // a single time.
  std::vector<std::string> used;
  for (const std::string& name : GbkSplit(groups, ';')) {
    if (!s.GroupNamed(name)) return false;
    if (user != kRootUserName && !users.UserHasGroup(user, name)) {
      s.port().ShowMessage("用户[" + user + "]无权使用组[" + name + "]!");
      return false;
    }
    for (const Item* it : s.catalogue().items().OfGroup(name)) {
      std::string names;
      ExtractVariableNames(it->sql, names);
      for (const std::string& v : GbkSplit(names, ';'))
        if (std::find(used.begin(), used.end(), v) == used.end()) used.push_back(v);
    }
  }
  for (const std::string& name : used) {
    Variable* v = s.variables().Find(name);
    std::string value;
    if (!v) {
      s.port().ShowMessage("有如下变量没有定义,请先定义变量:\n" + name);
      return false;
    }
    // A Variable without a value and one with an empty value are refused alike. In --values "x'1;"
    // the Variable x has the value 1.
    if (!FindVariableValue(values, name, value) || value.empty()) {
      s.port().ShowMessage("变量[" + name + "]的值没有录入!");
      return false;
    }
    // An empty result means that the value passes the Variable's rules; otherwise it holds the
    // text for the user.
    std::string problem = CheckVariableValue(*v, value);
    if (!problem.empty()) {
      s.port().ShowMessage("变量[" + name + "]: " + problem);
      return false;
    }
  }
  return true;
}

int AddTask(TaskStore& store, const ParsedArgs& p, const Home& home, std::FILE* out,
            std::FILE* err) {
  const std::string user = p.Value("--user").value_or("");
  std::string groups = p.Value("--groups").value_or("");
  std::string values = p.Value("--values").value_or("");
  const std::string at = p.Value("--at").value_or("");
  if (user.empty() || groups.empty() || at.empty())
    return UsageError(err, "task", "add needs --user, --groups and --at", kTaskCommandUsage);
  // The time must have passed this test before the code below compares it as text and cuts the day
  // out of it.
  if (!IsTaskTime(at))
    return UsageError(err, "task", "--at " + at + " is no time YYYYMMDDhhmmss of the calendar",
                      kTaskCommandUsage);
  std::optional<TaskEvery> every;
  if (auto e = p.Value("--every")) {
    every = TaskEveryFromName(*e);
    if (!every) return UsageError(err, "task", "--every is day, week or month", kTaskCommandUsage);
  }
  // The final ';' may be left out on the command line: "a;b" is booked as "a;b;". groups is known
  // not to be empty here, while values may be and is tested first.
  if (groups.back() != ';') groups.push_back(';');
  if (!values.empty() && values.back() != ';') values.push_back(';');

  std::unique_ptr<CatalogueSession> s;
  if (int rc = CatalogueSession::Open(home, err, &s); rc != kCatalogueDone) return rc;
  // Comparing the strings compares the times, because every field has a fixed width and the
  // largest unit comes first. A time equal to the present one is accepted.
  if (at < store.Now()) {
    s->port().ShowMessage("当前系统时间大于任务执行的时间点!");
    return kCatalogueRefused;
  }
  if (!CheckBooking(*s, user, groups, values)) return kCatalogueRefused;
  const long long id =
      store.BespeakTask(groups, values, at, user, p.Value("--description").value_or(""));
  // -3 stands for a Task that is booked already; every other result of 0 or below is a failure of
  // the store.
  if (id == -3) {
    s->port().ShowMessage("存在相同的任务!");
    return kCatalogueRefused;
  }
  if (id <= 0) {
    s->port().ShowMessage("任务预定失败!");
    return kCatalogueWriteFailed;
  }
  // The repetition needs the Task's number, so it can only be written after the booking. substr(6,
  // 2) takes the day of the month from YYYYMMDDhhmmss, and IsTaskTime has made sure that std::stoi
  // finds digits there. When this write fails, the Task is already in the store, and the message
  // names its number.
  if (every && !TaskRepeats(home).Set(id, TaskRepeat{*every, std::stoi(at.substr(6, 2))})) {
    std::fprintf(err, "ZEL task: the repetition of Task %lld could not be written\n", id);
    return kCatalogueWriteFailed;
  }
  // Prints the number alone, in the form that "task delete N" takes.
  std::fprintf(out, "%lld\n", id);
  return kCatalogueDone;
}

}  // namespace

int RunTaskCommand(const Home& home, const std::vector<std::string>& args, std::FILE*,
                   std::FILE* out, std::FILE* err) {
  // The counts include the action itself, so "delete N" needs 2 and a[1] can be read below.
  static const CommandSpec spec = {
      "task",
      kTaskCommandUsage,
      {"--user", "--groups", "--values", "--at", "--every", "--description"},
      {"--all"},
      {{"list", 1}, {"add", 1}, {"delete", 2}}};
  ParsedArgs parsed;
  if (std::optional<int> rc = ReadCommandLine(spec, args, out, err, &parsed)) return *rc;
  const ParsedArgs* p = &parsed;
  const std::vector<std::string>& a = p->positional;

  TaskDataSourceOptions source = ReadTaskDataSourceOptions(home);
  std::string error;
  if (SetupTaskDataSource(home, source, &error) != 0) {
    std::fprintf(err, "ZEL: %s %s\n", GbkToLocale(kTaskStoreCannotStart).c_str(), error.c_str());
    return kCatalogueWriteFailed;
  }
  TaskStore store(home, TaskStoreOptions{source, {}});
  if (a[0] == "list") return ListTasks(store, *p, home, out, err);
  if (a[0] == "add") return AddTask(store, *p, home, out, err);
  long long id = 0;
  if (!ParseTaskNumber(a[1], &id))
    return UsageError(err, "task", "N is a Task number", kTaskCommandUsage);
  // The store comes first: if the deletion fails, the Task keeps its repetition.
  if (store.DeleteTask(id) != 0) {
    std::fprintf(err, "ZEL: %s\n", GbkToLocale(kTaskDeleteFailedMessage).c_str());
    return kCatalogueWriteFailed;
  }
  // Setting no value takes the repetition away, so none remains under the number of a deleted
  // Task.
  TaskRepeats(home).Set(id, std::nullopt);
  return kCatalogueDone;
}

}  // namespace zel
