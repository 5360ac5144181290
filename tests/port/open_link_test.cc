// Opening the caller's line from the environment and the drop file, and the status bar.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/door.h"
#include "fakes/door_fixture.h"
#include "fakes/door_steps.h"

namespace tarnwick {
namespace {

constexpr const char* kPortWarning = "Environment variable WCPORTID is missing - SEE DOC";
constexpr const char* kIrqWarning = "Environment variable WCIRQID is missing - SEE DOC";

// Everything written to the local screen, in order: text as written, "\n" for a line end and
// "@" wherever the cursor was put somewhere.
struct Transcript : ScreenListener {
  void OnText(std::string_view bytes) override { text.append(bytes); }
  void OnLineEnd() override { text += '\n'; }
  void OnLocate() override { text += '@'; }
  std::string text;
};

// A caller as the drop file leaves it, on a door whose environment names port 2, IRQ 3.
struct LinkDoor : DoorFixture {
  // The default call is remote. Tests change single fields or variables after construction, which
  // works because OpenLink reads them when it runs.
  explicit LinkDoor(const char* port_text = "REMOTE") {
    screen.SetListener(&transcript);
    // The fixed clock is where the 09:05:07 in the expected bar texts comes from; the fraction of
    // a second is not shown there.
    clock.Set(LocalTime{2024, 3, 14, 9, 5, 7, 250000});
    caller.PortText = port_text;
    caller.PortName = "COM2";
    caller.BaudText = "38400";
    caller.DteRate = "38400";
    caller.DataBits = 8;
    caller.Parity = 0;
    st.CtsMode = 2;
    caller.CallerName = "ANN EXAMPLE";
    caller.AuthUntil = "03-14-24 13:30";
    caller.SecurityLevel = 100;
    env["WCPORTID"] = "2";
    env["WCIRQID"] = "3";
  }
  // The local screen's text until the status bar's drawing began.
  std::string BeforeTheBar() const { return transcript.text.substr(0, transcript.text.find('@')); }
  // `width` characters of row `row` from column `col`, blanks included.
  std::string At(int row, int col, size_t width) const {
    // Screen columns count from 1 and string offsets from 0, so At(24, 40, 30) takes offsets 39 to
    // 68, which are columns 40 to 69.
    return screen.RowText(row).substr(col - 1, width);
  }

