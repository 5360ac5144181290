// A bulletin board for the end-to-end tests, as small as a board can be: it listens on
// 127.0.0.1, accepts one caller (a stock telnet client), negotiates with them as a board's
// telnet server does at login, writes the node's drop file and starts the door the way the
// board it stands for starts it:
//
//   stdio         the caller's socket on the door's standard input and output (Synchronet's
//                 and ENiGMA's standard I/O doors); the drop file says comm type 0, descriptor
//                 -1, or COM0: in a DOOR.SYS
//   relay         the board keeps talking telnet to the caller and relays the plain bytes over a
//                 socket pair whose door end a DOOR32.SYS names with comm type 2 (Synchronet's
//                 socket doors, ENiGMA's io: socket when it hands a descriptor)
//   connect-back  a DOOR32.SYS with comm type 2 and descriptor -1; the board waits for the door to
//                 connect to {srvPort} and relays (ENiGMA's io: socket); the door's standard
//                 input and output are a pty the board shows nobody (`pty-shown.bin`)
//   raw           the caller's own socket named by a DOOR32.SYS with comm type 2: from then on
//                 the door answers the caller's telnet (Maximus NG's xtern_door32)
//
// Usage: tarnwick_test_board MODE NODE_DIR [--drop door32|doorsys] [--name N] [--alias A]
//        [--node N] [--handle FD] [--hang-up signal|close] [--board synchronet]
//        [--startup-dir DIR] [--path FROM=TO]... [--real-names yes|no] -- PROGRAM ARG...
// The door's command line takes the boards' placeholders: %# and {node} the node, %n the node
// directory with a slash, %h the descriptor, %f and {dropFilePath} the drop file, {srvPort} the
// port the board waits on for the door. The door starts in NODE_DIR, or in `--startup-dir`.
// The door runs with exactly the environment `env -i` gives
// (none) plus what the door entry sets itself. NODE_DIR gets: `port` (the caller's port, once
// the board listens), `door.pid`, `door-stderr.txt`, `door-sent.bin` (what the door sent) and
// `to-door.bin` (what the board passed on to it) in the relaying modes, `door.status` (its exit
// status) and `board.log`.
//
// `--board synchronet` (stdio or relay) plays Synchronet: the one argument after `--` is the
// external program's Command Line as typed into SCFG. Like SCFG's field (LEN_CMD) it holds
// 100 characters and the rest is cut off; then the specifiers are filled in (%# the node, %n
// the node directory with a slash, %f the drop file's path, %h the socket's descriptor, %% a
// percent sign; in either case), the line is split at its blanks and each word has its
// `--path` prefixes mapped (where the guide's paths are on this machine). The door starts in
// the Start-up Directory; its standard error is Synchronet's log. DOOR.SYS is Synchronet's
// GAP (extended) type: 52 lines, COM1: on line 1 for the telnet caller whatever the I/O
// method, line 10 the alias unless `--real-names yes` (the default here), line 36 the chat
// handle (`--alias`).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/board_process.h"
#include "e2e/boards/board_telnet.h"
#include "e2e/child_process.h"

