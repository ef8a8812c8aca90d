/*
 * Checks worker threads and the calls they hand to the main thread, then the critical section and
 * the event. A worker in Synchronize is blocked until the main thread runs its call, which happens
 * in CheckSynchronize or inside WaitFor. The tests therefore pump or wait on the main thread, and
 * plain variables are shared only where such a wait orders the accesses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "platform/rtl/SyncObjs.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"

namespace qb {
namespace {

using namespace std::chrono_literals;

// A worker that runs a given body (with access to its thread) on Execute.
class TLambdaThread final : public TThread {
public:
  using Body = std::function<void(TLambdaThread&)>;
  explicit TLambdaThread(Body body, bool createSuspended = false)
      : TThread(createSuspended), FBody(std::move(body)) {}
  // The wait has to happen here: once this destructor ends, FBody is destroyed and the Execute
  // override is gone, while the worker could still be using both.
  ~TLambdaThread() override {
    Terminate();
    WaitFor();
  }
  using TThread::SetReturnValue;

protected:
  void Execute() override { FBody(*this); }

private:
  Body FBody;
};

// A self-freeing thread that reports its destruction.
class TSelfFreeingThread final : public TThread {
public:
  // Created suspended so that the free-on-terminate flag is set before the thread can run. The
  // referenced flag must outlive the object.
  explicit TSelfFreeingThread(std::atomic<bool>& destroyed) : TThread(true), FDestroyed(destroyed) {
    SetFreeOnTerminate(true);
  }
  ~TSelfFreeingThread() override { FDestroyed.store(true); }

protected:
  void Execute() override {
    // Finishes only when the main thread serves the call, so the test has to keep pumping after
    // the start.
    Synchronize([] { EXPECT_TRUE(IsMainThread()); });
  }

private:
  std::atomic<bool>& FDestroyed;
};

TEST(Threads, SynchronizeRunsOnTheMainThreadAndWaits) {
  EXPECT_TRUE(IsMainThread());
  std::vector<int> order;  // touched by the main thread only, or under the worker's wait
  std::atomic<bool> returned{false};
  auto thread = TThread::Create<TLambdaThread>([&](TLambdaThread& self) {
    EXPECT_FALSE(IsMainThread());
    self.Synchronize([&] {
      EXPECT_TRUE(IsMainThread());
      order.push_back(1);
    });
    order.push_back(2);  // the synchronised call has finished
    returned.store(true);
  });
  // Pump the way a host loop does until the worker got its answer.
  while (!returned.load()) CheckSynchronize(10);
  thread->WaitFor();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Threads, WaitForOnTheMainThreadServesQueuedCallsWithoutDeadlock) {
  int ranOnMain = 0;
  bool terminateRanOnMain = false;
  auto thread = TThread::Create<TLambdaThread>(
      [&](TLambdaThread& self) {
        // The plain counter needs no lock: it is changed on the main thread while the worker waits
        // for each call to return.
        for (int i = 0; i < 50; ++i)
          self.Synchronize([&] {
            if (IsMainThread()) ++ranOnMain;
          });
        self.SetReturnValue(7);
      },
      true);
  // Assigned while the thread is still suspended, so the handler is in place, and the thread
  // variable is set, before the worker can end.
  thread->OnTerminate = [&](TThread& t) {
    terminateRanOnMain = IsMainThread() && &t == thread.get() && t.Finished();
  };
  thread->Start();
  EXPECT_EQ(thread->WaitFor(), 7);  // never pumped before: WaitFor must do it
  EXPECT_EQ(ranOnMain, 50);
  EXPECT_TRUE(terminateRanOnMain);
  EXPECT_EQ(thread->WaitFor(), 7);  // a second wait answers at once
}

TEST(Threads, DestroyingAThreadBlockedInSynchronizeDoesNotDeadlock) {
  std::atomic<bool> queued{false};
  bool ran = false;
  auto thread = TThread::Create<TLambdaThread>([&](TLambdaThread& self) {
    queued.store(true);
    self.Synchronize([&] { ran = true; });
  });
  while (!queued.load()) std::this_thread::sleep_for(1ms);
  // If the destructor only waited, the main thread and the worker would block each other; its
  // WaitFor also runs the queued call, which sets ran.
  thread.reset();  // the destructor waits on the main thread
  EXPECT_TRUE(ran);
}

TEST(Threads, SynchronizeRaisesTheCallsExceptionInTheWorker) {
  std::string caught;
  auto thread = TThread::Create<TLambdaThread>([&](TLambdaThread& self) {
    try {
      self.Synchronize([] { throw EConvertError("bad value"); });
    } catch (const EConvertError& e) {
      caught = e.Message();
    }
    // Leaves Execute uncaught; the thread keeps it as FatalException, and WaitFor itself does not
    // raise it.
    throw std::runtime_error("worker failed");
  });
  thread->WaitFor();
  EXPECT_EQ(caught, "bad value");
  ASSERT_TRUE(thread->FatalException());
  EXPECT_THROW(std::rethrow_exception(thread->FatalException()), std::runtime_error);
}

TEST(Threads, TerminateBeforeStartStillRunsExecute) {
  bool sawTerminated = false;
  TLambdaThread thread([&](TLambdaThread& self) { sawTerminated = self.Terminated(); }, true);
  EXPECT_EQ(thread.WaitFor(), 0);  // never started: answers at once
  // Start does not clear the flag, so Execute still runs and finds itself terminated from the
  // beginning.
  thread.Terminate();
  thread.Start();
  EXPECT_THROW(thread.Start(), EThread);
  thread.WaitFor();
  EXPECT_TRUE(sawTerminated);
  EXPECT_TRUE(thread.Finished());
}

TEST(Threads, FreeOnTerminateThreadDeletesItself) {
  std::atomic<bool> destroyed{false};
  // No owner is kept because the object deletes itself. After the start, the pointer must not be
  // relied on.
  auto* thread = new TSelfFreeingThread(destroyed);
  thread->Start();
  EXPECT_THROW(thread->WaitFor(), EThread);  // the object may vanish at any time
  // Limits the pumping to 30 seconds, so a thread that never frees itself fails the test instead
  // of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!destroyed.load() && std::chrono::steady_clock::now() < deadline) CheckSynchronize(10);
  EXPECT_TRUE(destroyed.load());
}

TEST(Threads, QueueAndCheckSynchronizeRules) {
  std::atomic<int> queuedRuns{0};
  std::atomic<bool> wrongThreadRaised{false};
  auto thread = TThread::Create<TLambdaThread>([&](TLambdaThread&) {
    TThread::Queue(nullptr, [&] { ++queuedRuns; });
    // Nobody waits for a queued call, so its exception is dropped and must not come out of the
    // WaitFor below.
    TThread::Queue(nullptr, [] { throw Exception("dropped"); });
    try {
      // Only the main thread may serve the queue; a call from the worker raises EThread.
      CheckSynchronize();
    } catch (const EThread&) {
      wrongThreadRaised.store(true);
    }
  });
  thread->WaitFor();  // serves the queued calls too
  CheckSynchronize();
  EXPECT_EQ(queuedRuns.load(), 1);
  EXPECT_TRUE(wrongThreadRaised.load());
  EXPECT_FALSE(CheckSynchronize());  // nothing left
}

TEST(SyncObjs, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  TCriticalSection cs;
  cs.Enter();
  cs.Acquire();  // the holder may enter again
  std::atomic<bool> otherGotIt{true};
  // Tried from a second thread because the holder itself would succeed. The flag starts as true,
  // so false can only come from TryEnter.
  std::thread other([&] { otherGotIt.store(cs.TryEnter()); });
  other.join();
  EXPECT_FALSE(otherGotIt.load());
  // Two entries need two exits before another thread can get in.
  cs.Release();
  cs.Leave();
  int counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard lock(cs);
        // An unguarded increment could lose updates; with the lock the total is exactly 4 * 10000.
        ++counter;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, 40000);
}

TEST(SyncObjs, EventResetModes) {
  TEvent manual(true, false);
  EXPECT_EQ(manual.WaitFor(1), wrTimeout);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);  // stays set
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrTimeout);

  TEvent automatic(false, false);
  std::thread setter([&] { automatic.SetEvent(); });
  // The order of the two threads does not matter, since a signal set early stays until this wait
  // takes it.
  EXPECT_EQ(automatic.WaitFor(), wrSignaled);
  setter.join();
  EXPECT_EQ(automatic.WaitFor(0), wrTimeout);  // released one waiter and fell back
}

}  // namespace
}  // namespace qb
