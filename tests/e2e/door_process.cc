/*
 * Runs a program as a child behind a console pty, or an output pipe, plus an optional line that is
 * a pty or a socket pair, and lets tests send it input and look at what it shows. The constructor
 * opens the descriptors, forks and then starts one reader thread, which collects the output into
 * byte logs and terminal models and wakes waiting tests through changed_. mu_ guards those logs,
 * the models and the flags meant for the reader, and a byte on stop_pipe_ breaks its poll.
 * WaitExit lets the reader drain what is left before a test compares it.
 */
#include "e2e/door_process.h"

#include "e2e/child_process.h"
#include "e2e/input_wait_probe.h"
#include "screen/screen_model.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tarnwick {
namespace {

// The PC palette number of an ANSI colour index (the two orders differ: PC 1 is blue, ANSI 1
// is red).
int PcFromAnsi(int ansi) {
  // The two orders swap the red and blue bits: ANSI 3 (binary 011) becomes PC 6 (110), while 0, 2,
  // 5 and 7 stay as they are. The mask folds a bright index onto its base colour and 8 is added
  // back, so ANSI 9 gives 4 + 8 = 12.
  static const int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[ansi & 7] + (ansi >= 8 ? 8 : 0);
}

// Repeats short writes until all bytes are out, and retries a write broken off by a signal. Any
// other error ends it without a report, as when the descriptor is -1 because that end is already
// closed.
void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

DoorProcess::DoorProcess(Options options) : rows_(options.rows), cols_(options.cols) {
  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(cols_);
  if (openpty(&console_master_, &console_slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  tcgetattr(console_slave_, &console_original_);
  if (options.line && options.line_socket) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) throw std::runtime_error("socketpair");
    line_master_ = pair[0];
    line_slave_ = pair[1];
    line_path_ = "fd:3";
    options.env.push_back("TARNWICK_COM1=" + line_path_);
  } else if (options.line) {
    if (openpty(&line_master_, &line_slave_, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    line_path_ = ttyname(line_slave_);
    tcgetattr(line_slave_, &line_original_);
    options.env.push_back("TARNWICK_COM1=" + line_path_);
  }
  if (options.line) {
    if (options.caller_terminal) {
      caller_terminal_ = std::make_unique<CallerTerminal>(options.terminal);
    }
  }
  // The child must hold none of the harness's ends: a line whose far end stays open in the
  // door itself could never hang up.
  for (int fd : {console_master_, console_slave_, line_master_, line_slave_}) {
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  int out_pipe[2] = {-1, -1};
  if (!options.console && pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vts_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(vts_, 1);

  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "TERM=xterm", "HOME=/tmp"};
  const std::string program = options.program.empty() ? TARNWICK_BIN : options.program;
  if (const char* tz = getenv("TZ")) env.push_back(std::string("TZ=") + tz);
  for (const std::string& e : options.env) env.push_back(e);

  pid_ = fork();
  if (pid_ == 0) {
    // TIOCSCTTY below works only for a session leader that has no controlling terminal yet; the
    // new session provides both.
    setsid();
    if (options.console) {
      ioctl(console_slave_, TIOCSCTTY, 0);
      dup2(console_slave_, 0);
      dup2(console_slave_, 1);
      dup2(console_slave_, 2);
    } else {
      int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
      dup2(out_pipe[1], 1);
      dup2(out_pipe[1], 2);
    }
    if (options.line && options.line_socket) {
      // Descriptor 3 without close-on-exec, whatever number the door's end had here.
      if (line_slave_ == 3) {
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared by hand.
        fcntl(3, F_SETFD, 0);
      } else {
        dup2(line_slave_, 3);
      }
    }
    // _exit leaves without running the exit handlers or flushing the stdio buffers that fork
    // copied from the harness. Status 127 stands both for a directory that cannot be entered and
    // for a failed execve.
    if (chdir(options.dir.c_str()) != 0) _exit(127);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = options.args;
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (!options.console) {
    // If the harness kept this write end open, the pipe would not report its end after the child
    // had gone.
    close(out_pipe[1]);
    // The child's output arrives on the pipe; the console pty stays unused.
    close(console_master_);
    console_master_ = out_pipe[0];
  }
  // Started last, because Reader uses the descriptors, vt_ and caller_terminal_ from its first
  // pass on and expects them to be set up.
  reader_ = std::thread([this] { Reader(); });
}

DoorProcess::~DoorProcess() {
  if (!exited_) KillAndReap(pid_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  WriteAll(stop_pipe_[1], "x");
  if (reader_.joinable()) reader_.join();
  // Closed only after the join, so the reader cannot be polling a number that has been closed and
  // given out again.
  for (int fd :
       {console_master_, console_slave_, line_master_, line_slave_, stop_pipe_[0], stop_pipe_[1]}) {
    if (fd >= 0) close(fd);
  }
  if (vt_) vterm_free(vt_);
}

void DoorProcess::Reader() {
  char buffer[65536];
  for (;;) {
    int line_fd;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // poll skips a negative descriptor, so -1 takes the line out of the set both while the
      // caller is paused and after the line is closed.
      line_fd = caller_paused_ ? -1 : line_master_;
    }
    struct pollfd fds[3] = {
        {stop_pipe_[0], POLLIN, 0}, {console_master_, POLLIN, 0}, {line_fd, POLLIN, 0}};
    // While the caller's reading is paused, look again now and then.
    int n = poll(fds, 3, line_fd < 0 ? 50 : -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    // The value of the byte means nothing; the flags under mu_ say what is wanted. The loop then
    // starts over, which picks up a changed line_master_ or caller_paused_.
    if (fds[0].revents) {
      char drain[16];
      ssize_t ignored = read(stop_pipe_[0], drain, sizeof drain);
      (void)ignored;
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
      // The line's far end is closed here, where no poll holds it any more.
      if (hang_up_ && line_master_ >= 0) {
        close(line_master_);
        line_master_ = -1;
      }
      changed_.notify_all();
      continue;
    }
    bool any = false;
    // POLLHUP has to count as well: once the last writer has closed its end there may be no data
    // left to announce, and the read that returns nothing is what marks the end and sets
    // console_master_ to -1.
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t got = read(console_master_, buffer, sizeof buffer);
      if (got > 0) {
        std::lock_guard<std::mutex> lock(mu_);
        console_bytes_.append(buffer, static_cast<size_t>(got));
        vterm_input_write(vt_, buffer, static_cast<size_t>(got));
        any = true;
      } else {
        std::lock_guard<std::mutex> lock(mu_);
        close(console_master_);
        console_master_ = -1;
        any = true;
      }
    }
    if (fds[2].revents & (POLLIN | POLLHUP)) {
      ssize_t got = read(line_fd, buffer, sizeof buffer);
      if (got > 0) {
        std::string answers;
        {
          std::lock_guard<std::mutex> lock(mu_);
          caller_bytes_.append(buffer, static_cast<size_t>(got));
          if (caller_terminal_) {
            // The answers are only collected here and written after mu_ is released, since a write
            // to a full line can block and would hold up test calls that need the lock.
            answers = caller_terminal_->Receive(std::string_view(buffer, static_cast<size_t>(got)));
          }
          any = true;
        }
        // The terminal answers at once, as a real one does; it is none of the test's steps.
        if (!answers.empty()) WriteAll(line_fd, answers);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        std::lock_guard<std::mutex> lock(mu_);
        // On an open line, line_slave_ turns negative only in WaitExit, after the child was
        // reaped. Before that, a read that gives nothing does not end the line.
        if (line_slave_ < 0 && line_master_ >= 0) {
          // The door has ended and the harness let go of the slave: all is read.
          close(line_master_);
          line_master_ = -1;
          any = true;
        } else {
          // EIO while the door has the line closed; keep polling gently.
          usleep(2000);
        }
      }
    }
    if (any) changed_.notify_all();
  }
}

bool DoorProcess::WaitUntilWaitingForInput(Input input, double timeout_seconds) {
  // The harness holds the slave side of both ptys: what the door has not read yet waits in
  // its input queue.
  const int slave = input == Input::kConsole ? console_slave_ : line_slave_;
  if (slave < 0 || exited_) return false;
  const long sleeps_before_write =
      input == Input::kConsole ? console_sleeps_before_write_ : line_sleeps_before_write_;
  return WaitUntilPtyReaderWaits(pid_, slave, sleeps_before_write, timeout_seconds);
}

bool DoorProcess::TypeAtConsole(const std::string& bytes, double timeout_seconds) {
  if (!WaitUntilWaitingForInput(Input::kConsole, timeout_seconds)) {
    // ADD_FAILURE records the failure but does not stop the test, so the test has to look at the
    // returned value. The step number is the one this input would have got.
    ADD_FAILURE() << "step " << steps_.size() + 1
                  << ": the door never waited for a key at the console; not typed: \""
                  << Visible(bytes) << "\"\n"
                  << ScreenText();
    return false;
  }
  TypeAheadAtConsole(bytes);
  return true;
}

bool DoorProcess::SendFromCaller(const std::string& bytes, double timeout_seconds) {
  if (!WaitUntilWaitingForInput(Input::kLine, timeout_seconds)) {
    ADD_FAILURE() << "step " << steps_.size() + 1
                  << ": the door never waited for the caller; not sent: \"" << Visible(bytes)
                  << "\"\n"
                  << CallerReport() << "\nthe console:\n"
                  << ScreenText();
    return false;
  }
  SendAheadFromCaller(bytes);
  return true;
}

void DoorProcess::NoteStep(const std::string& what) {
  std::lock_guard<std::mutex> lock(mu_);
  // Both lengths are taken under one lock. With 120 caller bytes and 300 console bytes collected,
  // the step holds 120 and 300, and bytes at or beyond those offsets were collected after it.
  steps_.push_back({caller_bytes_.size(), console_bytes_.size(), what});
}

void DoorProcess::TypeAheadAtConsole(const std::string& bytes) {
  // The step is noted and the sleeps are counted before the write. Noted later, the step could
  // land behind the answer it caused; counted later, the count could already include the very
  // sleep that WaitUntilWaitingForInput looks for.
  NoteStep("typed \"" + Visible(bytes) + "\" at the console");
  console_sleeps_before_write_ = SleepCount(pid_);
  WriteAll(console_master_, bytes);
}

void DoorProcess::SendAheadFromCaller(const std::string& bytes) {
  NoteStep("caller sent \"" + Visible(bytes) + "\"");
  line_sleeps_before_write_ = SleepCount(pid_);
  WriteAll(line_master_, bytes);
}

StreamSteps DoorProcess::CallerSteps() {
  std::lock_guard<std::mutex> lock(mu_);
  StreamSteps steps;
  for (const Step& step : steps_) steps.push_back({step.caller_offset, step.what});
  return steps;
}

StreamSteps DoorProcess::ConsoleSteps() {
  std::lock_guard<std::mutex> lock(mu_);
  StreamSteps steps;
  for (const Step& step : steps_) steps.push_back({step.console_offset, step.what});
  return steps;
}

::testing::AssertionResult DoorProcess::CallerBytesAre(const std::string& want) {
  // CallerBytes and CallerSteps each lock mu_ themselves, so this must not be called with it held:
  // a std::mutex cannot be locked twice by one thread.
  return SameStream(CallerBytes(), want, CallerSteps());
}

std::string DoorProcess::CallerReport() { return LastScreen(CallerBytes(), CallerSteps()); }

std::vector<std::string> DoorProcess::CallerScreen() {
  std::lock_guard<std::mutex> lock(mu_);
  return caller_terminal_ ? caller_terminal_->Rows() : std::vector<std::string>{};
}

std::string DoorProcess::CallerScreenText() {
  std::lock_guard<std::mutex> lock(mu_);
  return caller_terminal_ ? caller_terminal_->Screen() : std::string();
}

std::pair<int, int> DoorProcess::CallerCursor() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!caller_terminal_) return {0, 0};
  return {caller_terminal_->CursorRow(), caller_terminal_->CursorColumn()};
}

bool DoorProcess::WaitForScreen(const std::string& text, double timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
  std::unique_lock<std::mutex> lock(mu_);
  // Blanks are kept so that a text ending in a blank can match, and the Locked form is used
  // because the condition runs with mu_ held.
  return changed_.wait_until(
      lock, deadline, [&] { return ScreenTextLocked(true).find(text) != std::string::npos; });
}

::testing::AssertionResult DoorProcess::WaitForCaller(const std::string& bytes,
                                                      double timeout_seconds, int count) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<int>(timeout_seconds * 1000));
  bool found;
  {
    std::unique_lock<std::mutex> lock(mu_);
    found = changed_.wait_until(lock, deadline, [&] {
      int seen = 0;
      // The search goes on one byte after each hit, so overlapping hits count: "aa" is found twice
      // in "aaa". Bytes that came before this call count too.
      for (size_t at = caller_bytes_.find(bytes); at != std::string::npos;
           at = caller_bytes_.find(bytes, at + 1)) {
        if (++seen >= count) return true;
      }
      return false;
    });
  }
  if (found) return ::testing::AssertionSuccess();
  return WaitResult(false, bytes, count, timeout_seconds, CallerBytes(), CallerSteps());
}

void DoorProcess::PauseCallerReading(bool paused) {
  std::lock_guard<std::mutex> lock(mu_);
  caller_paused_ = paused;
}

bool DoorProcess::WaitUntilLineFull(double timeout_seconds) {
  if (line_slave_ < 0 || exited_) return false;
  // The child's descriptor and the harness's slave are the same file to the kernel, so the device
  // and inode of line_slave_ identify the line among the descriptors the child waits on.
  return WaitUntilWaitingToWrite(pid_, FileIdOfDescriptor(line_slave_), timeout_seconds);
}

size_t DoorProcess::TakeFromLine(size_t most) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!caller_paused_ || line_master_ < 0) return 0;
  std::string buffer(most, '\0');
  size_t took = 0;
  while (took < most) {
    struct pollfd in = {line_master_, POLLIN, 0};
    // The zero timeout takes only what is there now and keeps the read below from blocking. With
    // most at 10 and a first read of 4, the next read asks for at most 6.
    if (poll(&in, 1, 0) <= 0) break;
    const ssize_t got = read(line_master_, buffer.data(), most - took);
    if (got <= 0) break;
    caller_bytes_.append(buffer.data(), static_cast<size_t>(got));
    took += static_cast<size_t>(got);
  }
  changed_.notify_all();
  return took;
}

