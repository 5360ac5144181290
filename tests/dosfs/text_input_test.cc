#include "dosfs/text_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/fault.h"
#include "fakes/memory_file.h"

namespace tarnwick {
namespace {

std::vector<std::string> ReadAll(TextInput& in) {
  std::vector<std::string> lines;
  std::string line;
  while (!in.AtEnd()) {
    EXPECT_TRUE(in.ReadLine(line));
    lines.push_back(line);
  }
  EXPECT_FALSE(in.ReadLine(line));
  EXPECT_TRUE(line.empty());
  return lines;
}

std::vector<std::string> LinesOf(const std::string& bytes) {
  TextInput in(MemoryFile(bytes));
  return ReadAll(in);
}

using Lines = std::vector<std::string>;

TEST(TextInput, SplitsLinesAtCrLfAndCtrlZ) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines want;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"only ctrl-z", "\x1a", {}},
      {"crlf", "abc\r\ndef\r\n", {"abc", "def"}},
      {"crlf then ctrl-z", "abc\r\n\x1a", {"abc"}},
      {"no line end at the end", "abc\r\ndef", {"abc", "def"}},
      {"cr alone", "abc\rdef\r", {"abc", "def"}},
      {"lf alone", "abc\ndef\n", {"abc", "def"}},
      {"lf cr is two line ends", "abc\n\rdef", {"abc", "", "def"}},
      {"cr cr lf", "abc\r\r\ndef", {"abc", "", "def"}},
      {"cr lf lf", "abc\r\n\ndef", {"abc", "", "def"}},
      {"empty lines", "\r\n\r\n", {"", ""}},
      {"file ends in cr of cr lf", "abc\r", {"abc"}},
      {"ctrl-z inside a line ends it and the file",
       "ab\x1a"
       "cd\r\nef\r\n",
       {"ab"}},
      {"ctrl-z right after cr", "abc\r\x1a\ndef", {"abc"}},
      {"nul and high bytes kept",
       std::string("a\0b\xcd\xff\r\n", 7),
       {std::string("a\0b\xcd\xff", 5)}},
      {"tabs and escapes kept", "\t\x1b[1m x\r\n", {"\t\x1b[1m x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesOf(c.bytes), c.want);
  }
}

TEST(TextInput, AtEndIsTrueOnlyWhenNoLineIsLeft) {
  TextInput in(MemoryFile("abc\r\n"));
  EXPECT_FALSE(in.AtEnd());
  EXPECT_FALSE(in.AtEnd());  // asking twice consumes nothing
  std::string line;
  ASSERT_TRUE(in.ReadLine(line));
  EXPECT_EQ(line, "abc");
  EXPECT_TRUE(in.AtEnd());  // the LF of the line end is not a line of its own

  TextInput empty_last(MemoryFile("abc\r\n\r\n"));
  ASSERT_TRUE(empty_last.ReadLine(line));
  EXPECT_FALSE(empty_last.AtEnd());  // an empty line is still a line
  ASSERT_TRUE(empty_last.ReadLine(line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(empty_last.AtEnd());
}

TEST(TextInput, LineEndsAndLongLinesAcrossBufferRefills) {
  constexpr size_t kBuf = TextInput::kBufferBytes;
  struct Case {
    const char* name;
    std::string bytes;
    Lines want;
  };
  const std::string fill(kBuf - 1, 'x');
  const std::string long_line(3 * kBuf + 17, 'y');
  const Case cases[] = {
      // The CR is the last byte of one read and the LF the first of the next.
      {"cr lf split", fill + "\r\nnext", {fill, "next"}},
      {"cr at the end of a read, file ends", fill + "\r", {fill}},
      {"cr at the end of a read, then a line", fill + "\rnext", {fill, "next"}},
      {"ctrl-z first byte of a read",
       fill + "\r\x1a"
              "after",
       {fill}},
      {"line over several reads", long_line + "\r\nz", {long_line, "z"}},
      {"exact buffer without line end", std::string(kBuf, 'q'), {std::string(kBuf, 'q')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinesOf(c.bytes), c.want);
  }
}

TEST(TextInput, ReadsAPipeThatDeliversInPieces) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // Short reads split the input wherever the writer paused; the lines are the same.
  std::thread writer([fd = fds[1]] {
    const char* pieces[] = {"ab", "c\r", "\nde", "f\r", "", "\n", "\r", "\ng\x1a", "ignored"};
    for (const char* piece : pieces) {
      std::string bytes(piece);
      if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) < 0) break;
    }
    close(fd);
  });
  TextInput in(fds[0]);
  EXPECT_EQ(ReadAll(in), (Lines{"abc", "def", "", "g"}));
  writer.join();
}

TEST(TextInput, ReadErrorIsADeviceFault) {
  struct Case {
    const char* name;
    int fd;
  };
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  const Case cases[] = {
      {"directory", open("/", O_RDONLY | O_CLOEXEC)},  // read gives EISDIR
      {"write-only descriptor", fds[1]},               // read gives EBADF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.fd, 0);
    TextInput in(c.fd);
    try {
      in.AtEnd();
      ADD_FAILURE() << "no fault";
    } catch (const TextReadError&) {
    }
  }
}

TEST(TextInput, ClosesItsDescriptor) {
  int fd = MemoryFile("x");
  { TextInput in(fd); }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(TextInput, RandomBytesGiveTheLinesOfASimpleModel) {
  // A plain model of the line rules, checked against random files full of line-end bytes.
  auto model = [](const std::string& bytes) {
    Lines lines;
    std::string line;
    bool open = false;  // bytes have started a line
    for (size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\x1a') break;
      if (c == '\r' || c == '\n') {
        lines.push_back(line);
        line.clear();
        open = false;
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      } else {
        line.push_back(c);
        open = true;
      }
    }
    if (open) lines.push_back(line);
    return lines;
  };
  const char alphabet[] = {'\r', '\n', '\x1a', 'a', '\0', '\xcd'};
  std::mt19937 random(7);
  for (int round = 0; round < 500; ++round) {
    std::string bytes(random() % 300, '\0');
    for (char& c : bytes) c = alphabet[random() % sizeof alphabet];
    if (round % 50 == 0) bytes.insert(0, TextInput::kBufferBytes - 1 - round % 3, 'p');
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(LinesOf(bytes), model(bytes));
  }
}

// A line that takes three reads of the buffer: it is put together across both refills.
TEST(TextInput, LineLongerThanTheBuffer) {
  const size_t length = 2 * TextInput::kBufferBytes + 100;
  std::string bytes(length, 'm');
  bytes += "\r\nend";
  Lines lines = LinesOf(bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(length, 'm'));
  EXPECT_EQ(lines[1], "end");
}

// A reader that uses only part of a line keeps only that: the first `keep` bytes, or nothing at
// all, and the lines after it come as ever; the pieces of a line longer than the buffer come
// in more than one, never more than a buffer at a time.
TEST(TextInput, KeepsOnlyWhatTheReaderUsesOfALine) {
  const std::string long_line(3 * TextInput::kBufferBytes + 7, 'L');
  TextInput in(MemoryFile("abcdef\r\n" + long_line + "\r\n" + long_line +
                          "\nxyz\r\n\x1a"
                          "after"));
  std::string line = "old";
  ASSERT_TRUE(in.ReadLine(line, 3));
  EXPECT_EQ(line, "abc");
  ASSERT_TRUE(in.SkipLine());
  size_t pieces = 0;
  size_t bytes = 0;
  ASSERT_TRUE(in.ReadLinePieces([&](std::string_view piece) {
    ++pieces;
    bytes += piece.size();
    EXPECT_LE(piece.size(), TextInput::kBufferBytes);
    EXPECT_EQ(piece.find_first_not_of('L'), std::string_view::npos);
  }));
  EXPECT_EQ(bytes, long_line.size());
  EXPECT_GE(pieces, 4u);
  ASSERT_TRUE(in.ReadLine(line, 100));
  EXPECT_EQ(line, "xyz");
  EXPECT_FALSE(in.SkipLine());
  EXPECT_FALSE(in.ReadLine(line, 5));
  EXPECT_EQ(line, "");
}

}  // namespace
}  // namespace tarnwick
