// The log file's handle on Windows: opened by its wide name, it appends the
// bytes exactly as given (CR LF only where the log's text put it), refuses a
// second name (a hard link) of someone else's file, and goes back to its
// length at the open when the save has to be undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "log/ExclusiveAppendFile.h"
#include "platform/Text.h"
#include "platform/tests/TemporaryFolder.h"
#include "platform/windows/tests/PlantedNames.h"

namespace {

class ExclusiveAppendFileTest : public ::testing::Test {
protected:
    // An empty path means the folder could not be made, and File would then build bare names
    // relative to the current directory, so every test stops here instead.
    void SetUp() override { ASSERT_FALSE(m_folder.Path().empty()); }
    std::filesystem::path File(const std::wstring& name) const { return m_folder.Path() / name; }
    testing_support::TemporaryFolder m_folder{"zemk-appendfile"};
};

// The name holds characters outside Latin-1 and one above the Basic Multilingual Plane, so the
// file can only be found and opened by its wide name.
TEST_F(ExclusiveAppendFileTest, AppendsTheBytesAsTheyAreByItsWideName) {
    const std::filesystem::path name = File(L"ZEMKRUpdate-\u00e4\u20ac\U0001F600.log");
    std::ofstream(name, std::ios::binary) << "earlier\r\n";
    ExclusiveAppendFile file;
    std::wstring reason;
    ASSERT_TRUE(file.Open(name, &reason)) << platform::ToUtf8(reason);
    // The length 15 counts the literal's terminating NUL as well, so a zero byte, a lone line feed
    // and the byte 0x1A all go in; 9 earlier bytes plus these 15 make the 24 checked below,
    // proving that nothing was added or translated.
    ASSERT_TRUE(file.Write(std::string("caf\xe9 ?\r\nlone\n\x1a", 15), &reason)) << platform::ToUtf8(reason);
    ASSERT_TRUE(file.Close(&reason)) << platform::ToUtf8(reason);
    EXPECT_EQ(planted_windows::Contents(name), std::string("earlier\r\ncaf\xe9 ?\r\nlone\n\x1a", 24));
}

// The file holds the 6 bytes "kept\r\n" when opened, so its length at the open is 6, and CutBack
// must shorten it back to exactly those bytes after the appended line.
TEST_F(ExclusiveAppendFileTest, CutBackReturnsTheFileToItsLengthAtTheOpen) {
    std::ofstream(File(L"cut.log"), std::ios::binary) << "kept\r\n";
    ExclusiveAppendFile file;
    std::wstring reason;
    ASSERT_TRUE(file.Open(File(L"cut.log"), &reason)) << platform::ToUtf8(reason);
    ASSERT_TRUE(file.Write("undone\r\n", &reason));
    EXPECT_TRUE(file.CutBack());
    EXPECT_EQ(planted_windows::Contents(File(L"cut.log")), "kept\r\n");
    // CutBack closes the handle, so Write finds the file closed and returns false with a reason.
    EXPECT_FALSE(file.Write("late", &reason)) << "a closed file takes no bytes";
    EXPECT_FALSE(reason.empty());
}

TEST_F(ExclusiveAppendFileTest, ASecondNameOfAnotherFileIsRefusedAndLeftAlone) {
    planted_windows::PlantedName planted(planted_windows::Kind::HardLink, m_folder.Path(), L"linked.log");
    ASSERT_TRUE(planted.Made()) << "CreateHardLinkW failed: " << ::GetLastError();
    ExclusiveAppendFile file;
    std::wstring reason;
    EXPECT_FALSE(file.Open(planted.Path(), &reason));
    EXPECT_EQ(reason, L"it has more than one name (hard links)");
    EXPECT_TRUE(planted.LeftAlone());
}

// Open shares nothing, so any other opener gets a sharing violation, for reading and for writing
// alike, even one that itself shares everything.
TEST_F(ExclusiveAppendFileTest, WhileItIsOpenNoOtherProgramCanOpenTheFile) {
    ExclusiveAppendFile file;
    std::wstring reason;
    ASSERT_TRUE(file.Open(File(L"ZEMKRUpdate-SN42.log"), &reason)) << platform::ToUtf8(reason);
    const DWORD accesses[] = {GENERIC_READ, GENERIC_WRITE};
    for (const DWORD access : accesses) {
        const HANDLE other = ::CreateFileW(File(L"ZEMKRUpdate-SN42.log").c_str(), access,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // Closes a handle that opened against the expectation, so it is not left open for the
        // checks that follow.
        if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
    }
    ExclusiveAppendFile second;
    // A second ExclusiveAppendFile of this process is refused as well and reports that the file is
    // held.
    EXPECT_FALSE(second.Open(File(L"ZEMKRUpdate-SN42.log"), &reason));
    EXPECT_EQ(reason, L"another program holds it open");
}

}  // namespace