int DoorProcess::WaitExit(double timeout_seconds) {
  if (exited_) return status_;
  if (!WaitUntil([this] { return ReapIfEnded(pid_, status_); }, timeout_seconds)) return -1;
  exited_ = true;
  // Everything the door wrote is on its way to the masters. The harness lets go of the slave
  // sides (keeping their last settings), so that each master reads to its end once it has
  // given all of it, and waits for the reader to get there: the test then sees the whole
  // output, however late the reader runs on a loaded machine.
  std::unique_lock<std::mutex> lock(mu_);
  // exited_ is already set but the slaves are still open, so these two calls read the live
  // settings. They must come before the close, after which only the stored copies can answer.
  console_final_ = ConsoleTermiosLocked();
  line_final_ = LineTermiosLocked();
  for (int* slave : {&console_slave_, &line_slave_}) {
    if (*slave >= 0) close(*slave);
    *slave = -1;
  }
  WriteAll(stop_pipe_[1], "x");  // the reader looks at the line again
  // The wait releases mu_, which the reader needs in order to close the masters. A paused line is
  // not being read, so it is not waited for. After 10 seconds the status is returned even if some
  // other process still holds a slave open.
  changed_.wait_for(lock, std::chrono::seconds(10),
                    [this] { return console_master_ < 0 && (line_master_ < 0 || caller_paused_); });
  return status_;
}

