// The local time's UTC offset on Linux, in time zones east and west of
// Greenwich and off the whole hour (TZ as POSIX spells it: the sign is the
// other way round), and the machine's name as the kernel holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include "platform/HostName.h"
#include "platform/SystemTime.h"

namespace {

// TZ set for the object's life, then as it was.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* before = std::getenv("TZ")) m_before = before;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (m_before) {
            ::setenv("TZ", m_before->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> m_before;
};

struct ZoneRow {
    const char* zone;
    int offsetMinutes;
};

class SystemTimeZones : public ::testing::TestWithParam<ZoneRow> {};

TEST_P(SystemTimeZones, GiveTheOffsetOfTheLocalTime) {
    const ScopedTimeZone zone(GetParam().zone);
    const std::time_t before = std::time(nullptr);
    const platform::LocalTime local = platform::SystemLocalTime();
    EXPECT_EQ(local.utcOffsetMinutes, GetParam().offsetMinutes);
    // The local time less its offset is UTC now (the second may turn between).
    std::tm utc{};
    ::gmtime_r(&before, &utc);
    const int localMinute = (local.hour * 60 + local.minute - local.utcOffsetMinutes + 2 * 1440) % 1440;
    const int utcMinute = utc.tm_hour * 60 + utc.tm_min;
    EXPECT_LE((localMinute - utcMinute + 1440) % 1440, 1) << local.hour << ":" << local.minute;
}

INSTANTIATE_TEST_SUITE_P(Rows, SystemTimeZones,
                         ::testing::Values(ZoneRow{"UTC0", 0}, ZoneRow{"EST5", -300}, ZoneRow{"CET-1", 60},
                                           ZoneRow{"IST-5:30", 330}, ZoneRow{"NPT-5:45", 345},
                                           ZoneRow{"NST3:30", -210}),
                         [](const ::testing::TestParamInfo<ZoneRow>& row) { return std::to_string(row.index); });

TEST(HostNameTest, IsTheKernelsName) {
    std::ifstream file("/proc/sys/kernel/hostname");
    std::string kernels;
    std::getline(file, kernels);
    ASSERT_FALSE(kernels.empty());
    EXPECT_EQ(platform::HostName(), kernels);
}

}  // namespace
