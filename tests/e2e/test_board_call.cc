/*
 * Runs a door call through a test board process, with telnet on a pty as the caller. The
 * constructors fill a temporary directory, swap the guide's paths for ones inside it and pass an
 * argument list to Start, which launches the board, waits for its port file and, unless the test
 * calls by itself, starts telnet and waits for the door. After that the methods learn the call's
 * state by polling files in the node directory, such as door.pid and door.status. Answer types
 * only once the door is blocked reading its line, so keys do not run ahead of a prompt.
 */
#include "e2e/test_board_call.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tarnwick {
namespace {

const std::string kSourceDir = TARNWICK_SOURCE_DIR;
// The guide's paths: the installed program, the door directory, and drive C: of its paths.
const char kProgram[] = "/usr/local/bin/tarnwick";
const char kDoorDir[] = "/srv/doors/tarnwick";
const char kBbsDir[] = "/srv/bbs";

std::string TelnetClient() {
  std::string path = FindInPath("inetutils-telnet", "/usr/bin:/bin");
  if (path.empty()) path = FindInPath("telnet", "/usr/bin:/bin");
  return path;
}

// The door's descriptor `fd_hint`, or with -1 its first socket among descriptors 3 and up.
FileId DoorLine(pid_t pid, int fd_hint) {
  if (fd_hint >= 0) return FileIdOfProcessDescriptor(pid, fd_hint);
  // Descriptors 0 to 2 are the standard streams, so the search starts at 3; a closed number makes
  // readlink fail and is passed over.
  for (int fd = 3; fd < 64; ++fd) {
    char link[256];
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    // readlink adds no terminating zero, so the text is built from the returned length.
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<size_t>(n)).rfind("socket:", 0) == 0) {
      return FileIdOfProcessDescriptor(pid, fd);
    }
  }
  // With no socket open yet the result is not valid, and WaitUntilAsked polls again.
  return FileId{};
}

// The end of what the caller was shown, for a failure message.
std::string LastShown(const std::string& shown) {
  // Keeps the last 300 bytes: of 1000 shown, substr starts at 700; shorter text is kept whole.
  return Escaped(shown.substr(shown.size() > 300 ? shown.size() - 300 : 0));
}

}  // namespace

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty string matches wherever the search resumes, and the
// loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string Escaped(const std::string& bytes) {
  std::string text;
  // The bytes are taken as unsigned so that FFh prints as \xff; a negative char would be widened
  // to an int and print more digits.
  for (unsigned char c : bytes) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

std::string FromTheBoard(const std::string& shown) {
  const std::string banner_end = "Escape character is '^]'.\r\n";
  const size_t at = shown.find(banner_end);
  return at == std::string::npos ? shown : shown.substr(at + banner_end.size());
}

// The search moves on by one byte, so overlapping matches count: "aa" is in "aaa" twice.
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

BoardCall::BoardCall(const std::string& mode, const std::vector<std::string>& entry,
                     const std::vector<std::string>& board_options, bool own_caller) {
  MakeDirectories();
  // The records go to the entry's log file, else to standard error, which the board collects.
  const bool names_log = std::find(entry.begin(), entry.end(), "--log") != entry.end();
  // Only the presence of --log is checked, not its value, so an entry that uses it must name
  // tarnwick.log in the door directory.
  log_path_ = names_log ? dir_.Host("doors/tarnwick/tarnwick.log") : Node("door-stderr.txt");
  std::vector<std::string> arguments;
  for (const std::string& option : board_options) arguments.push_back(Local(option));
  arguments.push_back("--");
  for (const std::string& word : entry) arguments.push_back(Local(word));
  Start(mode, arguments, own_caller);
}

BoardCall::BoardCall(const std::string& mode, const SynchronetCommandLine& command_line,
                     const std::vector<std::string>& board_options) {
  MakeDirectories();
  if (!command_line.door_dir.empty()) {
    const std::filesystem::path from = command_line.door_dir;
    // The iterator gives a directory before its contents, so each folder is made before the files
    // that go into it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(from)) {
      const std::string name = "doors/tarnwick/" + entry.path().lexically_relative(from).string();
      if (entry.is_directory()) dir_.MakeDir(name);
      if (entry.is_regular_file()) dir_.MakeFile(name, ReadFile(entry.path().string()));
    }
  }
  log_path_ = Node("door-stderr.txt");
  std::vector<std::string> arguments = {"--board", "synchronet", "--startup-dir",
                                        dir_.Host("doors/tarnwick")};
  // The board gets the path pairs instead of a command line already rewritten by Local: a
  // temporary path has another length and would change where the 100-character cut falls.
  for (const char* path : {kProgram, kDoorDir, kBbsDir}) {
    arguments.insert(arguments.end(), {"--path", std::string(path) + "=" + Local(path)});
  }
  arguments.insert(arguments.end(), board_options.begin(), board_options.end());
  // The command line stays one argument, unsplit, because taking it apart is the board's part of
  // the test.
  arguments.insert(arguments.end(), {"--", command_line.text});
  Start(mode, arguments, false);
}

