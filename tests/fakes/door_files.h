#ifndef TARNWICK_TESTS_FAKES_DOOR_FILES_H_
#define TARNWICK_TESTS_FAKES_DOOR_FILES_H_

#include <string>
#include <vector>

namespace tarnwick {

// The lines of a text file as a board writes them, each ended by CR LF.
inline std::string FileLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A DOOR.SYS as a board writes it, with the lines the door reads filled in.
struct DoorSysLines {
  std::string port = "COM0:";
  std::string baud = "38400";
  std::string data_bits = "8";
  std::string dte_rate = "38400";
  std::string caller = "Ada Lovelace";
  std::string security = "100";
  std::string minutes = "60";
  std::string graphics = "GR";
  std::string page_length = "0";
  std::string alias = "";  // line 36
};

inline std::string DoorSys(const DoorSysLines& d) {
  std::vector<std::string> lines(52);
  lines[0] = d.port;
  lines[1] = d.baud;
  lines[2] = d.data_bits;
  lines[3] = "1";
  lines[4] = d.dte_rate;
  lines[9] = d.caller;
  lines[14] = d.security;
  lines[18] = d.minutes;
  lines[19] = d.graphics;
  lines[20] = d.page_length;
  lines[35] = d.alias;
  return FileLines(lines);
}

// A CALLINFO.BBS (34 lines) with the lines the door reads filled in: 1 the name, 2 the speed
// (or a speed code), 4 security, 5 minutes left, 6 graphics, 27 data bits, 28 the port kind
// ("COM0:" is a local call), 29 the port, 31 the DTE rate. Line 34, the time the caller is
// authorised until, stays empty: the door works it out.
struct CallinfoLines {
  std::string caller = "Ada Lovelace";
  std::string baud = "38400";
  std::string security = "50";
  std::string minutes = "60";
  std::string graphics = "GR";
  std::string data_bits = "8";
  std::string port_kind = "COM0:";
  std::string port = "COM1";
  std::string dte_rate = "38400";
};

inline std::string CallinfoBbs(const CallinfoLines& c) {
  std::vector<std::string> lines(34);
  lines[0] = c.caller;
  lines[1] = c.baud;
  lines[3] = c.security;
  lines[4] = c.minutes;
  lines[5] = c.graphics;
  lines[26] = c.data_bits;
  lines[27] = c.port_kind;
  lines[28] = c.port;
  lines[30] = c.dte_rate;
  return FileLines(lines);
}

// A DOOR32.SYS: comm type (0 local, 1 serial, 2 telnet), the inherited descriptor, speed,
// board name, record number, real name, alias, security level, minutes left, emulation, node.
struct Door32Lines {
  std::string comm_type = "0";
  std::string descriptor = "5";
  std::string speed = "115200";
  std::string board = "Test BBS";
  std::string record = "7";
  std::string caller = "Ada Lovelace";
  std::string alias = "alias";
  std::string security = "30";
  std::string minutes = "60";
  std::string emulation = "1";
  std::string node = "2";
};

inline std::string Door32Sys(const Door32Lines& d) {
  return FileLines({d.comm_type, d.descriptor, d.speed, d.board, d.record, d.caller, d.alias,
                    d.security, d.minutes, d.emulation, d.node});
}

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_DOOR_FILES_H_
