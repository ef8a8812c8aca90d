#include "platform/rtl/Threads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <system_error>

#include "platform/rtl/SysUtils.h"

namespace qb {

namespace {

std::thread::id& MainId() noexcept {
  static std::thread::id id = std::this_thread::get_id();
  return id;
}
// Fixes the main thread during static initialisation, which runs on it.
[[maybe_unused]] const bool gMainIdCaptured = (MainId(), true);

// One call queued for the main thread.
struct TSyncCall {
  TThreadMethod FMethod;
  bool FWaited = false;  // a Synchronize caller waits for it; a Queue caller does not
  bool FDone = false;
  std::exception_ptr FError;
};

// The queue of calls for the main thread. `FQueued` wakes the main thread
// (a call was queued, or a thread it may wait for has ended); `FRan` wakes
// the workers waiting for their calls.
struct TSyncState {
  std::mutex FMutex;
  std::condition_variable FQueued;
  std::condition_variable FRan;
  std::deque<std::shared_ptr<TSyncCall>> FCalls;
  std::function<void()> FWake;
};

TSyncState& SyncState() {
  static TSyncState state;
  return state;
}

void Post(const std::shared_ptr<TSyncCall>& call) {
  TSyncState& s = SyncState();
  std::function<void()> wake;
  {
    std::lock_guard lock(s.FMutex);
    s.FCalls.push_back(call);
    wake = s.FWake;
  }
  s.FQueued.notify_all();
  if (wake) wake();
}

// Runs every call queued so far; answers whether there was any.
bool RunQueuedCalls() {
  TSyncState& s = SyncState();
  std::deque<std::shared_ptr<TSyncCall>> calls;
  {
    std::lock_guard lock(s.FMutex);
    calls.swap(s.FCalls);
  }
  for (const auto& call : calls) {
    try {
      call->FMethod();
    } catch (...) {
      if (call->FWaited) call->FError = std::current_exception();
    }
    {
      std::lock_guard lock(s.FMutex);
      call->FDone = true;
    }
    s.FRan.notify_all();
  }
  return !calls.empty();
}

}  // namespace

std::thread::id MainThreadID() noexcept { return MainId(); }
bool IsMainThread() noexcept { return std::this_thread::get_id() == MainId(); }

void Synchronize(const TThreadMethod& method) {
  if (IsMainThread()) {
    method();
    return;
  }
  auto call = std::make_shared<TSyncCall>();
  call->FMethod = method;
  call->FWaited = true;
  Post(call);
  TSyncState& s = SyncState();
  std::exception_ptr error;
  {
    std::unique_lock lock(s.FMutex);
    s.FRan.wait(lock, [&] { return call->FDone; });
    error = std::move(call->FError);  // the main thread keeps no share of it
  }
  if (error) std::rethrow_exception(error);
}

void Queue(TThreadMethod method) {
  if (IsMainThread()) {
    try {
      method();
    } catch (...) {
    }
    return;
  }
  auto call = std::make_shared<TSyncCall>();
  call->FMethod = std::move(method);
  Post(call);
}

bool CheckSynchronize(int timeoutMs) {
  if (!IsMainThread()) throw EThread("CheckSynchronize called from a thread that is not the main thread");
  if (timeoutMs > 0) {
    TSyncState& s = SyncState();
    std::unique_lock lock(s.FMutex);
    s.FQueued.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !s.FCalls.empty(); });
  }
  return RunQueuedCalls();
}

void SetWakeMainThread(std::function<void()> wake) {
  TSyncState& s = SyncState();
  std::lock_guard lock(s.FMutex);
  s.FWake = std::move(wake);
}

// ---------------------------------------------------------------- TThread

TThread::TThread(bool createSuspended) : FCreateSuspended(createSuspended) {}

TThread::~TThread() {
  if (!FThread.joinable()) return;
  if (std::this_thread::get_id() == FThread.get_id()) {
    FThread.detach();  // a FreeOnTerminate thread deleting itself
    return;
  }
  Terminate();
  WaitFor();
}

void TThread::AfterConstruction() {
  if (!FCreateSuspended && !FStarted) Start();
}

void TThread::Start() {
  std::lock_guard lock(FStartMutex);  // Run waits until the fields below are set
  if (FStarted) throw EThread("Cannot call Start on a running or terminated thread");
  try {
    FThread = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    throw EThread(Format("Thread creation error: %s", e.what()));
  }
  FThreadID = FThread.get_id();
  FStarted = true;
}

void TThread::Terminate() {
  FTerminated.store(true);
  TerminatedSet();
}

void TThread::Run() {
  { std::lock_guard lock(FStartMutex); }
  try {
    Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  FFinished.store(true);
  try {
    DoTerminate();
  } catch (...) {
    if (!FFatalException) FFatalException = std::current_exception();
  }
  if (FFreeOnTerminate) {
    delete this;
    return;
  }
  TSyncState& s = SyncState();
  {
    std::lock_guard lock(s.FMutex);
    FDone.store(true);
  }
  s.FQueued.notify_all();  // a main thread in WaitFor may be waiting for this
}

void TThread::DoTerminate() {
  if (OnTerminate) Synchronize([this] { OnTerminate(*this); });
}

int TThread::WaitFor() {
  if (!FStarted) return ReturnValue();
  if (std::this_thread::get_id() == FThreadID) return ReturnValue();  // cannot wait for itself
  if (FFreeOnTerminate && !FDone) throw EThread("Cannot call WaitFor on a thread that frees itself");
  if (IsMainThread()) {
    // Keep serving the worker's synchronised calls until it is done.
    TSyncState& s = SyncState();
    while (!FDone.load()) {
      {
        std::unique_lock lock(s.FMutex);
        s.FQueued.wait(lock, [&] { return FDone.load() || !s.FCalls.empty(); });
      }
      RunQueuedCalls();
    }
  }
  std::lock_guard lock(FJoinMutex);
  if (FThread.joinable()) FThread.join();
  return ReturnValue();
}

void TThread::Synchronize(TThread*, const TThreadMethod& method) { qb::Synchronize(method); }

void TThread::Queue(TThread*, TThreadMethod method) { qb::Queue(std::move(method)); }

}  // namespace qb
