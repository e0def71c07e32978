// The rule for a file the tool writes, on what the system reports about it.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"
#include "platform/WritableFile.h"

namespace {

using platform::OpenedFileFacts;

// One table row: a name for the test's suffix, the facts reported for an opened file, and the
// refusal text the rule must give.
struct RuleCase {
    const char* name;
    OpenedFileFacts facts;
    std::wstring refusal;  // empty: written
};

// Lets gtest print a failing row by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const RuleCase& c) { return out << c.name; }

class WritableFileRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(WritableFileRuleTest, DecidesOnTheOpenedFile) {
    EXPECT_EQ(platform::RefusalOfOpenedFile(GetParam().facts), GetParam().refusal);
}

// The accepted baseline is a regular file with one name that this user owns. Every other row
// changes only one or two of these facts.
constexpr OpenedFileFacts kOwnFile{.regularFile = true, .linkCount = 1, .ownedByUser = true};

// Takes a plain function pointer, which captureless lambdas convert to. Each row's change is
// applied to a fresh copy of kOwnFile.
OpenedFileFacts With(void (*change)(OpenedFileFacts&)) {
    OpenedFileFacts facts = kOwnFile;
    change(facts);
    return facts;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WritableFileRuleTest,
    ::testing::Values(RuleCase{"TheUsersOwnFile", kOwnFile, L""},
                      RuleCase{"TheFolderOwnersFile", With([](OpenedFileFacts& f) {
                                   // A file of the folder's owner is still written, even when the
                                   // user does not own it.
                                   f.ownedByUser = false;
                                   f.ownedByFolderOwner = true;
                               }),
                               L""},
                      RuleCase{"AnotherUsersFile", With([](OpenedFileFacts& f) { f.ownedByUser = false; }),
                               L"it belongs to neither this user nor the owner of its folder"},
                      RuleCase{"ASymbolicLink", With([](OpenedFileFacts& f) {
                                   // A link is also marked not regular, yet the expected refusal
                                   // names the link. The rule must report links ahead of the
                                   // not-regular case.
                                   f.symbolicLink = true;
                                   f.regularFile = false;
                               }),
                               L"it is a symbolic link"},
                      RuleCase{"AFifoOrDevice", With([](OpenedFileFacts& f) { f.regularFile = false; }),
                               L"it is not a regular file"},
                      RuleCase{"ASecondName", With([](OpenedFileFacts& f) { f.linkCount = 2; }),
                               L"it has more than one name (hard links)"},
                      RuleCase{"RemovedMeanwhile", With([](OpenedFileFacts& f) { f.linkCount = 0; }),
                               L"it was removed while it was being opened"}),
    [](const ::testing::TestParamInfo<RuleCase>& row) { return std::string(row.param.name); });

}  // namespace
