// The Windows resource reads against real child processes that each leak one
// thing: the figure of what leaks climbs, the other counts stay put, and a
// figure the system does not keep reads as not read (-1), never as 0.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "probes/platform.h"
#include "tests/support/windows_child.h"

namespace tessivo {
namespace {

using testing::WindowsChild;

constexpr Resource COUNTS[] = {Resource::threads, Resource::handles, Resource::gdi_objects, Resource::user_objects};

ResourceValues read_all(int32_t pid) {
    ResourceValues values;
    EXPECT_TRUE(platform::read_quick_resources(pid, values));
    EXPECT_TRUE(platform::read_slow_resources(pid, values));
    return values;
}

// Whether GetGuiResources counts here: Wine leaves it unimplemented.
bool gui_objects_counted() {
    SetLastError(ERROR_SUCCESS);
    return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) != 0 || GetLastError() == ERROR_SUCCESS;
}

struct LeakCase {
    const wchar_t* what;  // windows_leak_child's argument
    Resource climbs;
};

// Starts a child leaking one step every 10 ms and reads it twice, a second apart.
void expect_only_climbs(const LeakCase& leak) {
    SCOPED_TRACE(resource_info(leak.climbs).name);
    WindowsChild child(L"windows_leak_child.exe", {leak.what, L"10"});
    ASSERT_TRUE(child.started());
    Sleep(300);
    const ResourceValues before = read_all(child.pid());
    Sleep(1000);
    const ResourceValues after = read_all(child.pid());
    ASSERT_TRUE(child.running()) << "the child ended with " << child.exit_code();
    for (const Resource resource : COUNTS) {
        SCOPED_TRACE(resource_info(resource).name);
        if (resource == leak.climbs) {
            // Some 100 steps; a slow machine takes fewer.
            EXPECT_GE(after[resource] - before[resource], 20) << before[resource] << " to " << after[resource];
        } else if (before[resource] >= 0) {
            EXPECT_LE(after[resource] - before[resource], 2) << before[resource] << " to " << after[resource];
        }
    }
    EXPECT_GT(after[Resource::private_bytes_kb], 0);
}

TEST(WindowsResources, ThreadsAndHandlesClimbWithTheirLeakAlone) {
    for (const LeakCase& leak : {LeakCase{L"threads", Resource::threads}, LeakCase{L"handles", Resource::handles}}) {
        expect_only_climbs(leak);
    }
}

// Counted exactly: a hundred events more are a hundred handles more, ten
// waiting threads ten threads more (read of this program itself).
TEST(WindowsResources, HandlesAndThreadsAreCountedExactly) {
    const auto own = static_cast<int32_t>(GetCurrentProcessId());
    const ResourceValues before = read_all(own);
    std::vector<HANDLE> events;
    for (int count = 0; count < 100; ++count) events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> threads;
    for (int count = 0; count < 10; ++count) {
        threads.push_back(CreateThread(
            nullptr, 0, [](void* wake) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(wake), INFINITE); },
            stop, 0, nullptr));
    }
    const ResourceValues after = read_all(own);
    SetEvent(stop);
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 10'000);
    for (const HANDLE handle : threads) CloseHandle(handle);
    for (const HANDLE handle : events) CloseHandle(handle);
    CloseHandle(stop);
    // The stop event and the threads' handles are handles too.
    EXPECT_EQ(after[Resource::handles] - before[Resource::handles], 100 + 1 + 10);
    EXPECT_EQ(after[Resource::threads] - before[Resource::threads], 10);
}

TEST(WindowsResources, GuiObjectsClimbWithTheirLeakAlone) {
    WindowsChild idle(L"windows_leak_child.exe", {L"nothing", L"100"});
    ASSERT_TRUE(idle.started());
    Sleep(300);
    ResourceValues values;
    ASSERT_TRUE(platform::read_quick_resources(idle.pid(), values));
    if (!gui_objects_counted()) {
        EXPECT_EQ(values[Resource::gdi_objects], -1);
        EXPECT_EQ(values[Resource::user_objects], -1);
        GTEST_SKIP() << "GetGuiResources is not implemented on this system (Wine): GDI and USER objects read as not read";
    }
    EXPECT_GE(values[Resource::gdi_objects], 0);
    for (const LeakCase& leak : {LeakCase{L"gdi", Resource::gdi_objects}, LeakCase{L"user", Resource::user_objects}}) {
        expect_only_climbs(leak);
    }
}

// The GUI object quotas: the system's own under its key, else Windows'
// default of 10,000. The test sets the GDI quota for a moment (the system
// reads it only at boot) and puts back what was there.
TEST(WindowsResources, GuiObjectQuotaIsTheSystemsSettingElseTenThousand) {
    HKEY key = nullptr;
    // Made where it is missing (a fresh Wine prefix has no such key).
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows", 0, nullptr,
                        0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        GTEST_SKIP() << "the quota's key cannot be written (needs administrator rights)";
    }
    const wchar_t* const name = L"GDIProcessHandleQuota";
    DWORD kept = 0;
    DWORD size = sizeof kept;
    const bool had = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&kept), &size) == ERROR_SUCCESS;
    const struct {
        const char* shows;
        DWORD set;  // 0: no value
        int64_t limit;
    } rows[] = {{"no setting: the default", 0, 10'000}, {"the system's setting", 12'345, 12'345}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shows);
        if (row.set == 0) {
            RegDeleteValueW(key, name);
        } else {
            ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&row.set), sizeof row.set),
                      ERROR_SUCCESS);
        }
        const ResourceLimits limits = platform::read_resource_limits(static_cast<int32_t>(GetCurrentProcessId()));
        EXPECT_EQ(limits.gdi_objects, row.limit);
        EXPECT_GT(limits.user_objects, 0);
    }
    if (had) {
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kept), sizeof kept);
    } else {
        RegDeleteValueW(key, name);
    }
    RegCloseKey(key);
}

TEST(WindowsResources, AnEndedProcessReadsNothing) {
    WindowsChild ended(L"windows_leak_child.exe", {L"nothing", L"100"});
    ASSERT_TRUE(ended.started());
    const int32_t pid = ended.pid();
    ended.release();
    ResourceValues values;
    EXPECT_FALSE(platform::read_quick_resources(pid, values));
    EXPECT_FALSE(platform::read_slow_resources(pid, values));
    for (const int64_t value : values.value) EXPECT_EQ(value, -1);
}

}  // namespace
}  // namespace tessivo
