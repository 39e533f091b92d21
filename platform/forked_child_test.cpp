#include "platform/forked_child.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "util/temp_folder.h"

namespace tolvane {
namespace {

void IgnoreUsr1InTest(int) {}

// Runs `child` in a forked child and returns its exit status (-1 when it did not exit).
template <class Child>
int StatusInChild(Child child) {
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A child keeps neither a descriptor the program holds a lock through (once the parent lets go
// of it, the lock is free, whether the child lives on or not) nor a handler the program put over
// a signal's action; it knows it is not the program.
TEST(ForkedChildTest, AChildKeepsNoLockNoHandlerAndKnowsItIsAChild) {
    TempFolder folder("tolvane_forked_child");
    const std::string path = folder.Path("lock");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    CloseInForkedChild(fd);
    struct sigaction previous {};
    struct sigaction own {};
    own.sa_handler = &IgnoreUsr1InTest;
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &own, &previous), 0);
    RestoreSignalInForkedChild(SIGUSR1, previous);
    MarkProgramProcess();
    EXPECT_FALSE(InForkedChild());

    // 0 when all holds in the child; each fault its own status.
    EXPECT_EQ(StatusInChild([fd] {
                  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return 1;
                  struct sigaction now {};
                  sigaction(SIGUSR1, nullptr, &now);
                  if (now.sa_handler != SIG_DFL) return 2;
                  return InForkedChild() ? 0 : 3;
              }),
              0);

    // A child that sleeps on: once the parent closed its descriptor, another process takes
    // the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t sleeper = fork();
    if (sleeper == 0) {
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ForgetInForkedChild(fd);
    close(fd);
    EXPECT_EQ(StatusInChild([&path] {
                  const int again = open(path.c_str(), O_RDWR | O_CLOEXEC);
                  return again >= 0 && flock(again, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
              }),
              0);
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    // Forgotten: a child keeps the program's handler again (as it would any other).
    ForgetSignalInForkedChild(SIGUSR1);
    EXPECT_EQ(StatusInChild([] {
                  struct sigaction now {};
                  sigaction(SIGUSR1, nullptr, &now);
                  return now.sa_handler == &IgnoreUsr1InTest ? 0 : 1;
              }),
              0);
    sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace tolvane
