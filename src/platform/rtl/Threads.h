// Threads of the run-time library and main-thread synchronisation.
//
// TThread runs its virtual Execute on a std::thread. Worker threads reach the
// main thread through Synchronize: the call is queued, and the worker waits
// until the main thread has run it in CheckSynchronize, which the host (and
// qbgfx, and the tests) call from their loop. A main thread that waits for a
// worker with TThread::WaitFor keeps running queued calls while it waits, so
// a worker blocked in Synchronize never deadlocks against it.
//
// The main thread is the one that initialised the program's static objects
// (the thread that runs main()).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace qb {

using TThreadMethod = std::function<void()>;

std::thread::id MainThreadID() noexcept;
bool IsMainThread() noexcept;

// Runs `method` on the main thread and returns after it has run. On the main
// thread it runs at once. An exception that `method` raises is raised again
// in the calling thread.
void Synchronize(const TThreadMethod& method);
// Queues `method` for the main thread and returns at once (on the main
// thread it runs at once). Exceptions it raises on the main thread are
// dropped.
void Queue(TThreadMethod method);
// Runs the calls queued for the main thread, waiting up to `timeoutMs`
// milliseconds for a first one when none is queued. Answers whether any call
// ran. Must be called on the main thread (raises EThread otherwise).
bool CheckSynchronize(int timeoutMs = 0);
// A hook called (on the queuing thread) each time a call is queued, so a host
// can wake its loop; empty by default.
void SetWakeMainThread(std::function<void()> wake);

// A thread whose work is the virtual Execute.
//
// Construction never runs Execute: a C++ base constructor cannot call into
// the derived class. A thread created "not suspended" starts in
// AfterConstruction, which TThread::Create<T>(...) calls once the object is
// complete (the platform also starts such a thread only after construction);
// a thread created suspended starts with Start. A final class may instead
// call Start() as the last statement of its own constructor.
//
// Execute always runs once the thread starts (even when Terminate came
// first): it polls Terminated() itself. After Execute the thread runs
// OnTerminate on the main thread (through Synchronize), then, when
// FreeOnTerminate is set, deletes itself.
//
// Destruction: ~TThread requests termination and waits for the thread, but by
// then the derived part is gone, so a class whose Execute uses its own
// members must call Terminate() and WaitFor() in its own destructor.
class TThread {
public:
  explicit TThread(bool createSuspended = true);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // Creates a T (derived from TThread) from `args` and starts it unless it
  // was created suspended. The caller owns the result (release it to a
  // FreeOnTerminate thread).
  template <typename T, typename... Args>
  static std::unique_ptr<T> Create(Args&&... args) {
    auto thread = std::make_unique<T>(std::forward<Args>(args)...);
    thread->AfterConstruction();
    return thread;
  }
  // Starts a thread created not suspended; does nothing otherwise.
  void AfterConstruction();

  // Starts the thread; raises EThread when it was started before or the
  // system cannot create it ("Thread creation error: %s").
  void Start();
  // Sets the termination request that Execute polls.
  void Terminate();
  bool Terminated() const noexcept { return FTerminated.load(); }
  // Waits until the thread has ended (OnTerminate included) and answers its
  // ReturnValue. On the main thread, queued synchronised calls keep running
  // while it waits. Answers at once for a thread never started; raises EThread
  // for a FreeOnTerminate thread and when called from the thread itself.
  int WaitFor();

  bool Started() const noexcept { return FStarted; }
  // True once Execute has returned (or raised).
  bool Finished() const noexcept { return FFinished.load(); }
  bool FreeOnTerminate() const noexcept { return FFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool v) noexcept { FFreeOnTerminate.store(v); }
  int ReturnValue() const noexcept { return FReturnValue.load(); }
  // The exception that ended Execute, if any (it is not raised elsewhere).
  std::exception_ptr FatalException() const noexcept { return FFatalException; }
  std::thread::id ThreadID() const noexcept { return FThreadID; }

  // Runs on the main thread after Execute, with this thread as argument.
  std::function<void(TThread&)> OnTerminate;

  // The synchronisation calls, as members for use inside Execute.
  static void Synchronize(TThread* thread, const TThreadMethod& method);
  void Synchronize(const TThreadMethod& method) { Synchronize(this, method); }
  static void Queue(TThread* thread, TThreadMethod method);

protected:
  virtual void Execute() = 0;
  // Runs OnTerminate on the main thread; called on the thread after Execute.
  virtual void DoTerminate();
  // Called (on the calling thread) when Terminate sets the request.
  virtual void TerminatedSet() {}
  void SetReturnValue(int v) noexcept { FReturnValue.store(v); }

private:
  void Run();

  std::thread FThread;
  std::thread::id FThreadID;
  std::mutex FStartMutex;  // orders Start's writes before Run
  std::mutex FJoinMutex;
  bool FCreateSuspended;
  bool FStarted = false;
  std::atomic<bool> FFreeOnTerminate{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FDone{false};  // Execute and OnTerminate are over
  std::atomic<int> FReturnValue{0};
  std::exception_ptr FFatalException;
};

}  // namespace qb
