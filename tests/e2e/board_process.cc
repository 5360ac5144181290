/*
 * Starts a door as a child process with its descriptors, session and environment set up, and
 * follows it until it is reaped. The constructor prepares everything that can throw before fork,
 * then the child rearranges descriptors and execs. Ended polls and latches the result, WaitExit
 * repeats it up to a timeout, and the destructor kills a door not yet reaped. Separate helpers
 * make socket pairs and directory listings that can be compared as text.
 */
#include "e2e/board_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "e2e/child_process.h"

namespace tarnwick {

BoardProcess::BoardProcess(Options options) {
  std::vector<std::string> argv = {options.program.empty() ? TARNWICK_BIN : options.program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = options.env;
  // The door's own build directory first, so that scripts find `tarnwick` as a board's
  // PATH would.
  const std::string bin = TARNWICK_BIN;
  bool has_path = false;
  for (const std::string& e : env) has_path = has_path || e.rfind("PATH=", 0) == 0;
  // With the binary at /b/tarnwick this adds PATH=/b:/usr/bin:/bin.
  if (!has_path) env.push_back("PATH=" + bin.substr(0, bin.rfind('/')) + ":/usr/bin:/bin");
  if (const char* tz = getenv("TZ")) env.push_back(std::string("TZ=") + tz);
  // Appending lets successive doors given the same path share one file, each keeping the earlier
  // output.
  const int err =
      open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (err < 0) throw std::runtime_error("cannot create " + options.stderr_path);
  pid_ = fork();
  if (pid_ == 0) {
    setsid();
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (options.inherit_as < 0) {
      dup2(options.connection, 0);
      dup2(options.connection, 1);
    } else {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      if (options.connection == options.inherit_as) {
        fcntl(options.connection, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
      } else {
        dup2(options.connection, options.inherit_as);  // dup2 clears close-on-exec
      }
    }
    // Both sources are close-on-exec, but the copy on descriptor 2 is not, so it survives exec.
    dup2(options.stderr_on_connection ? options.connection : err, 2);
    // The signal must be blocked before it is raised, or its default action could end the child
    // here. Both the mask and the pending signal survive exec.
    if (options.pending_signal != 0) {
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, options.pending_signal);
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
      raise(options.pending_signal);
    }
    const std::string program = argv[0];
    ExecInDir(program, std::move(argv), std::move(env), options.dir);
  }
  close(err);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

BoardProcess::~BoardProcess() {
  // A reaped pid may already belong to another process, so it must not be signalled.
  if (!reaped_) KillAndReap(pid_);
}

bool BoardProcess::Ended() {
  if (!reaped_ && pid_ > 0) reaped_ = ReapIfEnded(pid_, status_);
  return reaped_;
}

int BoardProcess::WaitExit(double timeout_seconds) {
  return WaitUntil([this] { return Ended(); }, timeout_seconds) ? status_ : -1;
}

bool SocketPair(int fds[2]) { return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0; }

namespace {

void ListTree(const std::string& path, const std::string& relative,
              std::vector<std::string>& lines) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string full = path + "/" + name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    // Nanoseconds are not zero-padded, so 5 s and 7 ns reads 5.7: good for comparing, not as a
    // decimal.
    lines.push_back(relative + name + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
    // lstat reports a symbolic link as itself, so links to directories are listed but not entered,
    // and cannot cause a loop.
    if (S_ISDIR(st.st_mode)) ListTree(full, relative + name + "/", lines);
  }
  closedir(dir);
}

}  // namespace

std::string TreeListing(const std::string& path) {
  std::vector<std::string> lines;
  ListTree(path, "", lines);
  // readdir promises no order.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace tarnwick
