#include "line/posix_input_wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// A wait without a timeout returns because a descriptor is readable (a fault here hangs
// the test until its time limit).
TEST(PosixInputWaitTest, ReturnsWhenEitherDescriptorIsReadable) {
  int keyboard[2], line[2];
  ASSERT_EQ(pipe2(keyboard, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(line, O_CLOEXEC), 0);
  PosixInputWait wait;
  ASSERT_EQ(write(line[1], "x", 1), 1);
  wait.Wait(keyboard[0], line[0], -1);
  wait.Wait(-1, line[0], -1);
  char byte;
  ASSERT_EQ(read(line[0], &byte, 1), 1);
  ASSERT_EQ(write(keyboard[1], "k", 1), 1);
  wait.Wait(keyboard[0], line[0], -1);
  wait.Wait(keyboard[0], -1, -1);
  for (int fd : {keyboard[0], keyboard[1], line[0], line[1]}) close(fd);
}

TEST(PosixInputWaitTest, TimeoutEndsTheWait) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  PosixInputWait wait;
  wait.Wait(fds[0], -1, 10);
  wait.Wait(-1, -1, 0);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace tarnwick
