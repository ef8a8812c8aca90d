/*
 * Implements waiting and signalling for TEvent: a mutex guards the flag, and the condition
 * variable wakes waiters to check it again.
 */
#include "platform/rtl/SyncObjs.h"

#include <chrono>

namespace qb {

void TEvent::SetEvent() {
  {
    std::lock_guard lock(FMutex);
    FSignaled = true;
  }
  if (FManualReset)
    FSignal.notify_all();
  else
    FSignal.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard lock(FMutex);
  FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs) {
  std::unique_lock lock(FMutex);
  const auto signaled = [this] { return FSignaled; };
  if (timeoutMs == Infinite)
    FSignal.wait(lock, signaled);
  else if (!FSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), signaled))
    return wrTimeout;
  // Cleared while the lock is still held, so one signal lets only one waiter through.
  if (!FManualReset) FSignaled = false;
  return wrSignaled;
}

}  // namespace qb
