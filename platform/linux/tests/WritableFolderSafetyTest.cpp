// The folder the tool writes into, on Linux, against other users: a folder
// swapped for a link after its open, names planted where the report is
// replaced, and a folder that everybody may write (sticky, as /tmp) seen by
// an unprivileged user of the tool.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "platform/Text.h"
#include "platform/TraceFile.h"
#include "platform/WritableFile.h"
#include "platform/linux/tests/PlantedFiles.h"
#include "platform/tests/TemporaryFolder.h"

namespace platform {
namespace {

std::set<std::string> Names(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

class WritableFolderSafetyTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_temporary.Path().empty()); }
    std::filesystem::path In(const std::string& name) const { return m_temporary.Path() / name; }

    testing_support::TemporaryFolder m_temporary{"zemk-folder-safety"};
};

// The folder named by the user is swapped for a link to another folder
// between its open and the creation of the file (the race a path-based
// open loses): every file still goes into the folder that was opened.
TEST_F(WritableFolderSafetyTest, AFolderSwappedForALinkAfterItsOpenDoesNotRedirect) {
    std::filesystem::create_directory(In("out"));
    std::filesystem::create_directory(In("elsewhere"));
    std::wstring reason;
    const auto folder = WritableFolder::Open(In("out"), &reason);
    ASSERT_NE(folder, nullptr) << ToUtf8(reason);
    std::filesystem::rename(In("out"), In("opened"));
    std::filesystem::create_directory_symlink(In("elsewhere"), In("out"));

    std::FILE* file = folder->OpenFromStart("trace.txt", &reason);
    ASSERT_NE(file, nullptr) << ToUtf8(reason);
    std::fclose(file);
    EXPECT_TRUE(folder->ReplaceWhole("report.json", "{}\n", &reason)) << ToUtf8(reason);
    EXPECT_NE(TraceFile::Create(*folder, "wire.txt", &reason), nullptr) << ToUtf8(reason);

    EXPECT_TRUE(Names(In("elsewhere")).empty());
    EXPECT_EQ(Names(In("opened")), (std::set<std::string>{"trace.txt", "report.json", "wire.txt"}));
}

// A link on the way to the folder is the user's own naming (a folder in a
// synced tree, a mount point): followed. Only the file's own name is held
// to the rule.
TEST_F(WritableFolderSafetyTest, ALinkOnTheWayToTheFolderIsFollowed) {
    std::filesystem::create_directory(In("real"));
    std::filesystem::create_directory_symlink(In("real"), In("link"));
    std::wstring reason;
    const auto folder = WritableFolder::Open(In("link"), &reason);
    ASSERT_NE(folder, nullptr) << ToUtf8(reason);
    EXPECT_TRUE(folder->ReplaceWhole("report.json", "{}\n", &reason)) << ToUtf8(reason);
    auto trace = TraceFile::Create(In("link") / "trace.txt", &reason);
    EXPECT_NE(trace, nullptr) << ToUtf8(reason);
    EXPECT_EQ(Names(In("real")), (std::set<std::string>{"report.json", "trace.txt"}));
}

// What another user may have left under the report's name: refused, left
// alone, and no temporary file stays.
class PlantedReportTest : public WritableFolderSafetyTest, public ::testing::WithParamInterface<planted::Case> {};

