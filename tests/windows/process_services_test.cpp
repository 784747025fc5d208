// The Windows process services against the running system: this program and
// child processes it starts. What Wine does not implement is found out by
// asking, and the test says so as a skip.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <string>

#include "probes/cpu_probe.h"
#include "probes/memory_probe.h"
#include "probes/platform.h"
#include "probes/process_name.h"
#include "tests/support/windows_child.h"

namespace tessivo {
namespace {

using testing::WindowsChild;

int32_t own_pid() { return static_cast<int32_t>(GetCurrentProcessId()); }

int64_t total(const platform::ProcessTimes& times) { return times.kernel + times.user; }

// Keeps this thread busy for about `ms` of wall time.
void burn(DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    volatile unsigned long long sink = 0;
    while (GetTickCount64() < end) sink = sink + 1;
}

TEST(WindowsProcesses, ProcessorCountIsTheSystems) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const int32_t count = platform::processor_count();
    EXPECT_GE(count, 1);
    // One processor group holds at most 64; beyond that the count is larger.
    EXPECT_GE(static_cast<DWORD>(count), info.dwNumberOfProcessors);
}

TEST(WindowsProcesses, SystemTimeNeverGoesBackAndAdvances) {
    int64_t previous = platform::system_time_count();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = platform::system_time_count();
        ASSERT_GE(now, previous);
        previous = now;
    }
    Sleep(20);
    EXPECT_GT(platform::system_time_count(), previous);
}

TEST(WindowsProcesses, OwnTimesGrowWithWork) {
    platform::ProcessTimes before;
    ASSERT_TRUE(platform::read_process_times(own_pid(), before));
    burn(100);
    platform::ProcessTimes after;
    ASSERT_TRUE(platform::read_process_times(own_pid(), after));
    EXPECT_GT(total(after), total(before));
}

TEST(WindowsProcesses, AChildsTimesAreItsOwn) {
    WindowsChild child(L"windows_child.exe", {L"spin", L"2"});
    ASSERT_TRUE(child.started());
    Sleep(300);
    platform::ProcessTimes own_before;
    platform::ProcessTimes child_times;
    platform::ProcessTimes own_after;
    ASSERT_TRUE(platform::read_process_times(own_pid(), own_before));
    ASSERT_TRUE(platform::read_process_times(child.pid(), child_times));
    ASSERT_TRUE(platform::read_process_times(own_pid(), own_after));
    // This program has slept while the child spun: a reading between our own
    // two is our own times handed back for the child.
    if (total(child_times) >= total(own_before) && total(child_times) <= total(own_after)) {
        GTEST_SKIP() << "this system (Wine) answers GetProcessTimes for another process with the caller's own times";
    }
    EXPECT_GT(total(child_times), 0);
    Sleep(300);
    platform::ProcessTimes later;
    ASSERT_TRUE(platform::read_process_times(child.pid(), later));
    EXPECT_GT(total(later), total(child_times));
}

TEST(WindowsProcesses, AnEndedProcessHasNoTimesIdentityOrName) {
    WindowsChild child(L"windows_child.exe", {L"sleep", L"30"});
    ASSERT_TRUE(child.started());
    const int32_t pid = child.pid();
    EXPECT_NE(platform::process_identity(pid), 0u);
    EXPECT_EQ(platform::process_identity(pid), platform::process_start_time(pid));
    EXPECT_EQ(platform::process_name(pid), "windows_child.exe");
    child.release();
    platform::ProcessTimes times;
    EXPECT_FALSE(platform::read_process_times(pid, times));
    EXPECT_EQ(platform::process_identity(pid), 0u);
    EXPECT_EQ(platform::process_name(pid), "");
    EXPECT_EQ(platform::private_resident_bytes(pid), 0u);
}

