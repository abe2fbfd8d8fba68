// The main() of the test programs on Windows, in place of gtest_main.
//
// On Windows, GoogleTest keeps its thread-local values (SCOPED_TRACE, the per-thread result
// reporter) with a watcher thread per thread that used one; the watcher waits for that thread to
// end. A process that exits while such a thread is still waiting is killed by SIGSEGV under wine
// now and then (about 1 run in 150; a plain program with one waiting thread shows it too), even
// though every test passed. So the tests run on a thread of their own: when it ends, its watcher
// wakes, cleans up and ends as well, and main() waits for that before the process exits.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
// windows.h first: tlhelp32.h needs its types.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <thread>

namespace {

// Threads of this process other than the calling one.
int other_thread_count() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    int count = 0;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    int result = 1;
    std::thread tests([&] {
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    });
    tests.join();
    // The watcher ends right after the test thread; give it up to two seconds.
    for (int waited_ms = 0; other_thread_count() > 0 && waited_ms < 2000; ++waited_ms) Sleep(1);
    return result;
}
