// The read of an outside file (a wire trace to replay), on every platform: a
// regular file reads back whole, whatever the size of the reads; a folder is
// no regular file; a missing file fails in fixed words. The platform's
// special files (FIFOs, devices, pipes) are in each platform's tests.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/RegularFileReader.h"
#include "platform/tests/TemporaryFolder.h"

namespace {

using platform::RegularFileReader;

class RegularFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }
    testing_support::TemporaryFolder m_folder{"zemk-read"};
};

TEST_F(RegularFileReaderTest, ReadsAFileWholeInReadsOfAnySize) {
    std::string contents;
    for (int i = 0; i < 20000; ++i) contents += static_cast<char>(i * 7 % 256);
    const std::filesystem::path name = m_folder.Path() / "wire.trace";
    std::ofstream(name, std::ios::binary) << contents;

    for (const size_t readSize : {1, 1000, 65536}) {
        RegularFileReader file;
        std::wstring reason;
        ASSERT_EQ(file.Open(name, reason), RegularFileReader::OpenResult::Opened) << reason.size();
        EXPECT_EQ(file.Size(), contents.size());
        std::string read;
        std::string buffer(readSize, '\0');
        size_t got = 0;
        while (file.Read(buffer.data(), buffer.size(), got, reason) && got > 0) read.append(buffer, 0, got);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(read, contents) << "reads of " << readSize;
    }
}

TEST_F(RegularFileReaderTest, AFolderIsNoRegularFileAndAMissingFileSaysSo) {
    RegularFileReader file;
    std::wstring reason;
    EXPECT_EQ(file.Open(m_folder.Path(), reason), RegularFileReader::OpenResult::NotRegularFile);
    size_t got = 0;
    char byte = 0;
    EXPECT_FALSE(file.Read(&byte, 1, got, reason));

    EXPECT_EQ(file.Open(m_folder.Path() / "missing.trace", reason), RegularFileReader::OpenResult::Failed);
    EXPECT_EQ(reason, L"No such file or directory");
}

}  // namespace