TEST(WindowsProcesses, StatusTellsARunningProcessFromAnEndedAndAMissingOne) {
    EXPECT_EQ(platform::process_status(own_pid()), ReadingStatus::measured);
    WindowsChild child(L"windows_child.exe", {L"sleep", L"0.1"});
    ASSERT_TRUE(child.started());
    // Ended, but this program still holds its handle: the process object lives on.
    ASSERT_EQ(child.exit_code(10'000), 0);
    EXPECT_EQ(platform::process_status(child.pid()), ReadingStatus::ended);
    const int32_t pid = child.pid();
    child.release();
    // With no handle left Windows forgets the process; Wine keeps its object
    // a while longer, and it still reads as ended.
    const ReadingStatus released = platform::process_status(pid);
    EXPECT_TRUE(released == ReadingStatus::no_such_process || released == ReadingStatus::ended);
    EXPECT_EQ(platform::process_status(0), ReadingStatus::no_such_process);
}

TEST(WindowsProcesses, ProcessIdsBelowOneNameNoProcess) {
    for (const int32_t pid : {0, -1, INT32_MIN}) {
        platform::ProcessTimes times;
        EXPECT_FALSE(platform::read_process_times(pid, times)) << pid;
        EXPECT_EQ(platform::process_identity(pid), 0u) << pid;
        EXPECT_EQ(platform::process_name(pid), "") << pid;
        EXPECT_EQ(platform::private_resident_bytes(pid), 0u) << pid;
    }
}

TEST(WindowsProcesses, TwoChildrenHaveTwoIdentities) {
    WindowsChild first(L"windows_child.exe", {L"sleep", L"30"});
    Sleep(5);
    WindowsChild second(L"windows_child.exe", {L"sleep", L"30"});
    ASSERT_TRUE(first.started() && second.started());
    EXPECT_NE(platform::process_identity(first.pid()), platform::process_identity(second.pid()));
}

TEST(WindowsProcesses, NamesAndTheProcessListHoldTheChild) {
    WindowsChild child(L"windows_child.exe", {L"sleep", L"30"});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(executable_name_of_process(own_pid()), "windows_tests.exe");
    EXPECT_EQ(executable_name_of_process(child.pid()), "windows_child.exe");
    const std::vector<ProcessEntry> processes = platform::list_processes();
    EXPECT_EQ(find_process_name(processes, child.pid()), "windows_child.exe");
    EXPECT_EQ(find_process_name(processes, own_pid()), "windows_tests.exe");
    const auto own_entries = std::count_if(processes.begin(), processes.end(), [](const ProcessEntry& entry) {
        return entry.process_id == static_cast<uint32_t>(own_pid());
    });
    EXPECT_EQ(own_entries, 1);
}

// Whether the working-set list can be read at all here: Wine answers every
// query with ERROR_INVALID_PARAMETER.
bool working_set_readable(DWORD& error) {
    ULONG_PTR count = 0;
    if (QueryWorkingSet(GetCurrentProcess(), &count, sizeof count)) return true;
    error = GetLastError();
    return error == ERROR_BAD_LENGTH;
}

TEST(WindowsProcesses, PrivateWorkingSetGrowsWithTouchedMemory) {
    DWORD error = 0;
    if (!working_set_readable(error)) {
        EXPECT_EQ(private_working_set_bytes(own_pid()), 0u) << "no list, no reading";
        GTEST_SKIP() << "QueryWorkingSet fails here (error " << error
                     << "): this system (Wine) keeps no working-set list; the scan is tested on built buffers";
    }
    WindowsChild small(L"windows_child.exe", {L"memory", L"1"});
    WindowsChild large(L"windows_child.exe", {L"memory", L"64"});
    ASSERT_TRUE(small.started() && large.started());
    Sleep(1000);
    const uint64_t small_bytes = private_working_set_bytes(small.pid());
    const uint64_t large_bytes = private_working_set_bytes(large.pid());
    EXPECT_GT(small_bytes, 0u);
    EXPECT_GE(large_bytes, small_bytes + (60u << 20));
}

TEST(WindowsProcesses, CpuProbeReadsAChildOnceItsBaselineIsTaken) {
    WindowsChild child(L"windows_child.exe", {L"spin", L"2"});
    ASSERT_TRUE(child.started());
    // A process with no processor time yet gives the probe no baseline (its
    // time of 0 reads as none), so the child is read until it has some. This
    // waits busily: where the system answers with the caller's own times
    // (Wine), they grow meanwhile too.
    platform::ProcessTimes times;
    const ULONGLONG give_up = GetTickCount64() + 10'000;
    while ((!platform::read_process_times(child.pid(), times) || times.kernel + times.user == 0) &&
           GetTickCount64() < give_up) {
    }
    ASSERT_GT(times.kernel + times.user, 0) << "the spinning child never showed processor time";
    CpuBaseline baseline;
    cpu_baseline() = baseline;
    EXPECT_EQ(cpu_usage_percent(child.pid()), CPU_BASELINE_TAKEN);
    Sleep(300);
    const double reading = cpu_usage_percent(child.pid());
    EXPECT_GE(reading, 0.0);
    EXPECT_LE(reading, 100.0 + 1e-7);
    child.release();
    EXPECT_EQ(cpu_usage_percent(child.pid()), CPU_NO_READING);
}

}  // namespace
}  // namespace tessivo
