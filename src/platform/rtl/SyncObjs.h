// Synchronisation objects of the run-time library: a recursive critical
// section and an event that threads can wait for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qb {

// A lock that the thread holding it may enter again (each Enter needs its
// Leave). Also usable with std::lock_guard / std::scoped_lock.
class TCriticalSection {
public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  void Acquire() { Enter(); }
  void Release() { Leave(); }
  bool TryEnter() { return FMutex.try_lock(); }

  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

private:
  std::recursive_mutex FMutex;
};

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };
using enum TWaitResult;

// An event in the signalled or non-signalled state. A manual-reset event
// stays signalled until ResetEvent and releases every waiter; an auto-reset
// event releases one waiter and falls back to non-signalled.
class TEvent {
public:
  static constexpr uint32_t Infinite = 0xFFFFFFFFu;

  explicit TEvent(bool manualReset = true, bool initialState = false)
      : FManualReset(manualReset), FSignaled(initialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits up to `timeoutMs` milliseconds (Infinite: without limit).
  TWaitResult WaitFor(uint32_t timeoutMs = Infinite);

private:
  std::mutex FMutex;
  std::condition_variable FSignal;
  const bool FManualReset;
  bool FSignaled;
};

}  // namespace qb
