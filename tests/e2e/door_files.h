/*
 * Builds the text of a DOOR.SYS drop file: DoorSys puts the struct's values at their fixed lines
 * and leaves the others empty, so a test sets only the fields it cares about.
 */
#ifndef TARNWICK_TESTS_E2E_DOOR_FILES_H_
#define TARNWICK_TESTS_E2E_DOOR_FILES_H_

#include <string>
#include <vector>

namespace tarnwick {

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
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_E2E_DOOR_FILES_H_
