// Runs a check as a user without privileges, so that permission rules are
// tested as they meet a user and never skipped: root opens every file, so
// when the tests run as root (as in CI) the check runs in a forked child that
// first gives up root for "nobody" (uid and gid 65534, no supplementary
// groups). What the check touches must be open to that user (a world-readable
// folder). The child's failures are printed by the child and fail the test in
// the parent through the child's exit status; as any other user the check
// runs directly.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace as_unprivileged_user {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// The child's exit statuses besides 0 (passed) and 1 (a check failed).
constexpr int kCouldNotDropRoot = 3;

inline void Run(const std::function<void()>& check) {
    if (::geteuid() != 0) {
        check();
        return;
    }
    std::fflush(nullptr);  // nothing buffered is printed twice
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork: " << std::strerror(errno);
    if (child == 0) {
        // Groups first: once the uid is given up, they can no longer be changed.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNoGroup, kNoGroup, kNoGroup) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0 || ::geteuid() != kNobody) {
            ::_exit(kCouldNotDropRoot);
        }
        check();
        // No exit handlers and no destructors: they belong to the parent (the
        // fixture's temporary folder, gtest's report).
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child ended by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), kCouldNotDropRoot) << "the child could not give up root for uid " << kNobody;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check failed as uid " << kNobody << " (its output is above)";
}

}  // namespace as_unprivileged_user
