#pragma once
// Running part of a test as a user without root. The part runs in a child process, which drops
// to "nobody" when the tests run as root; its test failures are printed by the child and come
// back as its exit status. A time limit ends a child that hangs.

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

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

// Runs body in a child as the unprivileged account, allowing it seconds to finish.
inline ChildEnd runUnprivileged(const std::function<void()>& body, unsigned seconds = 20) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0) return ChildEnd::CannotDrop;
    if (child == 0) {
        ::alarm(seconds);
        if (::geteuid() == 0) {
            const Account account = unprivilegedAccount();
            if (::setgroups(0, nullptr) != 0 || ::setresgid(account.gid, account.gid, account.gid) != 0 ||
                ::setresuid(account.uid, account.uid, account.uid) != 0 || ::geteuid() == 0) {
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

// Runs body as a user without root; skips the test when that user cannot be had.
#define PELK_AS_UNPRIVILEGED(body)                                                                        \
    do {                                                                                                  \
        switch (::pelk::test_support::runUnprivileged(body)) {                                            \
            case ::pelk::test_support::ChildEnd::Passed:                                                  \
                break;                                                                                    \
            case ::pelk::test_support::ChildEnd::CannotDrop:                                              \
                GTEST_SKIP() << "cannot run as a user without root here (setresuid to nobody failed)";   \
            case ::pelk::test_support::ChildEnd::Killed:                                                  \
                FAIL() << "the part run without root was killed: it hung past its time limit or crashed"; \
            case ::pelk::test_support::ChildEnd::Failed:                                                  \
                FAIL() << "the part run without root failed; its failures are printed above";            \
        }                                                                                                 \
    } while (false)