namespace tarnwick {
namespace {

using test_board::SendAll;
using test_board::TelnetServer;

struct Settings {
  std::string mode;
  std::string node_dir;
  std::string drop = "door32";
  std::string name = "Ann Smith";
  std::string alias = "seawolf";
  std::string node = "1";
  int handle = 5;
  std::string hang_up = "signal";
  std::string board;
  std::string startup_dir;
  std::vector<std::pair<std::string, std::string>> paths;
  bool real_names = true;
  std::vector<std::string> door;
};

// The length of Synchronet's command-line fields (LEN_CMD).
constexpr size_t kSynchronetCommandLength = 100;

std::string g_log_path;

void Log(const std::string& text) { std::ofstream(g_log_path, std::ios::app) << text << "\n"; }

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void Append(const std::string& path, const char* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::app).write(data, static_cast<long>(size));
}

int Listen(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0) {
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// Accepts one connection within `timeout_ms`; -1 when none came.
int AcceptWithin(int listener, int timeout_ms) {
  struct pollfd p = {listener, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Reads the caller's answers to the offer for at most two seconds, so that none of them is
// left for a door that gets the socket itself.
void SettleNegotiation(int client, TelnetServer& telnet) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!telnet.Settled() && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {client, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char chunk[256];
    const ssize_t got = read(client, chunk, sizeof chunk);
    if (got <= 0) return;
    std::string data;
    telnet.Receive(chunk, static_cast<size_t>(got), data);
    if (!data.empty()) Log("typed before the door started: " + std::to_string(data.size()));
  }
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string DropFile(const Settings& s, const std::string& comm_type, int descriptor) {
  std::vector<std::string> lines;
  if (s.drop == "doorsys") {
    lines.assign(52, "");
    // Synchronet writes COM1: for every telnet caller, a Standard I/O door's too.
    lines[0] = comm_type == "0" && s.board != "synchronet" ? "COM0:" : "COM1:";
    lines[1] = "38400";
    lines[2] = "8";
    lines[3] = s.node;
    lines[4] = "38400";
    lines[9] = s.real_names ? s.name : s.alias;
    lines[14] = "50";
    lines[18] = "30";
    lines[19] = "GR";
    lines[20] = "24";
    lines[35] = s.alias;
  } else {
    lines = {comm_type, std::to_string(descriptor),
             "38400",   "Test Board",
             "7",       s.name,
             s.alias,   "50",
             "30",      "1",
             s.node};
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The Command Line field as Synchronet runs it: cut to the field's length, its specifiers filled
// in, split at blanks, and the guide's paths mapped to this machine's.
std::vector<std::string> SynchronetCommand(const Settings& s, const std::string& drop_path) {
  const std::string field = s.door[0].substr(0, kSynchronetCommandLength);
  Log("command line (" + std::to_string(field.size()) + " characters): " + field);
  std::string line;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%' || i + 1 == field.size()) {
      line += field[i];
      continue;
    }
    const char code = field[++i];
    switch (std::tolower(static_cast<unsigned char>(code))) {
      case '#': line += s.node; break;
      case 'n': line += s.node_dir + "/"; break;
      case 'f': line += drop_path; break;
      case 'h': line += std::to_string(s.handle); break;
      case '%': line += '%'; break;
      default: line += std::string("%") + code; break;
    }
  }
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    std::string word = line.substr(at, end - at);
    for (const auto& path : s.paths) word = ReplaceAll(word, path.first, path.second);
    if (!word.empty()) words.push_back(word);
    at = end + 1;
  }
  return words;
}

// Relays between the caller (telnet) and the door's plain connection until either side goes.
// On the caller's hang-up the door gets SIGHUP, as both boards send it, then its end is closed.
void Relay(int client, int door_end, TelnetServer& telnet, BoardProcess& door, const Settings& s) {
  const std::string sent_path = s.node_dir + "/door-sent.bin";
  const std::string given_path = s.node_dir + "/to-door.bin";
  for (;;) {
    struct pollfd p[2] = {{client, POLLIN, 0}, {door_end, POLLIN, 0}};
    if (poll(p, 2, 200) < 0 && errno != EINTR) break;
    if (p[1].revents != 0) {
      char chunk[4096];
      const ssize_t got = read(door_end, chunk, sizeof chunk);
      if (got <= 0) {
        Log("the door closed its connection");
        break;
      }
      Append(sent_path, chunk, static_cast<size_t>(got));
      if (!SendAll(client, TelnetServer::Encode(chunk, static_cast<size_t>(got)))) break;
    }
    if (p[0].revents != 0) {
      char chunk[4096];
      const ssize_t got = read(client, chunk, sizeof chunk);
      if (got <= 0) {
        Log("the caller hung up");
        if (s.hang_up == "signal") kill(door.pid(), SIGHUP);
        break;
      }
      std::string data;
      telnet.Receive(chunk, static_cast<size_t>(got), data);
      if (!data.empty()) Append(given_path, data.data(), data.size());
      if (!data.empty() && !SendAll(door_end, data)) break;
    }
    if (p[0].revents == 0 && p[1].revents == 0 && door.Ended()) break;
  }
}

int Run(const Settings& s) {
  g_log_path = s.node_dir + "/board.log";
  int port = 0;
  const int listener = Listen(&port);
  if (listener < 0) return 1;
  WriteText(s.node_dir + "/port.tmp", std::to_string(port) + "\n");
  rename((s.node_dir + "/port.tmp").c_str(), (s.node_dir + "/port").c_str());
  const int client = AcceptWithin(listener, 30000);
  if (client < 0) return 1;
  Log("caller connected");

  // Every board has talked telnet with its caller since the login, whoever talks to them in the
  // door.
  TelnetServer telnet(client);
  telnet.Offer();
  SettleNegotiation(client, telnet);

  int pair[2] = {-1, -1};
  int srv_listener = -1;
  int srv_port = 0;
  int pty_master = -1;
  int pty_slave = -1;
  BoardProcess::Options options;
  options.dir = s.startup_dir.empty() ? s.node_dir : s.startup_dir;
  options.stderr_path = s.node_dir + "/door-stderr.txt";
  std::string drop_path = s.node_dir + (s.drop == "doorsys" ? "/DOOR.SYS" : "/DOOR32.SYS");
  if (s.mode == "stdio") {
    WriteText(drop_path, DropFile(s, "0", -1));
    options.connection = client;
  } else if (s.mode == "raw") {
    WriteText(drop_path, DropFile(s, "2", s.handle));
    options.connection = client;
    options.inherit_as = s.handle;
  } else if (s.mode == "relay") {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
    WriteText(drop_path, DropFile(s, "2", s.handle));
    options.connection = pair[1];
    options.inherit_as = s.handle;
  } else if (s.mode == "connect-back") {
    srv_listener = Listen(&srv_port);
    if (srv_listener < 0) return 1;
    WriteText(drop_path, DropFile(s, "2", -1));
    // ENiGMA runs the door on a pty of its own that it shows nobody.
    if (openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) != 0) return 1;
    fcntl(pty_master, F_SETFD, FD_CLOEXEC);
    fcntl(pty_slave, F_SETFD, FD_CLOEXEC);
    options.connection = pty_slave;
  } else {
    return 2;
  }

  // The door entry, its placeholders filled in as the board fills them in.
  std::vector<std::string> argv;
  if (s.board == "synchronet") {
    argv = SynchronetCommand(s, drop_path);
  } else {
    for (std::string arg : s.door) {
      arg = ReplaceAll(arg, "{dropFilePath}", drop_path);
      arg = ReplaceAll(arg, "%f", drop_path);
      arg = ReplaceAll(arg, "{srvPort}", std::to_string(srv_port));
      arg = ReplaceAll(arg, "{node}", s.node);
      arg = ReplaceAll(arg, "%#", s.node);
      arg = ReplaceAll(arg, "%n", s.node_dir + "/");
      arg = ReplaceAll(arg, "%h", std::to_string(s.handle));
      argv.push_back(arg);
    }
  }
  // As `env -i` runs it: the door gets no environment but what its entry sets.
  options.program = "/usr/bin/env";
  options.args = {"-i"};
  options.args.insert(options.args.end(), argv.begin(), argv.end());
  options.env = {"PATH=/usr/bin:/bin"};
  BoardProcess door(options);
  WriteText(s.node_dir + "/door.pid", std::to_string(door.pid()) + "\n");
  Log("door started");

  if (s.mode == "relay") {
    close(pair[1]);
    Relay(client, pair[0], telnet, door, s);
    close(pair[0]);
  } else if (s.mode == "connect-back") {
    const int door_end = AcceptWithin(srv_listener, 10000);
    if (door_end < 0) {
      Log("the door never connected");
    } else {
      Log("the door connected");
      Relay(client, door_end, telnet, door, s);
      close(door_end);
    }
  } else {
    close(client);
  }
  const int status = door.WaitExit(30);
  if (pty_master >= 0) {
    // What the door wrote to the board's hidden pty.
    fcntl(pty_master, F_SETFL, O_NONBLOCK);
    WriteText(s.node_dir + "/pty-shown.bin", "");
    char chunk[4096];
    for (ssize_t got; (got = read(pty_master, chunk, sizeof chunk)) > 0;) {
      Append(s.node_dir + "/pty-shown.bin", chunk, static_cast<size_t>(got));
    }
  }
  WriteText(s.node_dir + "/door.status", std::to_string(status) + "\n");
  Log("door ended with " + std::to_string(status));
  close(client);
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  tarnwick::Settings s;
  if (argc < 4) return 2;
  s.mode = argv[1];
  s.node_dir = argv[2];
  int i = 3;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return 2;
    const std::string value = argv[++i];
    if (option == "--drop") {
      s.drop = value;
    } else if (option == "--name") {
      s.name = value;
    } else if (option == "--alias") {
      s.alias = value;
    } else if (option == "--node") {
      s.node = value;
    } else if (option == "--handle") {
      s.handle = std::stoi(value);
    } else if (option == "--hang-up") {
      s.hang_up = value;
    } else if (option == "--board") {
      s.board = value;
    } else if (option == "--startup-dir") {
      s.startup_dir = value;
    } else if (option == "--path" && value.find('=') != std::string::npos) {
      s.paths.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    } else if (option == "--real-names") {
      s.real_names = value == "yes";
    } else {
      return 2;
    }
  }
  for (++i; i < argc; ++i) s.door.push_back(argv[i]);
  if (s.door.empty()) return 2;
  if (s.board == "synchronet" && (s.door.size() != 1 || (s.mode != "stdio" && s.mode != "relay"))) {
    return 2;
  }
  return tarnwick::Run(s);
}
