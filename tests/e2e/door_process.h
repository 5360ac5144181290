#ifndef TARNWICK_TESTS_E2E_DOOR_PROCESS_H_
#define TARNWICK_TESTS_E2E_DOOR_PROCESS_H_

#include <sys/types.h>
#include <termios.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/caller_terminal.h"
#include "e2e/stream_report.h"
#include "fakes/temp_dir.h"

struct VTerm;
struct VTermScreen;

namespace tarnwick {

// The real door as a child process: its console is one pty (read through libvterm, as a
// sysop's terminal would show it) and, optionally, its caller's line another pty.
class DoorProcess {
 public:
  struct Options {
    std::string dir;               // the door directory (current directory of the child)
    std::vector<std::string> env;  // NAME=VALUE added to a clean environment
    bool console = true;           // standard input and output on the console pty
    bool line = false;             // a caller's line pty, named by TARNWICK_COM1
    // With `line`: the line is a stream socket pair instead, the door's end its descriptor 3
    // (TARNWICK_COM1=fd:3), as a board that hands its door the caller's connection.
    bool line_socket = false;
    std::string program = "";      // the program to run; empty: the door's binary
    int rows = 30;
    int cols = 100;
    // With `line`: the caller's terminal on its far end, which shows what the door sends and
    // answers what the door asks of it (CallerTerminal); without, the line answers nothing.
    bool caller_terminal = false;
    CallerTerminal::Options terminal = {};
    std::vector<std::string> args = {};  // after the program's name
  };

  explicit DoorProcess(Options options);
  ~DoorProcess();

  enum class Input { kConsole, kLine };

  // Answers a prompt: keys typed at the sysop's keyboard, bytes sent by the caller, once the
  // door waits for them (WaitUntilWaitingForInput). A door that does not come to wait within
  // the timeout fails the test, and nothing is typed.
  bool TypeAtConsole(const std::string& bytes, double timeout_seconds = 10);
  bool SendFromCaller(const std::string& bytes, double timeout_seconds = 10);
  // Types at once, whatever the door is doing: type-ahead, floods, keys during output.
  void TypeAheadAtConsole(const std::string& bytes);
  void SendAheadFromCaller(const std::string& bytes);
  // Waits until the door sleeps in the kernel waiting to read the console or the line and
  // has read everything typed there before. Only then does a typed answer reach the prompt
  // shown last: the board menu, for one, throws away what was typed before it asked.
  bool WaitUntilWaitingForInput(Input input, double timeout_seconds = 10);

  // Waits until the console screen shows `text` somewhere (UTF-8), or the timeout.
  bool WaitForScreen(const std::string& text, double timeout_seconds = 10);
  // Waits until the caller has received bytes that contain `bytes` `count` times; a failure
  // shows the caller's last screen and the step it came after.
  ::testing::AssertionResult WaitForCaller(const std::string& bytes, double timeout_seconds = 10,
                                           int count = 1);
  // Stops (or resumes) reading the caller's line, as a caller whose terminal stalls.
  void PauseCallerReading(bool paused);
  // Waits until the door sleeps waiting for the caller's line to take more of its output: with
  // the caller's reading paused, the line has filled up.
  bool WaitUntilLineFull(double timeout_seconds = 10);
  // With the caller's reading paused: the caller takes up to `most` bytes of what the line
  // holds now, as a slow caller takes a little at a time. Returns how many it took.
  size_t TakeFromLine(size_t most);
  // Waits for the process to end; returns its exit status, or -1 on a timeout or a signal.
  int WaitExit(double timeout_seconds = 10);

  // The console screen's row (1-based), as UTF-8, trailing blanks removed unless `keep_blanks`.
  std::string ScreenRow(int row, bool keep_blanks = false);
  // Every row, joined by '\n'.
  std::string ScreenText(bool keep_blanks = false);
  // The PC palette colour of a screen cell's foreground / background.
  int ForegroundAt(int row, int col);
  int BackgroundAt(int row, int col);
  // Everything the console pty and the caller's line received so far.
  std::string ConsoleBytes();
  std::string CallerBytes();
  // Every answer typed or sent so far (TypeAtConsole, SendFromCaller and the ahead forms), as
  // steps of the caller's stream and of the console's.
  StreamSteps CallerSteps();
  StreamSteps ConsoleSteps();
  // Success when the caller received exactly `want`; a failure points at the first differing
  // byte, its screen and its step.
  ::testing::AssertionResult CallerBytesAre(const std::string& want);
  // For a failure message: the caller's last screen and the step it came after.
  std::string CallerReport();
  // What the caller's terminal shows now (Options::caller_terminal), row by row; its cursor.
  std::vector<std::string> CallerScreen();
  std::string CallerScreenText();
  std::pair<int, int> CallerCursor();

  // Termios of the two slave sides, as the door's terminals are now.
  struct termios ConsoleTermios();
  struct termios LineTermios();
  struct termios OriginalConsoleTermios() const {
    return console_original_;
  }
  struct termios OriginalLineTermios() const {
    return line_original_;
  }

  void Signal(int sig);
  // The caller hangs up: the line's far end is closed.
  void HangUpLine();
  pid_t pid() const { return pid_; }
  const std::string& line_path() const { return line_path_; }

 private:
  void Reader();
  // REQUIRES: mu_ held.
  std::string ScreenRowLocked(int row, bool keep_blanks);
  std::string ScreenTextLocked(bool keep_blanks);
  // REQUIRES: mu_ held.
  struct termios ConsoleTermiosLocked();
  struct termios LineTermiosLocked();
  // Notes an answer as the next step, at the present length of both streams.
  void NoteStep(const std::string& what);

  pid_t pid_ = -1;
  int console_master_ = -1;
  int console_slave_ = -1;
  int line_master_ = -1;
  int line_slave_ = -1;
  // The door's SleepCount just before the last write to each master (-1: none yet), so that a
  // wait for the next answer is not mistaken for the wait those bytes are still on their way to.
  long console_sleeps_before_write_ = -1;
  long line_sleeps_before_write_ = -1;
  std::string line_path_;
  struct termios console_original_ {};
  struct termios line_original_ {};
  // The slaves' settings when the door had ended, kept once the harness let go of them.
  struct termios console_final_ {};
  struct termios line_final_ {};
  int stop_pipe_[2] = {-1, -1};
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::string console_bytes_;
  std::string caller_bytes_;
  struct Step {
    size_t caller_offset;
    size_t console_offset;
    std::string what;
  };
  std::vector<Step> steps_;
  std::unique_ptr<CallerTerminal> caller_terminal_;  // null without Options::caller_terminal
  VTerm* vt_ = nullptr;
  VTermScreen* vts_ = nullptr;
  int rows_;
  int cols_;
  bool caller_paused_ = false;
  bool stopping_ = false;
  bool hang_up_ = false;
  bool exited_ = false;
  int status_ = -1;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_DOOR_PROCESS_H_
