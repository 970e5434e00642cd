// TaskStorePort: what the task handlers (BESPEAKTASK, GETUSERFINISHEDTASKS,
// GETTASKRESULT, GETUSERWAITTASKS, DELETEUSERTASK) ask of the task store.
// The task store implements it; NoTaskStore stands in while a server has
// none, and answers every call as a store that cannot be opened.
//
// Threading: the calls come from Session threads, several at a time; an
// implementation guards its own writes.
#pragma once

#include <string>

namespace zel {

class TaskStorePort {
 public:
  virtual ~TaskStorePort() = default;

  // Books a task. The ID (> 0) of the new row; 0 when it was stored but its
  // ID could not be read back; -1 the store cannot be opened; -2 the
  // duplicate check failed; -3 an equal booking exists; -4 the insert failed.
  virtual long long BespeakTask(const std::string& groups, const std::string& values,
                                const std::string& execTime, const std::string& user,
                                const std::string& description) = 0;

  // Append to list one entry "%s'%s'%s'%s;" (number, booking time, execution
  // time, description) per task of the user that is done and not fetched,
  // resp. waiting. 0; -1 cannot open; -2 the query failed.
  virtual int GetUserFinishedTasks(const std::string& user, std::string& list) = 0;
  virtual int GetUserWaitTasks(const std::string& user, std::string& list) = 0;

  // The result location of the user's task number (the decimal text of the
  // request): path (the WorkDirectory name, "\" and the client number) and
  // files (the result file list, "\n" before each name). 0; -1 the store
  // cannot be read; -2 the user has no such task; -3 no result yet.
  virtual int GetTaskResult(const std::string& user, const std::string& number, std::string& path,
                            std::string& files) = 0;

  // Deletes the user's waiting task. 0 (also when nothing matched); -1 the
  // store cannot be opened.
  virtual int DeleteUserTask(const std::string& user, const std::string& number) = 0;
};

// A server without a task store: every booking fails (3012), the lists are
// empty, a result cannot be read (3010) and a delete fails (3016).
class NoTaskStore : public TaskStorePort {
 public:
  long long BespeakTask(const std::string&, const std::string&, const std::string&,
                        const std::string&, const std::string&) override {
    return -1;
  }
  int GetUserFinishedTasks(const std::string&, std::string&) override { return -1; }
  int GetUserWaitTasks(const std::string&, std::string&) override { return -1; }
  int GetTaskResult(const std::string&, const std::string&, std::string&, std::string&) override {
    return -1;
  }
  int DeleteUserTask(const std::string&, const std::string&) override { return -1; }
};

}  // namespace zel
