// A bulk worker's lower priority stays with that worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/threads.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int nice_of_this_thread() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST(ThreadPriority, OnlyTheCallingThreadYields) {
    const int caller = nice_of_this_thread();
    int worker_before = 0;
    int worker_after = 0;
    std::thread worker([&] {
        worker_before = nice_of_this_thread();
        veltrano::make_this_thread_background();
        worker_after = nice_of_this_thread();
    });
    worker.join();
    EXPECT_EQ(worker_after, std::min(19, worker_before + 10));
    EXPECT_EQ(nice_of_this_thread(), caller) << "the thread that started the worker keeps its priority";
    // Threads started later do not inherit a worker's priority from the process.
    std::thread later([&] { EXPECT_EQ(nice_of_this_thread(), caller); });
    later.join();
}

}  // namespace
#endif