  Transcript transcript;
};

// An empty variable is warned about just like an unset one, and local calls get the same warnings
// as remote ones. A missing variable alone is not a FOSSIL failure.
TEST(OpenLink, WarnsOfMissingPortVariablesInLocalAndRemoteCalls) {
  struct Case {
    const char* port_text;
    const char* port_id;  // nullptr: unset
    const char* irq_id;
    std::string want;
  };
  // A warning is a line end, its text and two more line ends. With both variables missing the
  // port's warning comes first.
  const std::string port = std::string("\n") + kPortWarning + "\n\n";
  const std::string irq = std::string("\n") + kIrqWarning + "\n\n";
  const Case cases[] = {
      {"LOCAL", nullptr, nullptr, port + irq},
      {"REMOTE", nullptr, nullptr, port + irq},
      {"LOCAL", "1", nullptr, irq},
      {"REMOTE", "", "4", port},
      {"REMOTE", "2", "", irq},
      {"LOCAL", "2", "3", ""},
      {"REMOTE", "2", "3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.port_text << " WCPORTID=" << (c.port_id ? c.port_id : "(unset)")
                 << " WCIRQID=" << (c.irq_id ? c.irq_id : "(unset)"));
    LinkDoor door(c.port_text);
    // The fixture sets both variables, so they are removed first; a null in the row then leaves
    // the variable unset, while "" sets it to an empty value.
    door.env.erase("WCPORTID");
    door.env.erase("WCIRQID");
    if (c.port_id) door.env["WCPORTID"] = c.port_id;
    if (c.irq_id) door.env["WCIRQID"] = c.irq_id;
    door.door.OpenLink();
    EXPECT_EQ(door.BeforeTheBar(), c.want);
    EXPECT_FALSE(door.st.FossilInitFailed);
  }
}

// COMBASE and UseFossil are set on purpose: both would affect a remote call, yet a local one still
// ends with port 0, no open and no FOSSIL failure.
TEST(OpenLink, LocalCallIgnoresThePortAndNeverCallsTheKit) {
  LinkDoor door("LOCAL");
  door.env["COMBASE"] = "1016";
  door.st.UseFossil = true;
  door.door.OpenLink();
  EXPECT_EQ(door.st.CommPort, 0);
  EXPECT_TRUE(door.serial.open_calls().empty());
  EXPECT_FALSE(door.door.carrier_exit_armed());
  EXPECT_FALSE(door.st.FossilInitFailed);
  EXPECT_EQ(door.At(24, 40, 30), "LOCAL MODE entered at 09:05:07");
}

TEST(OpenLink, StatusBarOnTheTwoBottomRows) {
  LinkDoor door;
  // Text already on the screen has to be gone afterwards, which the check of rows 1 to 23 below
  // relies on.
  door.screen.Write("the welcome before");
  door.door.OpenLink();

  // Offsets are one less than columns: the name starts in column 5, the port text in column 40
  // and, on row 25, the security level in column 55.
  std::string row24(80, ' ');
  row24.replace(4, 8, "Tarnwick");
  row24.replace(39, 33, "COM2 at 38400 entered at 09:05:07");
  std::string row25(80, ' ');
  row25.replace(4, 43, "ANN EXAMPLE authorized until 03-14-24 13:30");
  row25.replace(54, 15, "Security:  100 ");
  EXPECT_EQ(door.screen.RowText(24), row24);
  EXPECT_EQ(door.screen.RowText(25), row25);
  for (int row = 24; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      SCOPED_TRACE(testing::Message() << "row " << row << " column " << col);
      const Cell& cell = door.screen.At(row, col);
      // The bar is colour 0 on 7 as far as column 78; the last two columns keep the normal 7 on 0.
      EXPECT_EQ(cell.fg, col <= 78 ? 0 : 7);
      EXPECT_EQ(cell.bg, col <= 78 ? 7 : 0);
    }
  }
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(door.Row(row), "") << row;
  // The text window ends at row 23, so later output scrolls above the bar and leaves it in place.
  // Cursor and colours must be back at their normal values for the text that follows.
  EXPECT_EQ(door.screen.WindowTop(), 1);
  EXPECT_EQ(door.screen.WindowBottom(), 23);
  EXPECT_EQ(door.screen.CursorRow(), 1);
  EXPECT_EQ(door.screen.CursorCol(), 1);
  EXPECT_EQ(door.screen.Foreground(), 7);
  EXPECT_EQ(door.screen.Background(), 0);
  EXPECT_EQ(door.serial.sent(), "");  // the status bar is local only
}

// A number is written with a place for its sign in front and a blank behind: 100 becomes " 100 "
// and -5 becomes "-5 ". That is why two blanks follow the colon for 100 but one for -5.
TEST(OpenLink, SecurityLevelHasASignPosition) {
  struct Case {
    int32_t level;
    const char* want;
  };
  for (const Case& c : {Case{100, "Security:  100 "}, Case{0, "Security:  0 "},
                        Case{-5, "Security: -5 "}, Case{32767, "Security:  32767 "}}) {
    SCOPED_TRACE(c.level);
    LinkDoor door;
    door.caller.SecurityLevel = c.level;
    door.door.OpenLink();
    // The 26 characters are columns 55 to 80, the rest of the row, so anything left over behind
    // the number fails the test too.
    EXPECT_EQ(door.At(25, 55, 26), Pad(c.want, 26));
  }
}

TEST(OpenLink, SerialOpenGetsItsEightArgumentsInOrder) {
  struct Case {
    const char* name;
    bool use_fossil;
    const char* dte_rate;
    int16_t data_bits;
    int16_t parity;
    int16_t cts_mode;
    FakeSerialKit::OpenCall want;
  };
  // The last column lists port, IRQ, data bits, parity, stop bits, speed, handshake and FOSSIL
  // flag. With FOSSIL the speed passed is 0 although the rate says 38400. Text without a leading
  // number also gives 0, "19200 bps" gives 19200, and 2400.5 goes to the even neighbour 2400.
  const Case cases[] = {
      {"direct", false, "38400", 8, 0, 2, {2, 3, 8, 0, 0, 38400, 2, 0}},
      {"fossil keeps the present speed", true, "38400", 8, 0, 2, {2, 3, 8, 0, 0, 0, 2, 1}},
      {"even parity, seven bits, XON/XOFF", false, "2400", 7, 2, 1, {2, 3, 7, 2, 0, 2400, 1, 0}},
      {"32-bit speed", false, "115200", 8, 0, 0, {2, 3, 8, 0, 0, 115200, 0, 0}},
      {"empty rate", false, "", 8, 0, 0, {2, 3, 8, 0, 0, 0, 0, 0}},
      {"rate that is no number", false, "fast", 8, 0, 0, {2, 3, 8, 0, 0, 0, 0, 0}},
      {"rate read as a leading number", false, "19200 bps", 8, 0, 0, {2, 3, 8, 0, 0, 19200, 0, 0}},
      {"half rounds to even", false, "2400.5", 8, 0, 0, {2, 3, 8, 0, 0, 2400, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkDoor door;
    door.st.UseFossil = c.use_fossil;
    door.caller.DteRate = c.dte_rate;
    door.caller.DataBits = c.data_bits;
    door.caller.Parity = c.parity;
    door.st.CtsMode = c.cts_mode;
    door.door.OpenLink();
    // Has to stop the test here on failure, since the next line takes the first element.
    ASSERT_EQ(door.serial.open_calls().size(), 1u);
    const FakeSerialKit::OpenCall& got = door.serial.open_calls()[0];
    EXPECT_EQ(got.port, c.want.port);
    EXPECT_EQ(got.irq, c.want.irq);
    EXPECT_EQ(got.data_bits, c.want.data_bits);
    EXPECT_EQ(got.parity, c.want.parity);
    EXPECT_EQ(got.stop_bits, c.want.stop_bits);
    EXPECT_EQ(got.speed, c.want.speed);
    EXPECT_EQ(got.handshake, c.want.handshake);
    EXPECT_EQ(got.fossil, c.want.fossil);
    EXPECT_EQ(door.st.CommPort, 2);
    EXPECT_TRUE(door.door.carrier_exit_armed());
    EXPECT_FALSE(door.st.FossilInitFailed);
    // The kit writes its FOSSIL answer over the IRQ it was handed, so the recorded argument stays
    // 3 while the state ends up with 0x1954.
    EXPECT_EQ(door.st.PortIrq, c.use_fossil ? 0x1954 : 3);
  }
}

TEST(OpenLink, FossilThatDoesNotAnswerStopsBeforeTheStatusBar) {
  LinkDoor door;
  door.st.UseFossil = true;
  // Without the variable the IRQ starts at 0, and a driver that does not answer leaves it so. This
  // also puts a warning on the screen for the last check.
  door.env.erase("WCIRQID");
  door.serial.SetAnswerFossil(false);
  door.door.OpenLink();

  EXPECT_TRUE(door.st.FossilInitFailed);
  EXPECT_FALSE(door.door.carrier_exit_armed());
  EXPECT_EQ(door.st.PortIrq, 0);
  EXPECT_EQ(door.Row(24), "");
  EXPECT_EQ(door.Row(25), "");
  // The window still reaches row 25, because narrowing it belongs to drawing the bar.
  EXPECT_EQ(door.screen.WindowBottom(), 25);
  // The warning stays on the screen for the start-up failure message to follow.
  EXPECT_EQ(door.Rows(1, 4), std::string("\n") + kIrqWarning + "\n\n");
}

TEST(OpenLink, ComBaseAboveZeroTakesThePlaceOfThePortNumber) {
  struct Case {
    const char* com_base;  // nullptr: unset
    int16_t want_port;
  };
  // &H3F8 is hexadecimal: 3 * 256 + 15 * 16 + 8 = 1016. Blanks inside a number are skipped, so " 7
  // 60" is 760. Zero, a negative value, plain text, an empty value and an unset variable all leave
  // port 2 from WCPORTID.
  const Case cases[] = {
      {"1016", 1016}, {"&H3F8", 1016}, {" 7 60", 760}, {"0", 2},
      {"-760", 2},    {"abc", 2},      {"", 2},        {nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.com_base ? c.com_base : "(unset)");
    LinkDoor door;
    if (c.com_base) door.env["COMBASE"] = c.com_base;
    door.door.OpenLink();
    EXPECT_EQ(door.st.CommPort, c.want_port);
    ASSERT_EQ(door.serial.open_calls().size(), 1u);
    EXPECT_EQ(door.serial.open_calls()[0].port, c.want_port);
    EXPECT_EQ(door.BeforeTheBar(), "");  // COMBASE is never warned about
  }
}

TEST(OpenLink, CarrierExitIsArmedOnlyForAPortAboveZero) {
  struct Case {
    const char* port_id;  // nullptr: unset
    bool use_fossil;
    int16_t want_port;
    bool want_armed;
    bool want_fossil_failed;
  };
  // 3.5 rounds to port 4. Ports 0 and -1 are still handed to the kit in a remote call, but they
  // arm nothing. With FOSSIL asked for and no port, the open counts as failed.
  const Case cases[] = {
      {"1", false, 1, true, false},      {"3.5", false, 4, true, false},
      {nullptr, false, 0, false, false}, {"0", false, 0, false, false},
      {"-1", false, -1, false, false},   {nullptr, true, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "WCPORTID=" << (c.port_id ? c.port_id : "(unset)")
                                    << (c.use_fossil ? " with FOSSIL" : ""));
    LinkDoor door;
    door.env.erase("WCPORTID");
    if (c.port_id) door.env["WCPORTID"] = c.port_id;
    door.st.UseFossil = c.use_fossil;
    door.door.OpenLink();
    ASSERT_EQ(door.serial.open_calls().size(), 1u);
    EXPECT_EQ(door.serial.open_calls()[0].port, c.want_port);
    EXPECT_EQ(door.st.CommPort, c.want_port);
    EXPECT_EQ(door.door.carrier_exit_armed(), c.want_armed);
    EXPECT_EQ(door.st.FossilInitFailed, c.want_fossil_failed);
    // After a FOSSIL failure no bar is drawn, so there is no text to compare.
    if (!c.want_fossil_failed) {
      // The bar says COM2 for ports 1 and 4 as well, since it shows the caller's PortName and not
      // the number opened. The full text has 33 characters, and Pad cuts it to the 30 that are
      // read.
      EXPECT_EQ(door.At(24, 40, 30), c.want_armed ? Pad("COM2 at 38400 entered at 09:05:07", 30)
                                                  : "LOCAL MODE entered at 09:05:07");
    }
  }
}

TEST(OpenLink, LongTextsDoNotScrollTheStatusBar) {
  LinkDoor door;
  // From column 5, 70 letters reach column 74 and run over the place of the security level, which
  // must still be readable at column 55. The 60 digits start in column 48 and would pass column
  // 80.
  door.caller.CallerName = std::string(70, 'N');
  door.caller.BaudText = std::string(60, '9');
  door.door.OpenLink();

  EXPECT_EQ(door.screen.RowText(24).substr(0, 12), "    Tarnwick");
  EXPECT_EQ(door.At(24, 40, 10), "COM2 at 99");
  EXPECT_EQ(door.At(25, 1, 10), "    NNNNNN");
  EXPECT_EQ(door.At(25, 55, 15), "Security:  100 ");
  // A text that wrapped at the end of a bar row could scroll the screen; blank rows above, the
  // window and the cursor at home show that none did.
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(door.Row(row), "") << row;
  EXPECT_EQ(door.screen.WindowBottom(), 23);
  EXPECT_EQ(door.screen.CursorRow(), 1);
  EXPECT_EQ(door.screen.CursorCol(), 1);
}

}  // namespace
}  // namespace tarnwick
