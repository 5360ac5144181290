#ifndef TARNWICK_LINE_SERIAL_LINE_SETTINGS_H_
#define TARNWICK_LINE_SERIAL_LINE_SETTINGS_H_

#include <termios.h>

#include <cstdint>
#include <string>

namespace tarnwick {

// What SerialOpen asks of the line, in the door's own terms.
struct LineRequest {
  int32_t speed = 0;      // bits per second; 0 keeps the present speed and framing
  int16_t data_bits = 8;  // 5-8; any other value means 8
  int16_t parity = 0;     // 2 even; any other value means none
  int16_t handshake = 0;  // 1 XON/XOFF, 2 RTS/CTS; any other value means none
  bool fossil = false;    // a driver already holds the line: keep speed, framing, modem control
};

// The termios speed code for a rate in bits per second, or B0 when termios offers no such rate
// (0 and negative rates included).
speed_t SpeedCode(int32_t bits_per_second);

// The settings that turn `present` into the line the door asked for. Always raw: bytes one at a
// time, unchanged both ways, no echo, no signals from the line. One stop bit. The handshakes
// exclude each other. A direct open (not fossil) also ignores the modem-control lines for the
// line discipline (CLOCAL), so a drop of DCD leaves the descriptor usable: the kit reads DCD
// itself. When the speed is 0 or not offered, the present speed and framing stay; for a rate
// that is not offered, `note` (when given) gets a sentence that says so.
struct termios ProgramLine(const struct termios& present, const LineRequest& request,
                           std::string* note);

// The parts of `wanted` that `got` does not hold, as a comma-separated list of names ("speed",
// "data bits", "parity", "stop bits", "handshake", "raw mode"); empty when the line took all.
std::string LineDifference(const struct termios& wanted, const struct termios& got);

}  // namespace tarnwick

#endif  // TARNWICK_LINE_SERIAL_LINE_SETTINGS_H_
