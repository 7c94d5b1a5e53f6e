#include "platform/ThreadId.h"
#include "support/TestEnv.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

int OwnNice() {
    return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
}

} // namespace

// A program started niced (here a child whose main thread takes nice 7) keeps its workers at or
// below its own priority: a worker asking for nice 0 or 5 gets 7, one asking for 10 gets 10,
// whether or not the system would let the thread raise itself.
TEST(ThreadNice, AWorkerNeverRunsAboveTheProgramsOwnPriority) {
    EXPECT_EQ(qbtest::RunInChild([] {
                  if (::setpriority(PRIO_PROCESS, id_t(::getpid()), 7) != 0) return 90;
                  const struct {
                      int asked, expected;
                  } cases[] = {{0, 7}, {5, 7}, {7, 7}, {10, 10}, {19, 19}};
                  int code = 0;
                  for (size_t i = 0; i < std::size(cases) && code == 0; ++i) {
                      std::thread worker([&] {
                          if (!platform::SetCurrentThreadNiceNotAboveProcess(cases[i].asked))
                              code = 10 + int(i);
                          else if (OwnNice() != cases[i].expected)
                              code = 20 + int(i);
                      });
                      worker.join();
                  }
                  return code;
              }),
              0);
}