std::string DoorProcess::ScreenRow(int row, bool keep_blanks) {
  std::lock_guard<std::mutex> lock(mu_);
  return ScreenRowLocked(row, keep_blanks);
}

std::string DoorProcess::ScreenRowLocked(int row, bool keep_blanks) {
  std::string text;
  for (int col = 0; col < cols_; ++col) {
    VTermScreenCell cell;
    VTermPos pos{row - 1, col};
    vterm_screen_get_cell(vts_, pos, &cell);
    if (cell.chars[0] == 0) {
      text += ' ';
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
        text += CodePointToUtf8(cell.chars[i]);
      }
    }
    // A double-width character fills two cells, and the second holds no text of its own.
    if (cell.width == 2) ++col;
  }
  if (keep_blanks) return text;
  // For "ab" followed by two blanks the last non-blank is at 1, so the first 2 bytes are kept; a
  // row of blanks gives an empty string.
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::string DoorProcess::ScreenText(bool keep_blanks) {
  std::lock_guard<std::mutex> lock(mu_);
  return ScreenTextLocked(keep_blanks);
}

std::string DoorProcess::ScreenTextLocked(bool keep_blanks) {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    text += ScreenRowLocked(row, keep_blanks);
    text += '\n';
  }
  return text;
}

int DoorProcess::ForegroundAt(int row, int col) {
  std::lock_guard<std::mutex> lock(mu_);
  VTermScreenCell cell;
  vterm_screen_get_cell(vts_, VTermPos{row - 1, col - 1}, &cell);
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return 7;
  if (!VTERM_COLOR_IS_INDEXED(&cell.fg)) return -1;
  int idx = cell.fg.indexed.idx;
  // Bold counts as the bright half of the palette: bold ANSI 1 becomes 9, and PcFromAnsi turns
  // that into 12.
  if (idx < 8 && cell.attrs.bold) idx += 8;
  return PcFromAnsi(idx);
}

