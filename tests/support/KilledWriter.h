// A writer killed at a random moment, for tests that a store survives a kill in the middle of a
// write: the writing runs in a forked child, forever, until the parent kills it with SIGKILL.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>

namespace mira::testkit {

// Forks a child that runs `writeForever(firstDone)`, which writes in a loop and calls firstDone()
// once its first write has returned. The child is killed after a pause drawn from `random` between
// `minMicros` and `maxMicros`, counted from the fork, or from the first write's end when
// `afterFirstWrite` (so that kills after a write are seen as well as kills during the first one,
// however slow the machine), and reaped. Fails when there is no pipe or no child.
inline ::testing::AssertionResult KillWriterMidway(const std::function<void(const std::function<void()>&)>& writeForever,
                                                   bool afterFirstWrite, useconds_t minMicros, useconds_t maxMicros,
                                                   std::mt19937& random) {
  int ready[2];
  if (::pipe(ready) != 0) return ::testing::AssertionFailure() << "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return ::testing::AssertionFailure() << "no child";
  if (child == 0) {
    ::close(ready[0]);
    bool told = false;
    writeForever([&] {
      if (told) return;
      told = true;
      const char byte = 1;
      (void)!::write(ready[1], &byte, 1);
      ::close(ready[1]);
    });
    ::_exit(0);
  }
  ::close(ready[1]);
  if (afterFirstWrite) {
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
  }
  ::usleep(std::uniform_int_distribution<useconds_t>(minMicros, maxMicros)(random));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  return ::testing::AssertionSuccess();
}

}  // namespace mira::testkit
