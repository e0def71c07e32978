// The folder the tool writes into, held open: the files go into it, a file
// replaced whole leaves no temporary file behind, and what is no folder or
// no single name is refused. (A folder renamed or swapped after its open:
// the platforms' own tests.)
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/FileNames.h"
#include "platform/Text.h"
#include "platform/TraceFile.h"
#include "platform/WritableFile.h"
#include "platform/tests/TemporaryFolder.h"

namespace platform {
namespace {

// Reads the file as raw bytes into a string. If the file cannot be opened, the stream fails and
// the result is empty.
std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects bare file names, not full paths, so results compare directly against sets of plain
// names regardless of listing order.
std::set<std::filesystem::path> Names(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Returns true only if OpenFromStart gives a file, every byte is written and fclose succeeds. On a
// refused open, `reason` carries the folder's explanation.
bool WriteWith(const WritableFolder& folder, const std::filesystem::path& name, const std::string& bytes,
               std::wstring* reason) {
    std::FILE* file = folder.OpenFromStart(name, reason);
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose sits left of &&, so it is called even after a short write and the handle is always
    // closed.
    return std::fclose(file) == 0 && written;
}

class WritableFolderTest : public ::testing::Test {
protected:
    // The ASSERT ends the test if no temporary folder exists. "out" is created empty, so each
    // test's name sets start from nothing.
    void SetUp() override {
        ASSERT_FALSE(m_temporary.Path().empty());
        std::filesystem::create_directory(Out());
    }
    std::filesystem::path Out() const { return m_temporary.Path() / "out"; }

    // Uses EXPECT rather than ASSERT because ASSERT cannot return from a function with a value.
    // Callers then ASSERT on the pointer.
    std::unique_ptr<WritableFolder> OpenOut() {
        std::wstring reason;
        auto folder = WritableFolder::Open(Out(), &reason);
        EXPECT_NE(folder, nullptr) << ToUtf8(reason);
        return folder;
    }

    testing_support::TemporaryFolder m_temporary{"zemk-folder"};
};

// The trace, the report and a plain file all go into the folder opened.
TEST_F(WritableFolderTest, EveryFileGoesIntoTheFolder) {
    const auto folder = OpenOut();
    ASSERT_NE(folder, nullptr);
    std::wstring reason;
    EXPECT_TRUE(WriteWith(*folder, "trace.txt", "1 OUT 00\n", &reason)) << ToUtf8(reason);
    EXPECT_TRUE(folder->ReplaceWhole("report.json", "{}\n", &reason)) << ToUtf8(reason);
    // The trace is created through the same opened folder, not by path, so all three files land in
    // it.
    auto trace = TraceFile::Create(*folder, "wire.txt", &reason);
    ASSERT_NE(trace, nullptr) << ToUtf8(reason);
    EXPECT_TRUE(trace->Close(&reason)) << ToUtf8(reason);
    // Exactly these three names appear, which shows ReplaceWhole left no temporary file behind.
    EXPECT_EQ(Names(Out()), (std::set<std::filesystem::path>{"trace.txt", "report.json", "wire.txt"}));
    EXPECT_EQ(Contents(Out() / "trace.txt"), "1 OUT 00\n");
    EXPECT_EQ(Contents(Out() / "report.json"), "{}\n");
}

TEST_F(WritableFolderTest, ReplaceWholeWritesANewFileOrReplacesTheOldOneAndLeavesNoOther) {
    const auto folder = OpenOut();
    ASSERT_NE(folder, nullptr);
    std::wstring reason;
    ASSERT_TRUE(folder->ReplaceWhole("report.json", "first\n", &reason)) << ToUtf8(reason);
    EXPECT_EQ(Contents(Out() / "report.json"), "first\n");
    // Writing a longer content and then a shorter one: if "3\n" alone remains, the file was
    // replaced whole, not overwritten in place, which would keep the old tail.
    ASSERT_TRUE(folder->ReplaceWhole("report.json", "second, longer\n", &reason)) << ToUtf8(reason);
    ASSERT_TRUE(folder->ReplaceWhole("report.json", "3\n", &reason)) << ToUtf8(reason);
    EXPECT_EQ(Contents(Out() / "report.json"), "3\n");
    EXPECT_EQ(Names(Out()), (std::set<std::filesystem::path>{"report.json"}));
}

// A folder at the name is not a file the tool may replace: it stays, and no
// temporary file is left beside it.
TEST_F(WritableFolderTest, ReplaceWholeRefusesAFolderAtTheNameAndLeavesNothing) {
    // A directory is created at the target name before the folder is opened.
    std::filesystem::create_directory(Out() / "report.json");
    const auto folder = OpenOut();
    ASSERT_NE(folder, nullptr);
    std::wstring reason;
    EXPECT_FALSE(folder->ReplaceWhole("report.json", "{}\n", &reason));
    EXPECT_EQ(reason, L"it is not a regular file");
    EXPECT_TRUE(std::filesystem::is_directory(Out() / "report.json"));
    EXPECT_EQ(Names(Out()), (std::set<std::filesystem::path>{"report.json"}));
}

TEST_F(WritableFolderTest, ANameWithAFolderPartIsNotTaken) {
    std::filesystem::create_directory(Out() / "sub");
    const auto folder = OpenOut();
    ASSERT_NE(folder, nullptr);
    const std::filesystem::path name = std::filesystem::path("sub") / "file.txt";
    // Three names that are not a single name: one with a folder part, "..", and an empty one. Each
    // must be refused with a reason by both calls.
    for (const std::filesystem::path& bad : {name, std::filesystem::path(".."), std::filesystem::path("")}) {
        SCOPED_TRACE(ToUtf8(PathText(bad)));
        std::wstring reason;
        EXPECT_EQ(folder->OpenFromStart(bad, &reason), nullptr);
        EXPECT_FALSE(reason.empty());
        // The reason is cleared so the following check sees ReplaceWhole's own reason, not the one
        // left by OpenFromStart.
        reason.clear();
        EXPECT_FALSE(folder->ReplaceWhole(bad, "x", &reason));
        EXPECT_FALSE(reason.empty());
    }
    // Nothing may appear inside "sub" or beside "out", which shows neither call followed the name
    // out of the folder.
    EXPECT_TRUE(Names(Out() / "sub").empty());
    EXPECT_EQ(Names(m_temporary.Path()), (std::set<std::filesystem::path>{"out"}));
}

TEST_F(WritableFolderTest, AFolderThatIsMissingOrAFileIsNotOpened) {
    // The temporary stream is written and closed at the end of this statement, before any Open
    // runs.
    std::ofstream(Out() / "file.txt") << "x";
    std::wstring reason;
    EXPECT_EQ(WritableFolder::Open(Out() / "missing", &reason), nullptr);
    EXPECT_EQ(reason, L"No such file or directory");
    EXPECT_EQ(WritableFolder::Open(Out() / "file.txt", &reason), nullptr);
    EXPECT_EQ(reason, L"Not a directory");
}

TEST_F(WritableFolderTest, ABareNameIsInTheCurrentDirectory) {
    m_temporary.Enter();
    std::wstring reason;
    const auto folder = WritableFolder::OpenFolderOf("bare.txt", &reason);
    ASSERT_NE(folder, nullptr) << ToUtf8(reason);
    // An empty Path stands for the current directory. The write must land in m_temporary.Path(),
    // which the test makes current with Enter.
    EXPECT_TRUE(folder->Path().empty());
    EXPECT_TRUE(WriteWith(*folder, "bare.txt", "here", &reason)) << ToUtf8(reason);
    EXPECT_EQ(Contents(m_temporary.Path() / "bare.txt"), "here");
}

}  // namespace
}  // namespace platform
