// The threads a bulk build sorts on: ForEach hands numbered tasks to up to GetSize() threads, the calling
// thread among them, and returns when all are done. Tasks must not share what they write. A task's
// exception reaches the caller of ForEach (the first one, once every thread has stopped); a thread the
// system refuses leaves its share to the others.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

class cThreadTeam {
 public:
  // `threads` at most; 0: one per hardware thread.
  explicit cThreadTeam(uint32_t threads);

  uint32_t GetSize() const { return mSize; }
  // Runs task(i) for every i below `count`, each once, on the team.
  template <class Task>
  void ForEach(size_t count, Task task) const;

 private:
  uint32_t mSize;
};

template <class Task>
void cThreadTeam::ForEach(size_t count, Task task) const {
  const size_t helpers = std::min<size_t>(mSize, count) - (count != 0 ? 1 : 0);
  if (helpers == 0) {
    for (size_t i = 0; i < count; i++) task(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto work = [&] {
    try {
      for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
      next.store(count);  // the others stop at their next task
    }
  };
  std::vector<std::thread> threads;
  try {
    threads.reserve(helpers);
    for (size_t t = 0; t < helpers; t++) threads.emplace_back(work);
  } catch (const std::system_error&) {  // fewer helpers: those made and this thread take every task
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}
