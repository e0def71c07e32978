// The read of an outside file on Linux: what may sit under the name by the
// time it is opened (a FIFO with or without a writer, a device) is opened
// without waiting and refused; a link to a regular file is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/RegularFileReader.h"
#include "platform/tests/TemporaryFolder.h"

namespace {

using platform::RegularFileReader;

class SpecialFileReadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }
    testing_support::TemporaryFolder m_folder{"zemk-special-read"};
};

// A plain open for reading would wait for a writer here until the test's
// time runs out.
TEST_F(SpecialFileReadTest, AFifoWithoutWriterIsRefusedWithoutWaiting) {
    const std::filesystem::path fifo = m_folder.Path() / "wire.trace";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RegularFileReader file;
    std::wstring reason;
    EXPECT_EQ(file.Open(fifo, reason), RegularFileReader::OpenResult::NotRegularFile);
}

TEST_F(SpecialFileReadTest, AFifoWithAWriterAndADeviceAreRefused) {
    const std::filesystem::path fifo = m_folder.Path() / "wire.trace";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // so that a writer may open
    ASSERT_GE(reader, 0);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    RegularFileReader file;
    std::wstring reason;
    EXPECT_EQ(file.Open(fifo, reason), RegularFileReader::OpenResult::NotRegularFile);
    ::close(writer);
    ::close(reader);

    EXPECT_EQ(file.Open("/dev/null", reason), RegularFileReader::OpenResult::NotRegularFile);
}

TEST_F(SpecialFileReadTest, ALinkToARegularFileIsRead) {
    const std::filesystem::path target = m_folder.Path() / "target.trace";
    std::ofstream(target, std::ios::binary) << "0 OPEN\n";
    const std::filesystem::path link = m_folder.Path() / "wire.trace";
    std::filesystem::create_symlink(target, link);
    RegularFileReader file;
    std::wstring reason;
    ASSERT_EQ(file.Open(link, reason), RegularFileReader::OpenResult::Opened);
    char text[16] = {};
    size_t got = 0;
    ASSERT_TRUE(file.Read(text, sizeof text, got, reason));
    EXPECT_EQ(std::string(text, got), "0 OPEN\n");
}

}  // namespace
