/*
 * Sends screen output through a PlainTextLog into a pipe and checks the bytes that arrive. The
 * table test plays scripts into a ScreenModel that has the log as its listener; other tests call
 * OnText and OnLineEnd themselves to control what is held, queued or dropped. The pipe can be read
 * at any moment without waiting, so a test can also see that nothing has been written yet.
 * Finished lines need a Refresh, a Flush or enough waiting bytes before they appear.
 */
#include "screen/plain_log.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/screen_model.h"
#include "screen/screen_script.h"

namespace tarnwick {
namespace {

using namespace script;  // NOLINT: the scripts read as steps

// Owns both ends, with -1 for an end that is not open. A log gets just the descriptor number, so
// the Pipe is declared before the log and outlives it.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    // Without this ReadAll would block on an empty pipe, as the write end is still open. The flag
    // is set on the read end alone; the log gets its end as pipe2 made it.
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    CloseRead();
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int read_fd() const { return fds_[0]; }
  int write_fd() const { return fds_[1]; }
  void CloseRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    // Marks the end as closed, so that the destructor does not close a number that may since
    // belong to another file.
    fds_[0] = -1;
  }
  std::string ReadAll() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

// The listener is set before the script runs, or its text would go unheard, and the log is flushed
// before the pipe is read. A line without its line end stays out of the result.
std::string Logged(const std::vector<Op>& ops) {
  Pipe pipe;
  PlainTextLog log(pipe.write_fd());
  ScreenModel screen;
  screen.SetListener(&log);
  Run(screen, ops);
  log.Flush();
  return pipe.ReadAll();
}

TEST(PlainTextLogTest, WritesOneLinePerLineEnd) {
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::string want;
  };
  // Screen rows and log lines differ: 75 letters and then 9 do not fit in 80 columns, so the
  // screen starts a new row, but the log keeps one line of 84. In the Locate case each placed text
  // is followed by another move before any line end, so "line" is the only text that gets
  // completed.
  const Case cases[] = {
      {"lines and an empty line", {W("Hello"), E(), E(), W("World"), E()}, "Hello\n\nWorld\n"},
      {"text pieces make one line", {W(" Welcome, "), W("Ann"), E()}, " Welcome, Ann\n"},
      {"no line end, no line", {W("pending")}, ""},
      {"trailing blanks go, leading ones stay", {W("  ab   "), E()}, "  ab\n"},
      {"the erase text removes the last character", {W("abc"), W(kErase), W("d"), E()}, "abd\n"},
      {"erasing everything leaves an empty line", {W("a"), W(kErase), W(kErase), E()}, "\n"},
      {"cursor right leaves a blank",
       {W("a\x1c"
          "b"),
        E()},
       "a b\n"},
      {"cursor up and down are not part of a line",
       {W("a\x1e\x1f"
          "b"),
        E()},
       "ab\n"},
      {"CP437 glyphs in UTF-8", {W("\xcd\xcd \x01"), E()}, "\u2550\u2550 \u263A\n"},
      {"an escape sequence shows as glyphs", {W("\x1b[31mred"), E()}, "\u2190[31mred\n"},
      {"a line longer than a row stays one line", {W(Rep('x', 100)), E()}, Rep('x', 100) + "\n"},
      {"a text that starts on a new row continues the line",
       {W(Rep('a', 75)), W("bcdefghij"), E()},
       Rep('a', 75) + "bcdefghij\n"},
      {"an erase across a wrapped row",
       {W(Rep('a', 81)), W(kErase), W(kErase), E()},
       Rep('a', 79) + "\n"},
      {"text put somewhere with Locate is not logged",
       {L(24, 5), W("Tarnwick"), L(25, 55), W("Security:  100 "), Win(1, 23), W("line"), E()},
       "line\n"},
      {"after cleared rows a line end is an empty line",
       Concat({ClearRows(1, 23), {E(), W("next"), E()}}), "\nnext\n"},
      {"after cleared rows the next text has no blanks in front",
       Concat({ClearRows(1, 23), {W(" Welcome, "), W("Tarnwick"), E()}}), " Welcome, Tarnwick\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = Logged(c.ops);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.find('\x1b'), std::string::npos);
  }
}

TEST(PlainTextLogTest, StopsForGoodWhenTheReaderIsGone) {
  struct sigaction ignore = {}, old;
  // By default SIGPIPE would end the test process; ignored, the write fails with an error that the
  // log can notice.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  Pipe pipe;
  PlainTextLog log(pipe.write_fd());
  pipe.CloseRead();
  log.OnText("lost");
  log.OnLineEnd();
  log.Flush();
  EXPECT_FALSE(log.ok());
  sigaction(SIGPIPE, &old, nullptr);
}

// Completed lines wait for the next refresh, unless enough of them pile up first; a line in
// progress is never written.
TEST(PlainTextLogTest, WritesCompletedLinesAtRefreshOrWhenManyWait) {
  Pipe pipe;
  PlainTextLog log(pipe.write_fd());
  ScreenModel screen;
  screen.SetListener(&log);
  screen.Write("first");
  screen.LineEnd();
  screen.Write("in progress");
  EXPECT_EQ(pipe.ReadAll(), "");
  log.Refresh(screen);
  EXPECT_EQ(pipe.ReadAll(), "first\n");

  const std::string row(99, 'x');
  size_t lines = 0;
  std::string got;
  // The bound of 1000 ends the loop if the log never writes by itself.
  while (got.empty() && lines < 1000) {
    screen.Write(row);
    screen.LineEnd();
    ++lines;
    got = pipe.ReadAll();
  }
  // Each row adds 99 characters and a newline, so after n rows 100 * n + 11 bytes wait, the 11
  // being "in progress". The quotient plus one is the first n for which 100 * n exceeds
  // kFlushBytes.
  EXPECT_EQ(lines, PlainTextLog::kFlushBytes / 100 + 1);
  EXPECT_EQ(got.substr(0, 11), "in progress");
}

// A list line of megabytes is logged whole, as one line, without being held whole.
TEST(PlainTextLogTest, AVeryLongLineIsWrittenInPartsAsOneLine) {
  Pipe pipe;
  PlainTextLog log(pipe.write_fd());
  const std::string piece(30000, 'x');
  std::string got;
  const int pieces = 40;
  for (int i = 0; i < pieces; ++i) {
    log.OnText(piece);
    // Measured before the Flush: the line held may pass the limit, but by less than one piece.
    EXPECT_LT(log.held_line_bytes(), PlainTextLog::kMaxLineBytes + piece.size());
    log.Flush();
    got += pipe.ReadAll();
  }
  log.OnText(kErase);  // reaches back within the part still held
  log.OnText("yz  ");
  log.OnLineEnd();
  log.Flush();
  got += pipe.ReadAll();
  // 40 pieces of 30000 make 1200000 characters. The erase takes one, and the two blanks after "yz"
  // are trimmed.
  EXPECT_EQ(got, std::string(pieces * piece.size() - 1, 'x') + "yz\n");
}

// A reader that stops reading never holds the door: lines queue up to a bound and are then
// dropped, and once the reader reads again the log goes on.
TEST(PlainTextLogTest, NeverWaitsForAReaderThatStopsReading) {
  Pipe pipe;
  // A small pipe fills after about 20 lines of 201 bytes, so the log has to queue early.
  fcntl(pipe.write_fd(), F_SETPIPE_SZ, 4096);
  PlainTextLog log(pipe.write_fd());
  const std::string row(200, 'x');
  const size_t lines = 2 * PlainTextLog::kMaxQueued / row.size();
  for (size_t i = 0; i < lines; ++i) {
    // Nothing reads during this loop, so a write that waited for room would hang here.
    log.OnText(row);
    log.OnLineEnd();
  }
  EXPECT_TRUE(log.ok());
  EXPECT_GT(log.dropped_lines(), 0u);
  EXPECT_LT(log.dropped_lines(), lines);

  std::string all;
  for (int i = 0; i < 10000; ++i) {
    all += pipe.ReadAll();
    log.Flush();
  }
  log.OnText("after");
  log.OnLineEnd();
  log.Flush();
  all += pipe.ReadAll();
  // Each line kept is 200 characters and a newline, and "after\n" adds 6. The sum is exact only if
  // lines are dropped whole and each one is counted.
  EXPECT_EQ(all.size(), (lines - log.dropped_lines()) * (row.size() + 1) + 6);
  EXPECT_EQ(all.substr(all.size() - 6), "after\n");
}

}  // namespace
}  // namespace tarnwick
