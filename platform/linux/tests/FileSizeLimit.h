// A write that fails after a successful open: a child process whose files may
// not grow beyond a limit. The child does what the program does at its start
// (platform::FailWritesPastFileSizeLimit) and nothing more, so a write past
// the limit fails with EFBIG ("File too large") only if the program's own
// setting makes it; otherwise the child dies of SIGXFSZ and the test fails.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/StopSource.h"

namespace file_size_limit {

// Runs `body` in a forked child under the limit and returns the text it
// returned. A child that does not end normally (one killed by SIGXFSZ) fails
// the test.
inline std::string RunInChild(rlim_t limitBytes, const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // SIGXFSZ as a program finds it at its start, whatever the test
        // process inherited; then the program's own setting.
        ::signal(SIGXFSZ, SIG_DFL);
        platform::FailWritesPastFileSizeLimit();
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limitBytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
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
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the child died of signal " << WTERMSIG(status) << " (" << ::strsignal(WTERMSIG(status))
                      << ")";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    return text;
}

}  // namespace file_size_limit
