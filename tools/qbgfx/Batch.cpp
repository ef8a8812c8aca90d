#include "Batch.h"

#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <thread>

#include "Cli.h"
#include "platform/rtl/SysUtils.h"

namespace qbgfx {

namespace {

// What a worker sends for each item it finishes: the index, the message
// length, then the message. Records stay below PIPE_BUF, so that writes of
// several workers never interleave.
struct RecordHeader {
  uint64_t Index;
  uint32_t Length;
};
constexpr size_t kMaxMessage = PIPE_BUF - sizeof(RecordHeader);

// Shared between the parent and its workers: the next index to hand out and
// what each worker is busy with (-1: nothing), so that a worker's death can
// be put on its item.
struct Shared {
  std::atomic<uint64_t> Next{0};
  std::atomic<int64_t>* Busy = nullptr;  // one per worker, in the same mapping
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

std::string RunTask(const BatchTask& task, size_t index, const std::vector<std::string>& names) {
  try {
    return task(index);
  } catch (const std::bad_alloc&) {
    return names[index] + ": out of memory";
  } catch (const qb::Exception& e) {
    return names[index] + ": " + Cause(e.Message());
  } catch (const std::exception& e) {
    return names[index] + ": " + e.what();
  }
}

void Print(const std::string& message) {
  std::fflush(stdout);
  std::cerr << "qbgfx: " << message << '\n' << std::flush;
}

size_t RunHere(size_t count, const std::string& label, const std::vector<std::string>& names, const BatchTask& task) {
  Progress progress(label, count);
  size_t failed = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::string message = RunTask(task, i, names);
    if (!message.empty()) {
      progress.Clear();
      Print(message);
      ++failed;
    }
    progress.Step(names[i]);
  }
  return failed;
}

[[noreturn]] void WorkerLoop(Shared& shared, size_t slot, size_t count, int out,
                             const std::vector<std::string>& names, const BatchTask& task) {
  for (;;) {
    const uint64_t index = shared.Next.fetch_add(1);
    if (index >= count) break;
    shared.Busy[slot].store(static_cast<int64_t>(index));
    std::string message = RunTask(task, index, names);
    if (message.size() > kMaxMessage) message.resize(kMaxMessage);
    char record[PIPE_BUF];
    const RecordHeader header{index, static_cast<uint32_t>(message.size())};
    std::memcpy(record, &header, sizeof header);
    std::memcpy(record + sizeof header, message.data(), message.size());
    const size_t size = sizeof header + message.size();
    ssize_t n;
    do n = ::write(out, record, size);
    while (n < 0 && errno == EINTR);
    shared.Busy[slot].store(-1);
    if (n != static_cast<ssize_t>(size)) break;  // the parent is gone
  }
  std::fflush(stdout);
  // Leave at once: the library's global state belongs to the parent, whose
  // exit tears it down.
  ::_exit(0);
}

std::string DeathCause(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGKILL) return "killed (the system may have run out of memory)";
    return std::string("crashed (") + strsignal(sig) + ")";
  }
  return "stopped with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

unsigned AvailableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t RunBatch(size_t count, unsigned jobs, const std::string& label, const std::vector<std::string>& names,
                const BatchTask& task) {
  if (count == 0) return 0;
  const size_t workers = std::min<size_t>(std::max(1u, jobs), count);
  if (workers == 1) return RunHere(count, label, names, task);

  const size_t sharedSize = sizeof(Shared) + workers * sizeof(std::atomic<int64_t>);
  static_assert(sizeof(Shared) % alignof(std::atomic<int64_t>) == 0);
  void* memory = ::mmap(nullptr, sharedSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int fds[2];
  if (memory == MAP_FAILED || ::pipe(fds) != 0) {
    if (memory != MAP_FAILED) ::munmap(memory, sharedSize);
    return RunHere(count, label, names, task);
  }
  auto& shared = *new (memory) Shared{};
  shared.Busy = reinterpret_cast<std::atomic<int64_t>*>(static_cast<char*>(memory) + sizeof(Shared));
  for (size_t k = 0; k < workers; ++k) new (&shared.Busy[k]) std::atomic<int64_t>(-1);

  std::fflush(stdout);
  std::cout.flush();
  std::cerr.flush();
  std::vector<pid_t> pids(workers, -1);
  auto spawn = [&](size_t slot) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      WorkerLoop(shared, slot, count, fds[1], names, task);
    }
    pids[slot] = pid;
  };
  for (size_t k = 0; k < workers; ++k) spawn(k);

  Progress progress(label, count);
  size_t failed = 0;
  std::vector<bool> done(count, false);
  auto finish = [&](size_t index, const std::string& message) {
    if (index >= count || done[index]) return;
    done[index] = true;
    if (!message.empty()) {
      progress.Clear();
      Print(message);
      ++failed;
    }
    progress.Step(names[index]);
  };

  // A worker that could not be forked runs nothing; the others take its share.
  size_t alive = 0;
  for (pid_t pid : pids) alive += pid > 0;
  if (alive == 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    ::munmap(memory, sharedSize);
    return RunHere(count, label, names, task);
  }

  std::string pending;
  auto drain = [&](bool block) {
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, block ? 100 : 0) > 0) {
      char buffer[PIPE_BUF * 4];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      while (pending.size() >= sizeof(RecordHeader)) {
        RecordHeader header;
        std::memcpy(&header, pending.data(), sizeof header);
        if (pending.size() < sizeof header + header.Length) break;
        finish(header.Index, pending.substr(sizeof header, header.Length));
        pending.erase(0, sizeof header + header.Length);
      }
      block = false;
    }
  };

  while (alive > 0) {
    drain(true);
    for (size_t k = 0; k < workers; ++k) {
      if (pids[k] <= 0) continue;
      int status = 0;
      if (::waitpid(pids[k], &status, WNOHANG) != pids[k]) continue;
      pids[k] = -1;
      --alive;
      drain(false);  // what it sent before it ended
      const int64_t busy = shared.Busy[k].load();
      if (busy >= 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        finish(static_cast<size_t>(busy), names[static_cast<size_t>(busy)] + ": " + DeathCause(status));
        shared.Busy[k].store(-1);
      }
      // Another worker takes its place while items remain.
      if (shared.Next.load() < count) {
        spawn(k);
        if (pids[k] > 0) ++alive;
      }
    }
  }
  ::close(fds[1]);
  drain(false);
  ::close(fds[0]);
  // Items handed out to no one (every fork failed at the end) still count.
  for (size_t i = 0; i < count; ++i)
    if (!done[i]) finish(i, names[i] + ": not processed (no worker could be started)");
  shared.~Shared();
  ::munmap(memory, sharedSize);
  return failed;
}

}  // namespace qbgfx
