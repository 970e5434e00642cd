// Run records: RunQueue rows and status texts, the RunGroup list and its
// limits, the run state counters, the failed items, GroupReadySignal, the
// channel text and the client descriptors.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "zel/engine/run_engine.h"

namespace {

using Lock = std::lock_guard<zel::OwnedMutex>;

// Fills five columns and leaves the other cells as a new row has them. The run group number is
// stored as decimal text, which CellInt later turns back into an int, so -1 can be stored too.
zel::RunQueueRow MakeRow(const std::string& item, const std::string& group, int runGroup,
                         const std::string& status = zel::kStatusWait) {
  zel::RunQueueRow r;
  r[zel::kColItemName] = item;
  r[zel::kColExecute] = zel::kExecuteYes;
  r[zel::kColStatus] = status;
  r[zel::kColGroupName] = group;
  r[zel::kColRunGroupNumber] = std::to_string(runGroup);
  return r;
}

// Sets the name alone; the list tests need no more, since AppendRunGroup hands out the number
// itself.
zel::RunGroupInit MakeGroup(const std::string& name) {
  zel::RunGroupInit g;
  g.groupName = name;
  return g;
}

TEST(RunQueue, StatusTextsAndHeadings) {
  EXPECT_STREQ(zel::kStatusWait, "Wait");
  EXPECT_STREQ(zel::kStatusRunning, "Running...");
  EXPECT_STREQ(zel::kStatusFinish, "Finish!");
  EXPECT_STREQ(zel::kStatusCannotConnect, "Can't connect database!");
  EXPECT_STREQ(zel::kStatusSyntaxError, "SQL syntax error!!");
  EXPECT_STREQ(zel::kStatusGetValuesError, "Get values error!");
  EXPECT_EQ(zel::ErrorStatus("no such table: t"), "error: no such table: t");
  EXPECT_EQ(zel::ChainFailStatus(2), "Because Item's index[2] in logiclink execute fail!");

  // At most 254 bytes of the driver's text, never half a character.
  EXPECT_EQ(zel::ErrorStatus(std::string(300, 'x')), "error: " + std::string(254, 'x'));
  // The double-byte character would take bytes 254 and 255, so a cut at 254 would split it. It is
  // dropped whole and 253 bytes remain.
  EXPECT_EQ(zel::ErrorStatus(std::string(253, 'x') + "表"), "error: " + std::string(253, 'x'));

  // Headings are GBK bytes: "状态" and "SQL语句".
  EXPECT_STREQ(zel::kRunQueueHeadings[zel::kColStatus], "\xD7\xB4\xCC\xAC");
  EXPECT_STREQ(zel::kRunQueueHeadings[zel::kColSql], "SQL\xD3\xEF\xBE\xE4");
  EXPECT_STREQ(zel::kRunQueueHeadings[zel::kColRunGroupNumber], "运行组编号");
}

TEST(RunQueue, RowNotFoundReadsEmptyAndIgnoresWrites) {
  zel::RunQueue q;
  q.AppendRow(MakeRow("a", "g", 0));
  q.AppendRow(MakeRow("b", "g", 0));
  q.AppendRow(MakeRow("a", "g", 1));

  EXPECT_EQ(q.FindRow("a", "g", 1), 2);
  // Item, group and run group number must all match: "b" exists in "g", but only under number 0.
  EXPECT_EQ(q.FindRow("b", "g", 1), -1);
  EXPECT_EQ(q.FindRow("nope", "g", 0), -1);

  int missing = q.FindRow("nope", "g", 0);
  for (int c = 0; c < zel::kRunQueueColumns; ++c) EXPECT_EQ(q.Cell(missing, c), "");
  EXPECT_EQ(q.CellInt(missing, zel::kColRunGroupNumber), 0);
  EXPECT_EQ(q.Row(missing), zel::RunQueueRow{});
  // The three rows have indices 0 to 2, so -1, 3 and 100 cover both sides of the range. A write
  // there must neither change a row nor add one, which the row count and the statuses below
  // confirm.
  for (int row : {missing, 3, 100}) {
    q.SetStatus(row, zel::kStatusFinish);
    q.SetCell(row, zel::kColItemName, "x");
  }
  ASSERT_EQ(q.RowCount(), 3u);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(q.Status(r), "Wait");
  // Valid columns end at kRunQueueColumns - 1, so this is the first column outside; it reads as
  // empty even on an existing row.
  EXPECT_EQ(q.Cell(0, zel::kRunQueueColumns), "");
}

TEST(RunQueue, PendingWaitingAndFailedCounts) {
  zel::RunQueue q;
  q.AppendRow(MakeRow("a", "g", 0, zel::kStatusFinish));
  q.AppendRow(MakeRow("b", "g", 0, zel::kStatusRunning));
  q.AppendRow(MakeRow("c", "h", 1, zel::kStatusFinish));
  q.AppendRow(MakeRow("d", "h", 1, zel::kStatusSyntaxError));
  zel::RunQueueRow notExecuted = MakeRow("e", "i", 2);
  notExecuted[zel::kColExecute] = "";
  q.AppendRow(notExecuted);
  q.AppendRow(MakeRow("f", "x", -1, zel::kStatusFinish));  // a Group beyond 30

  // Row b still says "Running...", and that is enough to keep group 0 pending. Group 1 is not
  // pending although d failed, because an error status ends a row just as "Finish!" does.
  EXPECT_TRUE(q.HasPendingRow(0));
  EXPECT_FALSE(q.HasPendingRow(1));
  EXPECT_FALSE(q.HasPendingRow(2));  // column 3 is not "Yes"
  // Row e has the status "Wait" but is not marked for execution, so it does not count as waiting.
  EXPECT_FALSE(q.HasWaitingRow());
  EXPECT_EQ(q.CellInt(5, zel::kColRunGroupNumber), -1);
  // Any status other than "Finish!" counts, whatever the execute column says: six rows less the
  // finished a, c and f leave 3.
  EXPECT_EQ(q.FailedRowCount(), 3);  // b, d and the row not executed

  q.SetStatus(1, zel::kStatusWait);
  EXPECT_TRUE(q.HasWaitingRow());
  EXPECT_TRUE(q.IsWaiting(1));
  EXPECT_FALSE(q.IsWaiting(4));
}

TEST(RunGroups, ThirtyFirstIsRefused) {
  zel::RunEngine engine;
  Lock lock(engine.RunMutex);
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(engine.AppendRunGroup(MakeGroup("g" + std::to_string(i))), i);
  // The list holds numbers 0 to 29. A refused append returns -1 and leaves the count at 30.
  EXPECT_EQ(engine.AppendRunGroup(MakeGroup("g30")), -1);
  EXPECT_EQ(engine.RunGroupCount(), 30);
  EXPECT_EQ(engine.FindRunGroup(30), nullptr);
  EXPECT_EQ(engine.FindRunGroup(-1), nullptr);
  ASSERT_NE(engine.FindRunGroup(29), nullptr);
  EXPECT_EQ(engine.FindRunGroup(29)->groupName(), "g29");
  EXPECT_EQ(engine.FindRunGroup("g29", 29), engine.FindRunGroup(29));
  // Name and number must belong to the same group: "g28" exists, but as number 28.
  EXPECT_EQ(engine.FindRunGroup("g28", 29), nullptr);

  // A new Run makes a new list, numbered from 0 again.
  engine.ClearRunGroups();
  EXPECT_EQ(engine.RunGroupCount(), 0);
  EXPECT_EQ(engine.AppendRunGroup(MakeGroup("again")), 0);
}

TEST(RunGroups, FieldWidths) {
  zel::RunEngine engine;
  Lock lock(engine.RunMutex);
  zel::RunGroupInit init;
  init.groupName = std::string(40, 'n');
  init.chainText = std::string(1600, 'c');
  init.itemFile = std::string(50, 'f');
  init.webFile = "w.htm";
  init.variableValues = std::string(600, 'v');  // 20 long values need more than 500
  init.resultFolder = std::string(250, 'd');
  ASSERT_EQ(engine.AppendRunGroup(init), 0);
  const zel::RunGroup& g = *engine.FindRunGroup(0);
  // Overlong texts are cut without an error, as AppendRunGroup still returned 0: the name to 31
  // bytes, the chain text to 1499 and the item file to 34. The variable values and the result
  // folder keep their full length.
  EXPECT_EQ(g.groupName(), std::string(31, 'n'));
  EXPECT_EQ(g.chainText(), std::string(1499, 'c'));
  EXPECT_EQ(g.itemFile(), std::string(34, 'f'));
  EXPECT_EQ(g.webFile(), "w.htm");
  EXPECT_EQ(g.variableValues().size(), 600u);
  EXPECT_EQ(g.resultFolder().string().size(), 250u);
  EXPECT_FALSE(g.chainRunning() || g.fetchDone() || g.formulasDone());
  EXPECT_EQ(engine.FailedItems(0), "");
}

TEST(RunGroups, FailedItems) {
  zel::RunEngine engine;
  Lock lock(engine.RunMutex);
  engine.AppendRunGroup(MakeGroup("g"));
  EXPECT_EQ(engine.AppendFailedItem(0, "a"), 0);
  EXPECT_EQ(engine.AppendFailedItem(0, "项目"), 0);
  // Only group 0 exists. An unknown group gives -1, while a full field gives -2 below, so a caller
  // can tell the two apart.
  EXPECT_EQ(engine.AppendFailedItem(1, "a"), -1);
  EXPECT_EQ(engine.FailedItems(0), "a;项目;");
  EXPECT_EQ(engine.FailedItems(1), "");

  // The 503-byte field keeps whole entries only.
  int rc = 0;
  // Each entry takes 15 bytes with its ";". The field already holds 7 ("a;" and two double-byte
  // characters with ";"), so 33 entries bring it to exactly 502 and the next one is refused.
  while ((rc = engine.AppendFailedItem(0, "item_name_14ch")) == 0) {
  }
  EXPECT_EQ(rc, -2);
  std::string all = engine.FailedItems(0);
  EXPECT_LE(all.size(), 502u);
  EXPECT_EQ(all.back(), ';');
  // One more entry would not have fitted, so the refusal did not come too early.
  EXPECT_GT(all.size() + 15, 502u);
}

TEST(RunGroups, ChainConsumedFromTheFront) {
  // "a;" does occur inside "ba;", but whole entries are compared, so a plain substring search
  // would be wrong here.
  EXPECT_FALSE(zel::ChainHasEntry("ba;", "a"));
  EXPECT_TRUE(zel::ChainHasEntry("a;ba;", "ba"));
  EXPECT_FALSE(zel::ChainHasEntry("a;b", "b"));  // an entry ends with ";"

  zel::RunEngine engine;
  Lock lock(engine.RunMutex);
  zel::RunGroupInit init = MakeGroup("g");
  init.chainText = "a;ba;";
  engine.AppendRunGroup(init);
  zel::RunGroup& g = *engine.FindRunGroup(0);
  std::string name;
  // Taking an entry also removes it and its ";" from the chain text, so repeated calls walk the
  // chain until it is empty and the call returns false.
  EXPECT_TRUE(g.TakeNextChainEntry(name));
  EXPECT_EQ(name, "a");
  EXPECT_EQ(g.chainText(), "ba;");
  EXPECT_TRUE(g.TakeNextChainEntry(name));
  EXPECT_EQ(name, "ba");
  EXPECT_FALSE(g.TakeNextChainEntry(name));
  EXPECT_EQ(g.chainText(), "");
}

TEST(RunGroups, FlagsForTheFormulaWorker) {
  zel::RunEngine engine;
  Lock lock(engine.RunMutex);
  // With no groups there is nothing left to do, so the answer is true.
  EXPECT_TRUE(engine.AllFormulasDone());
  engine.AppendRunGroup(MakeGroup("g0"));
  engine.AppendRunGroup(MakeGroup("g1"));
  EXPECT_EQ(engine.FirstFetchedRunGroup(), nullptr);
  engine.FindRunGroup(1)->SetFetchDone();
  // Group 1 is found although group 0 comes first in the list and has not been fetched: a slow
  // group does not hold up the later ones.
  EXPECT_EQ(engine.FirstFetchedRunGroup(), engine.FindRunGroup(1));
  // A group whose formulas are done no longer qualifies, though its fetch flag stays set;
  // otherwise the same group would be found again and again.
  engine.FindRunGroup(1)->SetFormulasDone();
  EXPECT_EQ(engine.FirstFetchedRunGroup(), nullptr);
  EXPECT_FALSE(engine.AllFormulasDone());
  engine.FindRunGroup(0)->SetFormulasDone();
  EXPECT_TRUE(engine.AllFormulasDone());
}

TEST(RunGroups, LookupsWithoutLockWhileAppending) {
  zel::RunEngine engine;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      int n = engine.RunGroupCount();
      // Before the first append, n - 1 would be -1 and the null result would be miscounted as bad.
      if (n == 0) continue;
      // The count is read first and the newest group looked up from it. This holds only if a group
      // is complete, with number and name, before the count that includes it becomes visible.
      const zel::RunGroup* g = engine.FindRunGroup(n - 1);
      if (!g || g->number() != n - 1 || g->groupName() != "g" + std::to_string(n - 1)) ++bad;
    }
  });
  for (int i = 0; i < 30; ++i) {
    // The lock is taken anew for each append, while the reader never takes it.
    Lock lock(engine.RunMutex);
    engine.AppendRunGroup(MakeGroup("g" + std::to_string(i)));
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

TEST(RunState, RunSequenceStartsAgainAfterARun) {
  zel::RunEngine engine, other;
  Lock lock(engine.RunMutex);
  EXPECT_EQ(engine.state().RunSequence, 0);
  EXPECT_EQ(engine.DrawClientNumber(), 1);
  EXPECT_EQ(engine.DrawClientNumber(), 2);
  {
    Lock otherLock(other.RunMutex);
    EXPECT_EQ(other.DrawClientNumber(), 1);  // engines share nothing
  }

  // A reference into the engine, so the checks below see what the two reset calls change.
  zel::RunState& s = engine.state();
  s.RunInProgress = true;
  s.LiveWorkerCount = 4;
  s.NextRowCursor = 7;
  s.ClientRunsInProgress = 1;
  engine.queue().AppendRow(MakeRow("a", "g", 0));

  engine.ClearRunCounters();
  EXPECT_EQ(s.RunSequence, 0);
  EXPECT_EQ(s.LiveWorkerCount, 0);
  EXPECT_FALSE(s.RunInProgress);
  EXPECT_EQ(s.ClientRunsInProgress, 1);  // the waits bring it down themselves
  EXPECT_EQ(engine.DrawClientNumber(), 1);

  // Clearing the counters and emptying the queue are separate steps; this one rewinds the cursor
  // together with the rows it points into.
  engine.ResetQueueState();
  EXPECT_EQ(s.NextRowCursor, 0);
  EXPECT_EQ(engine.queue().RowCount(), 0u);
}

TEST(RunState, AccessWithoutRunMutexAborts) {
  // In this style the child process runs the test binary afresh instead of going on from a bare
  // fork, which suits a test binary that also uses threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  zel::RunEngine engine;
  EXPECT_DEATH(engine.queue(), "RunQueue used without holding RunMutex");
  EXPECT_DEATH(engine.DrawClientNumber(), "RunMutex");
  // Held by another thread is not held.
  std::thread t([&] {
    Lock lock(engine.RunMutex);
    EXPECT_TRUE(engine.RunMutex.HeldByCurrentThread());
  });
  t.join();
  EXPECT_FALSE(engine.RunMutex.HeldByCurrentThread());
}

TEST(RunState, LockUnlessHeldTakesTheMutexOnlyWhenTheCallerDoesNot) {
  zel::OwnedMutex mu;
  // Probes from a new thread, because the question is whether others can get the mutex. If the
  // probe does get it, the same thread gives it back, so the state is unchanged afterwards.
  const auto takenElsewhere = [&] {
    bool taken = false;
    std::thread([&] {
      taken = !mu.try_lock();
      if (!taken) mu.unlock();
    }).join();
    return taken;
  };
  {
    zel::LockUnlessHeld lock(mu);
    EXPECT_TRUE(mu.HeldByCurrentThread());
    EXPECT_TRUE(takenElsewhere());
  }
  EXPECT_FALSE(takenElsewhere());
  {
    Lock outer(mu);
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Held by the caller: neither form locks again, nor releases on leaving.
      if (attempt == 0) {
        zel::LockUnlessHeld inner(mu);
      } else {
        zel::LockUnlessHeld inner(mu, std::try_to_lock);
        // True means that the caller may go on, even though this object locked nothing itself.
        EXPECT_TRUE(inner.held());
      }
      EXPECT_TRUE(mu.HeldByCurrentThread());
      EXPECT_TRUE(takenElsewhere());
    }
  }
  // Held by another thread: the trying form gives up and releases nothing.
  std::atomic<bool> locked{false}, done{false};
  std::thread holder([&] {
    Lock held(mu);
    locked = true;
    while (!done) std::this_thread::yield();
  });
  while (!locked) std::this_thread::yield();
  {
    zel::LockUnlessHeld attempt(mu, std::try_to_lock);
    EXPECT_FALSE(attempt.held());
  }
  // If the failed attempt had unlocked on leaving its scope, this would succeed while the holder
  // still believes it owns the mutex.
  EXPECT_FALSE(mu.try_lock());
  done = true;
  holder.join();
  EXPECT_FALSE(takenElsewhere());
}

