/*
 * Checks how a port's text is sorted into a kind of line, and then what opening such a text leads
 * to. The second test builds one socket pair, two pipes, a pseudo-terminal and a plain file that
 * its rows share, and opens a new LineDevice for each row. The note and the lost flag are compared
 * first; a usable line must then carry "in" to the door and "out" back to the caller.
 */
#include "line/line_device.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "fakes/temp_dir.h"
#include "host/system_clock.h"

namespace tarnwick {
namespace {

// The form of the text alone decides, and nothing is opened: fd:x is still a descriptor and a bare
// tcp: still TCP. The tcp: prefix must be lower case and at the start, and stdio must match whole,
// so stdio2 is a device path.
TEST(LineDevice, KindOfLineFromThePortsText) {
  struct Case {
    const char* text;
    LineKind want;
  } cases[] = {
      {"", LineKind::kNone},
      {"stdio", LineKind::kStdio},
      {"fd:5", LineKind::kDescriptor},
      {"fd:x", LineKind::kDescriptor},
      {"/dev/ttyS0", LineKind::kDevice},
      {"stdio2", LineKind::kDevice},
      {"tcp:bbs.example:2323", LineKind::kTcp},
      {"tcp:[::1]:2323", LineKind::kTcp},
      {"tcp:", LineKind::kTcp},
      {"TCP:localhost:23", LineKind::kDevice},
      {"./tcp:x", LineKind::kDevice},
  };
  for (const Case& c : cases) EXPECT_EQ(LineKindOf(c.text), c.want) << c.text;
}

// Every kind of descriptor the door may be handed: a line carries bytes both ways; anything
// else is a lost line whose note says why.
TEST(LineDevice, WhatIsALineAndWhatIsNot) {
  TempDir dir;
  dir.MakeFile("plain.txt", "text");
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  int in_pipe[2], out_pipe[2];
  ASSERT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  char pty_name[128];
  ASSERT_EQ(ttyname_r(slave, pty_name, sizeof pty_name), 0);
  // Open for both reading and writing, so the refusal below comes from its being a plain file and
  // not from its access mode.
  const int file = open(dir.Host("plain.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(file, 0);

  struct Case {
    std::string path;
    int caller_fd;          // where the caller's bytes go in and the door's come out; -1 none
    int caller_out_fd;      // where the door's bytes come out when not caller_fd
    std::string want_note;  // empty: a usable line
  } cases[] = {
      {"fd:" + std::to_string(sockets[0]), sockets[1], sockets[1], ""},
      {"stdio", in_pipe[1], out_pipe[0], ""},
      {pty_name, master, master, ""},
      {"fd:" + std::to_string(file), -1, -1,
       "fd:" + std::to_string(file) + " is not a line open for reading and writing"},
      {"fd:999", -1, -1, "fd:999: the descriptor is not open"},
      {"fd:x", -1, -1, "fd:x names no descriptor"},
      {"/dev/null", -1, -1, "/dev/null is not a line"},
      {dir.Host("nothing"), -1, -1, "cannot open " + dir.Host("nothing") + ": missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    LineDevice device(SystemClock());
    device.SetStdioFds(in_pipe[0], out_pipe[1]);
    device.Open(c.path, LineRequest());
    EXPECT_EQ(device.note(), c.want_note);
    EXPECT_EQ(device.lost(), !c.want_note.empty());
    if (c.caller_fd < 0) continue;
    ASSERT_EQ(write(c.caller_fd, "in", 2), 2);
    struct pollfd ready = {device.read_fd(), POLLIN, 0};
    // The bytes carry no newline. A terminal in its default line mode would hold them back and
    // this wait would time out, so the pseudo-terminal row also shows that opening the line took
    // it out of that mode.
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    char got[8] = {};
    const size_t read_count = device.Read(got, sizeof got);
    EXPECT_EQ(std::string(got, read_count), "in");
    EXPECT_EQ(device.Send("out", 3), 3u);
    char out[8] = {};
    EXPECT_EQ(read(c.caller_out_fd, out, sizeof out), 3);
    EXPECT_EQ(std::string(out, 3), "out");
    device.Close();
  }
  for (int fd : {sockets[0], sockets[1], in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], master,
                 slave, file}) {
    close(fd);
  }
}

}  // namespace
}  // namespace tarnwick
