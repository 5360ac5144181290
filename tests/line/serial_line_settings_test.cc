/*
 * Checks how a serial line's termios settings are worked out and compared, purely on structs in
 * memory: no device is opened. CookedLine supplies a starting state that is far from raw, and
 * ProgramLine turns it and a request into the settings wanted. LineDifference then compares such a
 * result with altered copies that stand for what a line really took. SpeedCode and SameTermios are
 * checked on their own.
 */
#include "line/serial_line_settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "line/same_termios.h"

namespace tarnwick {
namespace {

// A line as a getty or a shell leaves it: cooked, echoing, 9600 7E2, XON/XOFF, no CLOCAL.
struct termios CookedLine() {
  struct termios line;
  // Clears c_line and the control characters not set below, since SameTermios compares them all
  // and would otherwise read indeterminate bytes.
  std::memset(&line, 0, sizeof line);
  line.c_iflag = ICRNL | IXON | IXOFF | ISTRIP | BRKINT | IMAXBEL;
  line.c_oflag = OPOST | ONLCR;
  line.c_cflag = CS7 | PARENB | CSTOPB | CREAD | HUPCL;
  line.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  // Both values differ from the 1 and 0 expected after ProgramLine, so one left over from here
  // would show.
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 5;
  line.c_cc[VINTR] = 3;
  cfsetispeed(&line, B9600);
  cfsetospeed(&line, B9600);
  return line;
}

// A rate outside the table gives B0, the same as rate 0, and is not rounded to a neighbour: 9601
// does not become B9600. The return value alone therefore cannot tell "keep the speed" from "not
// offered".
TEST(SpeedCode, MapsOfferedRatesOnly) {
  struct Case {
    int32_t rate;
    speed_t want;
  } cases[] = {
      {300, B300},     {2400, B2400},     {9600, B9600},       {38400, B38400},
      {57600, B57600}, {115200, B115200}, {4000000, B4000000}, {0, B0},
      {-9600, B0},     {14400, B0},       {28800, B0},         {9601, B0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(SpeedCode(c.rate), c.want);
  }
}

TEST(ProgramLine, AppliesWhatWasAskedAndAlwaysRaw) {
  struct Case {
    const char* name;
    LineRequest request;
    speed_t want_speed;
    tcflag_t want_size;
    bool want_parity;
    bool want_two_stop;
    bool want_rts_cts;
    bool want_xon_xoff;
    bool want_clocal;
    bool want_note;
  } cases[] = {
      {"8N1 no handshake",
       {19200, 8, 0, 0, false},
       B19200,
       CS8,
       false,
       false,
       false,
       false,
       true,
       false},
      {"7E1 XON/XOFF", {2400, 7, 2, 1, false}, B2400, CS7, true, false, false, true, true, false},
      {"5N1 RTS/CTS",
       {115200, 5, 0, 2, false},
       B115200,
       CS5,
       false,
       false,
       true,
       false,
       true,
       false},
      {"unknown values mean 8N1, none",
       {38400, 9, 1, 3, false},
       B38400,
       CS8,
       false,
       false,
       false,
       false,
       true,
       false},
      {"speed 0 keeps speed and framing",
       {0, 8, 0, 2, false},
       B9600,
       CS7,
       true,
       true,
       true,
       false,
       true,
       false},
      {"rate not offered keeps speed only",
       {14400, 8, 0, 0, false},
       B9600,
       CS8,
       false,
       false,
       false,
       false,
       true,
       true},
      {"fossil keeps speed, framing, modem control",
       {19200, 8, 0, 1, true},
       B9600,
       CS7,
       true,
       true,
       false,
       true,
       false,
       false},
  };
  // Starting from 7E2 makes kept framing visible: the speed 0 case asks for 8 data bits yet must
  // still show CS7, parity and two stop bits, while its handshake value 2 still turns on RTS/CTS.
  const struct termios present = CookedLine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string note;
    struct termios line = ProgramLine(present, c.request, &note);
    EXPECT_EQ(cfgetospeed(&line), c.want_speed);
    EXPECT_EQ(cfgetispeed(&line), c.want_speed);
    EXPECT_EQ(line.c_cflag & CSIZE, c.want_size);
    EXPECT_EQ((line.c_cflag & PARENB) != 0, c.want_parity);
    EXPECT_EQ(line.c_cflag & PARODD, 0u);
    EXPECT_EQ((line.c_cflag & CSTOPB) != 0, c.want_two_stop);
    EXPECT_EQ((line.c_cflag & CRTSCTS) != 0, c.want_rts_cts);
    EXPECT_EQ((line.c_iflag & (IXON | IXOFF)) != 0, c.want_xon_xoff);
    // The check above passes with either bit set; flow control has to be on in both directions.
    if (c.want_xon_xoff) {
      EXPECT_EQ(line.c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
    }
    EXPECT_EQ((line.c_cflag & CLOCAL) != 0, c.want_clocal);
    EXPECT_EQ(note.empty(), !c.want_note) << note;
    // Raw both ways, whatever else was asked.
    EXPECT_EQ(line.c_iflag & (ICRNL | ISTRIP | BRKINT | IMAXBEL | IXANY), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // A blocking read then waits for at least one byte, with no timer that could end it
    // empty-handed.
    EXPECT_EQ(line.c_cc[VMIN], 1);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    EXPECT_NE(line.c_cflag & CREAD, 0u);
    EXPECT_NE(line.c_cflag & HUPCL, 0u);  // what happens at the last close is not ours to change
  }
}

TEST(ProgramLine, NoteNamesTheRateNotOffered) {
  std::string note;
  ProgramLine(CookedLine(), {14400, 8, 0, 0, false}, &note);
  EXPECT_NE(note.find("14400"), std::string::npos) << note;
}

TEST(LineDifference, NamesWhatTheLineDidNotTake) {
  // No note is wanted here, so the pointer may be null.
  const struct termios wanted = ProgramLine(CookedLine(), {2400, 7, 2, 2, false}, nullptr);
  EXPECT_EQ(LineDifference(wanted, wanted), "");

  // What a pty does with 7E1: it holds only 8 data bits and no parity.
  struct termios pty = wanted;
  pty.c_cflag = (pty.c_cflag & ~(CSIZE | PARENB)) | CS8;
  EXPECT_EQ(LineDifference(wanted, pty), "data bits, parity");

  struct termios slow = wanted;
  // Three unrelated changes show that the names come out in a fixed order, and that a single local
  // flag such as ECHO is enough for "raw mode".
  cfsetospeed(&slow, B1200);
  slow.c_cflag &= ~CRTSCTS;
  slow.c_lflag |= ECHO;
  EXPECT_EQ(LineDifference(wanted, slow), "speed, handshake, raw mode");
}

TEST(SameTermios, SeesEveryField) {
  const struct termios base = CookedLine();
  EXPECT_TRUE(SameTermios(base, base));
  struct termios changed = base;
  changed.c_cc[VINTR] = 4;
  EXPECT_FALSE(SameTermios(base, changed));
  // Going back to base keeps the previous change from causing the next mismatch.
  changed = base;
  cfsetispeed(&changed, B1200);
  EXPECT_FALSE(SameTermios(base, changed));
  changed = base;
  changed.c_line = 1;
  EXPECT_FALSE(SameTermios(base, changed));
}

}  // namespace
}  // namespace tarnwick
