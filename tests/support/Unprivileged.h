#pragma once
// Running part of a test as a user without root. The part runs in a child process, which drops
// to "nobody" when the tests run as root; its test failures are printed by the child and come
// back as its exit status. A time limit ends a child that hangs. A machine where the child cannot
// drop skips the test, except in continuous integration (CI=true), where that fails it.

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pelk::test_support {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The user the unprivileged part runs as: nobody when running as root, else the running user.
inline Account unprivilegedAccount() {
    if (::geteuid() != 0) return {::geteuid(), ::getegid()};
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return {65534, 65534};
    return {nobody->pw_uid, nobody->pw_gid};
}

// Gives path to the unprivileged account, so that it may write there as its owner.
inline void handOver(const std::filesystem::path& path) {
    const Account account = unprivilegedAccount();
    if (::geteuid() == 0) static_cast<void>(::lchown(path.c_str(), account.uid, account.gid));
}

enum class ChildEnd { Passed, Failed, CannotDrop, Killed };

inline constexpr int kCannotDropStatus = 77;

// True in continuous integration (CI=true), where no test is skipped for what the machine lacks.
inline bool inContinuousIntegration() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

// Runs body in a child as the unprivileged account, allowing it seconds to finish.
inline ChildEnd runUnprivileged(const std::function<void()>& body, unsigned seconds = 20) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "cannot start the part run without root: fork: " << std::strerror(errno);
        return ChildEnd::Failed;
    }
    if (child == 0) {
        ::alarm(seconds);
        if (::geteuid() == 0) {
            const Account account = unprivilegedAccount();
            const char* failed = nullptr;
            if (::setgroups(0, nullptr) != 0) {
                failed = "setgroups";
            } else if (::setresgid(account.gid, account.gid, account.gid) != 0) {
                failed = "setresgid";
            } else if (::setresuid(account.uid, account.uid, account.uid) != 0) {
                failed = "setresuid";
            }
            if (failed != nullptr || ::geteuid() == 0) {
                if (failed != nullptr) {
                    std::fprintf(stderr, "cannot run as user %u without root: %s: %s\n",
                                 static_cast<unsigned>(account.uid), failed, std::strerror(errno));
                } else {
                    std::fprintf(stderr, "cannot run as user %u without root: still root after setresuid\n",
                                 static_cast<unsigned>(account.uid));
                }
                std::fflush(stderr);
                ::_exit(kCannotDropStatus);
            }
        }
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return ChildEnd::Failed;
    }
    if (WIFSIGNALED(status)) return ChildEnd::Killed;
    if (WEXITSTATUS(status) == kCannotDropStatus) return ChildEnd::CannotDrop;
    return WEXITSTATUS(status) == 0 ? ChildEnd::Passed : ChildEnd::Failed;
}

}  // namespace pelk::test_support

// Runs body as a user without root; skips the test when that user cannot be had, or fails it
// in continuous integration.
#define PELK_AS_UNPRIVILEGED(body)                                                                        \
    do {                                                                                                  \
        switch (::pelk::test_support::runUnprivileged(body)) {                                            \
            case ::pelk::test_support::ChildEnd::Passed:                                                  \
                break;                                                                                    \
            case ::pelk::test_support::ChildEnd::CannotDrop:                                              \
                if (::pelk::test_support::inContinuousIntegration())                                      \
                    FAIL() << "cannot run as a user without root here (the reason is printed above); "    \
                              "with CI=true that is a failure, not a skip";                               \
                GTEST_SKIP() << "cannot run as a user without root here (the reason is printed above)";   \
            case ::pelk::test_support::ChildEnd::Killed:                                                  \
                FAIL() << "the part run without root was killed: it hung past its time limit or crashed"; \
            case ::pelk::test_support::ChildEnd::Failed:                                                  \
                FAIL() << "the part run without root failed; its failures are printed above";            \
        }                                                                                                 \
    } while (false)
