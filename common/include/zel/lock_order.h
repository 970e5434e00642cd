// Every mutex of the server and the order in which they are taken. A thread
// that holds a lock of a row takes only locks of later rows; the locks of
// one row are never held together. The rows checked by the compiler carry
// GUARDED_BY/REQUIRES/ACQUIRED_BEFORE at their declarations
// (zel/thread_annotations.h, zel/mutex.h).
//
//   1. RunEngine::RunMutex (OwnedMutex)        run state, RunQueue, RunGroup list and flags,
//                                              the Catalogue while a Run reads it (the
//                                              accessors' run-time check is the analysis'
//                                              assertion; code that may find it held takes
//                                              LockUnlessHeld)
//   2. TaskStore::TaskDbMutex                  the task database connection
//      TaskThreads::stopMutex_                 the task threads' stop flag and its wake-up
//      NetworkService::sessionsMutex_          the Sessions of the service
//      NetworkService::readyMutex_             the listener's start-up handshake
//   3. TaskThreads::PendingTaskRunsMutex       started task runs not yet taken by waittask
//      RunDriver::threadsMutex_                the Run's worker threads
//      RunEngine::FailedItemsMutex             every RunGroup's failed-items field
//      UserDirectory::UserFileMutex            one change of the user file at a time
//      GroupVariables::namesMutex_             the cached Variable names of Groups
//   4. UserDirectory::cacheMutex_              the last reading of the user file
//      OnlineList::OnlineListMutex             the logged-in clients
//      ClientAddressList::mutex_               the client address text
//      ServerLog::ServerLogMutex               one append to the server log at a time
//      LoginThrottle::mutex_                   the failed-login counts
//      RefusalLog::mutex_                      the refusals not yet logged
//      CountingSemaphore::mutex_               the semaphore's count
//      CConsolePort::attachMutex_              the console window the port reports to
//      the ODBC installer's mutex              one configuration-mode sequence at a time
//      the ODBC environment mutex              one environment made or freed at a time
//      ResultSet's read-ahead mutex            the batches between the fetch thread and
//                                              its reader
//
//   DataFilePlaces::DataFileMutex, one per RunGroup, is held alone: a result
//   file writer takes no other lock while it holds its RunGroup's, never
//   holds two RunGroups' at once, and nobody takes one with a lock of the
//   table held.
//
//   RunDriver::WorkerState::ownMutex, one per item worker, stands in for a
//   DataFileMutex while the worker writes a select's records to files that
//   only it writes; the result set it reads then takes its read-ahead mutex
//   under it.
#pragma once
