#ifndef TARNWICK_TESTS_E2E_TEST_BOARD_CALL_H_
#define TARNWICK_TESTS_E2E_TEST_BOARD_CALL_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/input_wait_probe.h"
#include "e2e/pty_client.h"
#include "fakes/temp_dir.h"

namespace tarnwick {

// One call through the tests' own board (tests/e2e/boards/test_board.cc): a stock telnet client
// on a pty calls it, and it starts the door from `entry`, a door entry of the sysop guide, as the
// board of `mode` does (stdio, relay, connect-back, raw). The guide's /srv/doors/tarnwick (the
// door directory) and /srv/bbs (drive C: and the node directory bbs/node1) are made in a
// temporary directory, /usr/local/bin/tarnwick is the built door. The door directory has two
// boards: 1 the demo's utilities, 2 a list with a line that begins with FFh.
// What a sysop typed into Synchronet's Command Line field, as the guide writes it.
struct SynchronetCommandLine {
  explicit SynchronetCommandLine(std::string text_, std::string door_dir_ = "")
      : text(std::move(text_)), door_dir(std::move(door_dir_)) {}
  std::string text;
  // A folder whose files become the door directory; empty: the tests' own door directory.
  std::string door_dir;
};

class BoardCall {
 public:
  // The guide's paths in `entry` and `board_options` stand for this test's. With `own_caller` no
  // client is started: the test calls the board itself, at Port() (and
  // caller() is not to be used).
  BoardCall(const std::string& mode, const std::vector<std::string>& entry,
            const std::vector<std::string>& board_options = {}, bool own_caller = false);
  // A Synchronet external program (mode stdio or relay): the board cuts `command_line` to its
  // field's 100 characters and fills in its specifiers itself, with the guide's paths standing
  // for this test's; the Start-up Directory is the door directory. The call's records are read
  // from the door's standard error, which is Synchronet's log.
  BoardCall(const std::string& mode, const SynchronetCommandLine& command_line,
            const std::vector<std::string>& board_options = {});

  // The port the board listens on for its caller.
  int Port() const;
  // The telnet client the tests call with.
  static std::string Telnet();
  // Adds a board to the door's configuration, its list holding `list`; before the caller calls.
  void AddBoard(const std::string& name, const std::string& file, const std::string& list);

  // A file of the node directory (what the board leaves there: door-sent.bin, to-door.bin, ...).
  std::string Node(const std::string& name) const { return dir_.Host("bbs/node1/" + name); }
  // The door's process, once it runs the door (not the `env -i` before it); -1 before.
  pid_t DoorPid() const;

  // Waits for `prompt` (since the last answer), then until the door waits to read, then types.
  void Answer(const std::string& prompt, const std::string& keys);
  // Blocks until the door waits to read the caller's line.
  void WaitUntilAsked();
  // The call from the board menu: a file-name search on board 1, back to the board menu, leave.
  void SearchAndLeave();

  // Waits for the door's end through the board; the status the board saw.
  int DoorStatus();
  // The call's record in the door's log: the entry's --log file, or the door's standard error as
  // the board collects it (Synchronet's log), with its line end.
  std::string Record();
  std::string Log() const { return ReadFile(log_path_); }
  // What the door sent, in the relaying modes.
  std::string DoorSent() const { return ReadFile(Node("door-sent.bin")); }

  PtyClient& caller() { return *caller_; }

 private:
  // Makes the guide's directories with the door directory's files.
  void MakeDirectories();
  // Starts the board with `arguments` after its mode and node directory, and the caller unless
  // the test has its own.
  void Start(const std::string& mode, const std::vector<std::string>& arguments, bool own_caller);
  // A path of the guide's in this test's directory, the program the built door.
  std::string Local(std::string word) const;

  TempDir dir_;
  std::unique_ptr<ChildProcess> board_;
  std::unique_ptr<PtyClient> caller_;
  int line_fd_ = -1;  // the door's descriptor of the line; -1: its first socket
  std::string log_path_;
};

// Bytes as C would write them, for the notes and failure messages.
std::string Escaped(const std::string& bytes);
// What the telnet client showed of the board: its own lines before ("Trying ...", "Connected
// to ...", "Escape character is ...") are cut off.
std::string FromTheBoard(const std::string& shown);
// How many times `part` is in `text`.
int Count(const std::string& text, const std::string& part);
// `text` with every `from` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_TEST_BOARD_CALL_H_
