/*
 * Translates the door's request for a line into termios settings and names what a device did not
 * take of them. ProgramLine edits a copy of the present settings and LineDifference compares two
 * sets, so neither touches a descriptor. The comparison matters because tcsetattr reports success
 * when it could make any one of the changes asked for; only settings read back afterwards show the
 * rest.
 */
#include "line/serial_line_settings.h"

namespace tarnwick {
namespace {

struct SpeedEntry {
  int32_t rate;
  speed_t code;
};

// B0 has no entry because SpeedCode returns it for "no such rate". To termios B0 means hang up, so
// it must not reach cfsetospeed as if it were a speed.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

constexpr tcflag_t kFramingBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// The input, output and local flags raw mode clears. With these off the line discipline hands
// over every byte as it came and sends every byte as it was written.
constexpr tcflag_t kRawIflagOff = IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                  IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF | IMAXBEL | IUTF8;
// Without OPOST the other output flags have no effect, so they need no clearing.
constexpr tcflag_t kRawOflagOff = OPOST;
constexpr tcflag_t kRawLflagOff =
    ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | IEXTEN;
// IXON/IXOFF belong to the handshake, not to raw mode, when the two are compared.
constexpr tcflag_t kRawIflagCompared = kRawIflagOff & ~(IXON | IXOFF);

// The result is a code for the whole CSIZE field, not a bit of its own. Clear the field before
// ORing it in: CS7 put over a leftover CS8 would still read as CS8.
tcflag_t DataBitsFlag(int16_t data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

void AddName(std::string& list, const char* name) {
  if (!list.empty()) list += ", ";
  list += name;
}

}  // namespace

// Only an exact match counts, with no rounding to a neighbour: 9600 gives B9600, 14400 gives B0.
speed_t SpeedCode(int32_t bits_per_second) {
  for (const SpeedEntry& entry : kSpeeds) {
    if (entry.rate == bits_per_second) return entry.code;
  }
  return B0;
}

struct termios ProgramLine(const struct termios& present, const LineRequest& request,
                           std::string* note) {
  struct termios line = present;
  line.c_iflag &= ~kRawIflagOff;
  line.c_oflag &= ~kRawOflagOff;
  line.c_lflag &= ~kRawLflagOff;
  // With ICANON off, these two make a blocking read wait without a time limit and return as soon
  // as one byte is there.
  line.c_cc[VMIN] = 1;
  line.c_cc[VTIME] = 0;
  line.c_cflag |= CREAD;
  if (!request.fossil) line.c_cflag |= CLOCAL;

  // IXON and IXOFF went with the raw flags above, so both handshakes start from off and one left
  // in `present` cannot stay beside the one asked for.
  line.c_cflag &= ~CRTSCTS;
  if (request.handshake == 1) {
    line.c_iflag |= IXON | IXOFF;
  } else if (request.handshake == 2) {
    line.c_cflag |= CRTSCTS;
  }

  // Raw mode and the handshake are set before this return, so they apply even when speed and
  // framing are kept.
  if (request.fossil || request.speed == 0) return line;

  speed_t code = SpeedCode(request.speed);
  if (code == B0) {
    if (note) {
      *note = "speed " + std::to_string(request.speed) +
              " is not offered by the line; it keeps its present speed";
    }
  } else {
    cfsetispeed(&line, code);
    cfsetospeed(&line, code);
  }
  line.c_cflag &= ~kFramingBits;
  line.c_cflag |= DataBitsFlag(request.data_bits);
  // PARODD was cleared with the framing bits, so PARENB alone means even parity; 7 data bits with
  // parity 2 gives 7E1.
  if (request.parity == 2) line.c_cflag |= PARENB;
  return line;
}

std::string LineDifference(const struct termios& wanted, const struct termios& got) {
  std::string missing;
  if (cfgetospeed(&wanted) != cfgetospeed(&got) || cfgetispeed(&wanted) != cfgetispeed(&got)) {
    AddName(missing, "speed");
  }
  if ((wanted.c_cflag & CSIZE) != (got.c_cflag & CSIZE)) AddName(missing, "data bits");
  constexpr tcflag_t kParity = PARENB | PARODD | CMSPAR;
  if ((wanted.c_cflag & kParity) != (got.c_cflag & kParity)) AddName(missing, "parity");
  if ((wanted.c_cflag & CSTOPB) != (got.c_cflag & CSTOPB)) AddName(missing, "stop bits");
  if ((wanted.c_cflag & CRTSCTS) != (got.c_cflag & CRTSCTS) ||
      (wanted.c_iflag & (IXON | IXOFF)) != (got.c_iflag & (IXON | IXOFF))) {
    AddName(missing, "handshake");
  }
  // IXON and IXOFF are masked out here, since a difference in them has been named as "handshake"
  // already and would otherwise show up as "raw mode" too.
  if ((wanted.c_iflag & kRawIflagCompared) != (got.c_iflag & kRawIflagCompared) ||
      (wanted.c_oflag & kRawOflagOff) != (got.c_oflag & kRawOflagOff) ||
      (wanted.c_lflag & kRawLflagOff) != (got.c_lflag & kRawLflagOff) ||
      wanted.c_cc[VMIN] != got.c_cc[VMIN] || wanted.c_cc[VTIME] != got.c_cc[VTIME]) {
    AddName(missing, "raw mode");
  }
  return missing;
}

}  // namespace tarnwick