TEST(GroupReadySignal, CountsUpToItsMaximum) {
  zel::CountingSemaphore sem(0, zel::kGroupReadySignalMax);
  EXPECT_FALSE(sem.TryAcquireFor(std::chrono::milliseconds(0)));
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(sem.Release());
  // 99 + 2 would pass the maximum of 100, so nothing is added at all. The count stays 99, and the
  // single release after it succeeds.
  EXPECT_FALSE(sem.Release(2));
  EXPECT_TRUE(sem.Release());
  EXPECT_FALSE(sem.Release());
  EXPECT_EQ(sem.count(), 100);
  sem.Acquire();
  EXPECT_EQ(sem.count(), 99);
  EXPECT_TRUE(sem.Release());
}

TEST(GroupReadySignal, MadePerRunAndWakesItsWaiter) {
  zel::RunEngine engine;
  std::shared_ptr<zel::CountingSemaphore> mine;
  {
    Lock lock(engine.RunMutex);
    EXPECT_FALSE(engine.ReleaseGroupReadySignal());  // none before a Run
    mine = engine.MakeGroupReadySignal();
    EXPECT_EQ(mine->count(), 0);
    EXPECT_EQ(mine->maximum(), 100);
  }
  std::atomic<int> woken{0};
  // The thread keeps its own shared pointer by value. Its first Acquire is met through the engine,
  // its second through "mine" after the engine has let go of the signal.
  std::thread waiter([&, sig = mine] {
    sig->Acquire();
    ++woken;
    sig->Acquire();
    ++woken;
  });
  {
    Lock lock(engine.RunMutex);
    EXPECT_TRUE(engine.ReleaseGroupReadySignal());
  }
  // Waits until the first wake-up is seen, so that it is clearly the engine's release that caused
  // it and not the later one.
  EXPECT_TRUE(zeltest::WaitFor([&] { return woken == 1; }));
  {
    // Deleting the engine's signal leaves the waiter's copy working.
    Lock lock(engine.RunMutex);
    engine.DeleteGroupReadySignal();
    EXPECT_EQ(engine.GroupReadySignal(), nullptr);
    EXPECT_FALSE(engine.ReleaseGroupReadySignal());
  }
  mine->Release();
  waiter.join();
  EXPECT_EQ(woken, 2);

  Lock lock(engine.RunMutex);
  // "mine" still keeps the old signal alive, so its address cannot be reused and comparing the
  // pointers is reliable.
  EXPECT_NE(engine.MakeGroupReadySignal(), mine);  // a new one for the next Run
}

TEST(ChannelText, EntriesEndWithAComma) {
  std::string channel;
  zel::AppendChannelEntry(channel, 1);
  zel::AppendChannelEntry(channel, 11);
  EXPECT_EQ(channel, "1,11,");
  EXPECT_EQ(zel::ChannelEntries(channel), (std::vector<int>{1, 11}));
  // The comma ends an entry rather than separating two, so the trailing "2" is dropped.
  EXPECT_EQ(zel::ChannelEntries("0,2"), (std::vector<int>{0}));
  EXPECT_TRUE(zel::ChannelEntries("").empty());
}

TEST(ClientDescriptor, Formats) {
  EXPECT_STREQ(zel::kLocalClientDescriptor, "local: local\n");
  EXPECT_EQ(zel::NetworkClientDescriptor(3, "127.0.0.1", "alice", 17), "3: 127.0.0.1-alice-17\n");
  // A task client has no address or last number of its own: the loopback address and 0 fill those
  // places, which keeps the format the same as for a network client.
  EXPECT_EQ(zel::TaskClientDescriptor(2, "bob"), "2: 127.0.0.1-bob-0\n");
}

}  // namespace
