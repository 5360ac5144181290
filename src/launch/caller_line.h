#ifndef TARNWICK_LAUNCH_CALLER_LINE_H_
#define TARNWICK_LAUNCH_CALLER_LINE_H_

#include <sys/stat.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "dosfs/dos_files.h"
#include "launch/env_overlay.h"

namespace tarnwick {

// A name given on the command line, made independent of a later change of directory.
std::string FromStartDirectory(const std::string& name);

// What the command line says of port 1: --stdio puts the caller on standard input and output,
// --line names the line. Either makes port 1 the call's port and the call remote whatever the
// drop file says of the port.
struct PortOneOptions {
  bool stdio = false;
  bool line = false;
  bool MakePortOneThePort() const { return stdio || line; }
};
PortOneOptions PortOneOptionsOf(const CommandLine& command);

// What the board's drop file and the command line say of port 1's line, set up as the
// environment variables it stands for (defaults, so a variable or option that is set wins):
// - --stdio: WCPORTID=1, WCIRQID=4 and TARNWICK_COM1=stdio;
// - --line: WCPORTID=1 and WCIRQID=4 (the option itself names TARNWICK_COM1);
// - otherwise a DOOR32.SYS serial or telnet call's inherited descriptor: WCPORTID=1, WCIRQID=4
//   and TARNWICK_COM1=fd:N, and telnet for comm type 2.
// The drop file is the one DropFileToRead(`given_drop_file`) gives. Also takes the node from a
// DOOR32.SYS when `node` is empty.
void SetUpCallerLine(const PortOneOptions& port_one, const std::string& given_drop_file,
                     DosFiles& files, EnvOverlay& env, std::string& node);

// The files that are the caller's line, so that none of them is also taken for the sysop's
// console or log. `uses_stdio` is set when standard input and output are the line.
std::vector<struct stat> CallerLineFiles(const EnvOverlay& env, bool* uses_stdio);

// True when `fd` is open on one of `files`.
bool IsOneOf(int fd, const std::vector<struct stat>& files);

}  // namespace tarnwick

#endif  // TARNWICK_LAUNCH_CALLER_LINE_H_