TEST_P(PlantedReportTest, IsNotReplaced) {
    planted::PlantedFile file(GetParam().kind, m_temporary.Path(), "report.json");
    if (!file.Made()) GTEST_SKIP() << "only root can plant this here";
    const std::set<std::string> before = Names(m_temporary.Path());
    std::wstring reason;
    const auto folder = WritableFolder::Open(m_temporary.Path(), &reason);
    ASSERT_NE(folder, nullptr) << ToUtf8(reason);
    EXPECT_FALSE(folder->ReplaceWhole("report.json", "{}\n", &reason));
    EXPECT_NE(ToUtf8(reason).find(GetParam().reason), std::string::npos) << ToUtf8(reason);
    EXPECT_TRUE(file.LeftAlone());
    EXPECT_EQ(Names(m_temporary.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedReportTest, ::testing::ValuesIn(planted::kCases),
                         [](const ::testing::TestParamInfo<planted::Case>& row) {
                             return std::string(row.param.name);
                         });

// Runs `body` in a forked child as the unprivileged user 65534 (group 65534,
// no other groups) and returns the text it returned; empty when this
// process cannot change its user (it is not root).
std::string RunAsAnotherUser(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const gid_t group = planted::kOtherUser;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
            ::setresuid(planted::kOtherUser, planted::kOtherUser, planted::kOtherUser) != 0) {
            ::_exit(2);
        }
        const std::string text = body();
        const bool sent = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 3);  // no exit handlers: they belong to the test process
    }
    ::close(channel[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return text;
}

std::string Outcome(bool done, const std::wstring& reason) { return done ? "done" : "refused: " + ToUtf8(reason); }

// A folder that every user may write, with the sticky bit (as /tmp), owned
// by root; the tool runs as an unprivileged user. Files that a third user
// left there are neither written nor replaced, and the tool's own reports
// are replaced whole; the kernel's own refusal (a file of the folder's owner
// in a sticky folder) leaves no temporary file.
TEST_F(WritableFolderSafetyTest, InAFolderEverybodyWritesTheToolTakesOnlyItsOwnFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can play two other users";
    constexpr uid_t kThirdUser = 4242;
    ::chmod(m_temporary.Path().c_str(), 0755);
    const std::filesystem::path shared = In("shared");
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    std::ofstream(shared / "theirs.json") << planted::kVictimContents;
    ASSERT_EQ(::chown((shared / "theirs.json").c_str(), kThirdUser, kThirdUser), 0);
    std::filesystem::create_symlink(shared / "theirs.json", shared / "trace.txt");
    ASSERT_EQ(::lchown((shared / "trace.txt").c_str(), kThirdUser, kThirdUser), 0);
    std::ofstream(shared / "roots.json") << planted::kVictimContents;

    const std::string seen = RunAsAnotherUser([&shared] {
        std::wstring reason;
        const auto folder = WritableFolder::OpenFolderOf(shared / "report.json", &reason);
        if (folder == nullptr) return "no folder: " + ToUtf8(reason);
        std::string lines;
        lines += "theirs, replaced: " + Outcome(folder->ReplaceWhole("theirs.json", "{}\n", &reason), reason) + "\n";
        std::FILE* file = folder->OpenFromStart("theirs.json", &reason);
        lines += "theirs, written: " + Outcome(file != nullptr, reason) + "\n";
        if (file != nullptr) std::fclose(file);
        lines += "link, traced: " + Outcome(TraceFile::Create(*folder, "trace.txt", &reason) != nullptr, reason) + "\n";
        lines += "root's, replaced: " + Outcome(folder->ReplaceWhole("roots.json", "{}\n", &reason), reason) + "\n";
        lines += "own, new: " + Outcome(folder->ReplaceWhole("report.json", "1\n", &reason), reason) + "\n";
        lines += "own, again: " + Outcome(folder->ReplaceWhole("report.json", "2\n", &reason), reason) + "\n";
        return lines;
    });
    EXPECT_EQ(seen,
              "theirs, replaced: refused: it belongs to neither this user nor the owner of its folder\n"
              "theirs, written: refused: it belongs to neither this user nor the owner of its folder\n"
              "link, traced: refused: Cannot create the trace file " +
                  (shared / "trace.txt").string() +
                  ": it is a symbolic link\n"
                  "root's, replaced: refused: Operation not permitted\n"
                  "own, new: done\n"
                  "own, again: done\n");
    EXPECT_EQ(planted::Contents(shared / "theirs.json"), planted::kVictimContents);
    EXPECT_EQ(planted::Contents(shared / "roots.json"), planted::kVictimContents);
    EXPECT_EQ(planted::Contents(shared / "report.json"), "2\n");
    struct stat report {};
    ASSERT_EQ(::stat((shared / "report.json").c_str(), &report), 0);
    EXPECT_EQ(report.st_uid, planted::kOtherUser);
    EXPECT_EQ(Names(shared), (std::set<std::string>{"theirs.json", "trace.txt", "roots.json", "report.json"}));
}

}  // namespace
}  // namespace platform
