/*
 * Settles where the call's port 1 leads and which files make up the caller's line. SetUpCallerLine
 * turns the command line's choice, or else a DOOR32 drop file, into defaults in the EnvOverlay.
 * CallerLineFiles reads the line settings back from an overlay, so it sees those defaults only
 * when run afterwards. IsOneOf then checks a descriptor against its list.
 */
#include "launch/caller_line.h"

#include <unistd.h>

#include "base/port_choice.h"
#include "caller/drop_file_name.h"
#include "caller/read_drop_file.h"
#include "dosfs/text_input.h"
#include "fileops/dos_helpers.h"
#include "line/posix_serial_kit.h"

namespace tarnwick {
namespace {

// An inode number is unique only within its device, so both must agree. Different descriptors or
// paths for one file compare equal.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Port 1 is the call's port, on the IRQ a PC gives COM1.
void FillInPortOne(EnvOverlay& env) {
  env.SetDefault(kPortIdVariable, "1");
  env.SetDefault(kIrqIdVariable, "4");
}

void UsePort1(EnvOverlay& env, const std::string& line) {
  FillInPortOne(env);
  env.SetDefault(LineVariableName(1), line);
}

}  // namespace

std::string FromStartDirectory(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  // If getcwd fails, for instance because the path does not fit in 4096 bytes, the name comes back
  // still relative.
  std::vector<char> cwd(4096);
  if (!getcwd(cwd.data(), cwd.size())) return name;
  return std::string(cwd.data()) + "/" + name;
}

PortOneOptions PortOneOptionsOf(const CommandLine& command) {
  PortOneOptions options;
  options.stdio = command.stdio;
  options.line = command.settings.count(LineVariableName(1)) != 0;
  return options;
}

void SetUpCallerLine(const PortOneOptions& port_one, const std::string& given_drop_file,
                     DosFiles& files, EnvOverlay& env, std::string& node) {
  const bool stdio = port_one.stdio;
  // Comes before the drop file is read because the first default for a name stays.
  if (stdio) UsePort1(env, kStdioLine);
  if (port_one.line) FillInPortOne(env);
  const std::string drop_file = DropFileToRead(given_drop_file, files);
  if (DropFormatOf(drop_file) != DropFormat::kDoor32) return;
  int fd = -1;
  if (files.OpenForReading(drop_file, fd) != 0) return;  // the door reports it
  Door32Line line;
  {
    TextInput in(fd);
    line = ReadDoor32Line(in);
  }
  // Done before the return below, so a --stdio call still takes its node from the drop file.
  if (node.empty() && line.node > 0) node = std::to_string(line.node);
  if (stdio || (line.comm_type != 1 && line.comm_type != 2)) return;
  UsePort1(env, kDescriptorLinePrefix + std::to_string(line.descriptor));
  // The board has negotiated with its caller already: the door only answers.
  if (line.comm_type == 2) env.SetDefault(kTelnetVariable, kTelnetAnswerOnly);
}

// `uses_stdio` is only ever set to true, so the caller must initialise it.
std::vector<struct stat> CallerLineFiles(const EnvOverlay& env, bool* uses_stdio) {
  std::vector<struct stat> files;
  auto add_fd = [&files](int fd) {
    struct stat st;
    // A descriptor that is not open adds nothing to the list.
    if (fstat(fd, &st) == 0) files.push_back(st);
  };
  for (const std::string& value : env.LineSettings()) {
    switch (LineKindOf(value)) {
      case LineKind::kNone: break;
      case LineKind::kStdio:
        *uses_stdio = true;
        // Input and output may be two different files, such as a pair of pipes, so both are
        // listed.
        add_fd(STDIN_FILENO);
        add_fd(STDOUT_FILENO);
        break;
      case LineKind::kDescriptor: add_fd(DescriptorLineNumber(value)); break;
      case LineKind::kTcp: break;  // a connection the door makes: no file of the door's
      case LineKind::kDevice: {
        struct stat st;
        // stat follows symbolic links, so a link yields the identity of the device itself, as
        // fstat reports it for an open descriptor.
        if (stat(value.c_str(), &st) == 0) files.push_back(st);
        break;
      }
    }
  }
  return files;
}

bool IsOneOf(int fd, const std::vector<struct stat>& files) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  for (const struct stat& file : files) {
    if (SameFile(st, file)) return true;
  }
  return false;
}

}  // namespace tarnwick