void BoardCall::MakeDirectories() {
  dir_.MakeDir("doors");
  dir_.MakeDir("doors/tarnwick");
  dir_.MakeDir("bbs");
  dir_.MakeDir("bbs/LISTS");
  dir_.MakeDir("bbs/node1");
  dir_.MakeFile("doors/tarnwick/TARNWICK.CFG",
                "BBSNAME=Test BBS\r\nLISTPATH=C:\\LISTS\r\n"
                "BOARDNAME=Utilities\r\nBOARDFILE=UTILS.BBS\r\n"
                "BOARDNAME=Odd Bytes\r\nBOARDFILE=ODD.BBS\r\n");
  dir_.MakeFile("bbs/LISTS/UTILS.BBS", ReadFile(kSourceDir + "/demo/lists/UTILS.BBS"));
  // The hex escape ends at M, which is no hex digit; a name starting with A to F would be
  // swallowed into it.
  dir_.MakeFile("bbs/LISTS/ODD.BBS",
                "PLAIN.ZIP   a plain line\r\n\xffMARK.ZIP  a name that begins with FFh\r\n");
}

void BoardCall::Start(const std::string& mode, const std::vector<std::string>& arguments,
                      bool own_caller) {
  std::vector<std::string> argv = {TARNWICK_TEST_BOARD, mode, dir_.Host("bbs/node1")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  board_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{"PATH=/usr/bin:/bin"},
                                          dir_.path(), dir_.Host("board-output.txt"));
  const std::string port_file = Node("port");
  // Port() reads this file, and would give 0 if telnet were started before the board had written
  // it.
  EXPECT_TRUE(WaitUntil([&] { return !ReadFile(port_file).empty(); }, 10));
  // The door's line is descriptor 0 under stdio and 5 in the other modes, except connect-back,
  // where -1 makes DoorLine look for the socket.
  line_fd_ = mode == "stdio" ? 0 : mode == "connect-back" ? -1 : 5;
  if (own_caller) return;
  const std::string telnet = Telnet();
  EXPECT_FALSE(telnet.empty()) << "no telnet client: tools/deps.sh installs inetutils-telnet";
  caller_ = std::make_unique<PtyClient>(
      std::vector<std::string>{telnet, "127.0.0.1", std::to_string(Port())});
  EXPECT_TRUE(WaitUntil([&] { return DoorPid() > 0; }, 15)) << ReadFile(Node("board.log"));
}

int BoardCall::Port() const { return std::atoi(ReadFile(Node("port")).c_str()); }

std::string BoardCall::Telnet() { return TelnetClient(); }

// The board is appended to the configuration, so earlier ones keep their numbers: the first one
// added to the tests' own two is board 3.
void BoardCall::AddBoard(const std::string& name, const std::string& file,
                         const std::string& list) {
  const std::string config = ReadFile(dir_.Host("doors/tarnwick/TARNWICK.CFG"));
  dir_.MakeFile("doors/tarnwick/TARNWICK.CFG",
                config + "BOARDNAME=" + name + "\r\nBOARDFILE=" + file + "\r\n");
  dir_.MakeFile("bbs/LISTS/" + file, list);
}

std::string BoardCall::Local(std::string word) const {
  word = ReplaceAll(word, kProgram, TARNWICK_BIN);
  word = ReplaceAll(word, kDoorDir, dir_.Host("doors/tarnwick"));
  return ReplaceAll(word, kBbsDir, dir_.Host("bbs"));
}

// door.pid alone is not enough, since the process may still be running env; its comm must read
// "tarnwick", with the line end that /proc adds.
pid_t BoardCall::DoorPid() const {
  const pid_t pid = std::atoi(ReadFile(Node("door.pid")).c_str());
  if (pid <= 0) return -1;
  return ReadFile("/proc/" + std::to_string(pid) + "/comm") == "tarnwick\n" ? pid : -1;
}

void BoardCall::Answer(const std::string& prompt, const std::string& keys) {
  ASSERT_TRUE(caller_->WaitFor(prompt, 15))
      << "no \"" << prompt << "\"; the caller was shown last: " << LastShown(caller_->shown());
  WaitUntilAsked();
  // Marking before typing keeps the reply to these keys after the mark, and stops the next wait
  // from matching a prompt already answered, as with the repeated " Your choice: ".
  caller_->Mark();
  caller_->Type(keys);
}

void BoardCall::WaitUntilAsked() {
  const pid_t pid = DoorPid();
  FileId line;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Looked up anew on each try, as the door may not have opened its line yet.
        line = DoorLine(pid, line_fd_);
        return line.valid;
      },
      10));
  ASSERT_TRUE(WaitUntilWaitingToRead(pid, line, 15)) << "the door never asked";
}

void BoardCall::SearchAndLeave() {
  Answer(" Your choice: ", "1\r");
  Answer(" Your choice: ", "f");
  Answer(" enter the PARTIAL FILENAME to search for: ", "zaparc21.zip\r");
  Answer("End of search - [SPACE BAR] for menu", " ");
  Answer(" Your choice: ", "m");
  Answer(" Your choice: ", "0\r");
  EXPECT_TRUE(caller_->WaitFor("  Returning to main menu.", 10))
      << "the caller was shown last: " << LastShown(caller_->shown());
}

int BoardCall::DoorStatus() {
  EXPECT_TRUE(WaitUntil([&] { return !ReadFile(Node("door.status")).empty(); }, 15))
      << ReadFile(Node("board.log"));
  return std::atoi(ReadFile(Node("door.status")).c_str());
}

// Returns the last matching line. In "a\nb call caller=x\n" the match is at 3 and the line break
// before it at 1, so the record is the 16 bytes from 2. A last line without a line end is returned
// as it is.
std::string BoardCall::Record() {
  EXPECT_TRUE(WaitUntil([&] { return Count(Log(), " call caller=") >= 1; }, 10)) << Log();
  const std::string log = Log();
  const size_t at = log.rfind(" call caller=");
  if (at == std::string::npos) return "";
  const size_t start = log.rfind('\n', at);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  const size_t end = log.find('\n', at);
  return log.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
}

}  // namespace tarnwick