int DoorProcess::BackgroundAt(int row, int col) {
  std::lock_guard<std::mutex> lock(mu_);
  VTermScreenCell cell;
  vterm_screen_get_cell(vts_, VTermPos{row - 1, col - 1}, &cell);
  if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return 0;
  if (!VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
  return PcFromAnsi(cell.bg.indexed.idx);
}

std::string DoorProcess::ConsoleBytes() {
  std::lock_guard<std::mutex> lock(mu_);
  return console_bytes_;
}

std::string DoorProcess::CallerBytes() {
  std::lock_guard<std::mutex> lock(mu_);
  return caller_bytes_;
}

struct termios DoorProcess::ConsoleTermiosLocked() {
  if (exited_ && console_slave_ < 0) return console_final_;
  struct termios t {};
  tcgetattr(console_slave_, &t);
  return t;
}

struct termios DoorProcess::LineTermiosLocked() {
  if (exited_ && line_slave_ < 0) return line_final_;
  struct termios t {};
  // Without a line, or with a socket pair, which has no terminal settings, the zeroed structure is
  // returned.
  if (line_slave_ >= 0) tcgetattr(line_slave_, &t);
  return t;
}

struct termios DoorProcess::ConsoleTermios() {
  std::lock_guard<std::mutex> lock(mu_);
  return ConsoleTermiosLocked();
}

struct termios DoorProcess::LineTermios() {
  std::lock_guard<std::mutex> lock(mu_);
  return LineTermiosLocked();
}

void DoorProcess::Signal(int sig) {
  // kill with -1 would signal every process the harness is allowed to reach, and a reaped number
  // may have been given to another process.
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

void DoorProcess::HangUpLine() {
  // Hands the close to the reader and waits until it is done, so the line is really gone when this
  // returns. With line_master_ already at -1 the wait ends at once.
  std::unique_lock<std::mutex> lock(mu_);
  hang_up_ = true;
  WriteAll(stop_pipe_[1], "h");
  changed_.wait(lock, [this] { return line_master_ < 0; });
}

}  // namespace tarnwick
