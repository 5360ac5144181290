// The start-up order, the welcome screen, every way out of a call, and the step loop that
// abandons an operation for carrier loss, a fault or the end of the call.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/ansi_colors.h"
#include "fakes/door_files.h"
#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

constexpr const char* kReturning = "  Returning to main menu.";
// What the caller receives of LeaveDoor without colour.
constexpr const char* kLeaveBytes = "\r\n  Returning to main menu.\r\n\r\n";

// A little scheduling slack for PauseTicks, which sleeps just past each second's change.
constexpr double kLatency = 0.01;

// Screen rows as DoorFixture::Rows gives them: joined by '\n'.
std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) text += (i ? "\n" : "") + rows[i];
  return text;
}

// Ann Smith's DOOR.SYS at 19200 with security 50; the port, display mode and page length vary.
std::string AnnsDoorSys(const std::string& port, const std::string& graphics,
                        const std::string& page_length = "0") {
  DoorSysLines d;
  d.port = port;
  d.baud = d.dte_rate = "19200";
  d.caller = "Ann Smith";
  d.security = "50";
  d.graphics = graphics;
  d.page_length = page_length;
  return DoorSys(d);
}

// A CALLINFO.BBS for a local caller.
std::string CallInfo() {
  CallinfoLines c;
  c.caller = "Cal Info";
  c.baud = "3";
  c.graphics = "NG";
  return CallinfoBbs(c);
}

constexpr const char* kConfig =
    "BBSNAME=Test BBS\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=One\r\nBOARDFILE=ONE.TXT\r\n";

void AddFile(DoorFixture& f, const std::string& name, const std::string& content) {
  f.files.SetEntries(name, {DosFindEntry{name, kAttrArchive, 0, 0, 0}});
  f.files.SetContent(name, content);
}

// A door whose environment names port 1, as the board sets it up.
void SetPortEnvironment(DoorFixture& f) {
  f.env["WCPORTID"] = "1";
  f.env["WCIRQID"] = "4";
}

bool ScreenHolds(const DoorFixture& f, const std::string& text) {
  return f.Rows(1, 25).find(text) != std::string::npos;
}

// A console whose refresh fails, as a sysop's terminal that went away might.
class FailingConsole : public ConsoleOutput {
 public:
  explicit FailingConsole(int failures) : failures_left_(failures) {}
  void Refresh(const ScreenModel&) override {
    ++refreshes_;
    if (failures_left_ > 0) {
      --failures_left_;
      throw std::runtime_error("console write failed");
    }
  }
  void Restore(const ScreenModel&) override {}
  int refreshes() const { return refreshes_; }

 private:
  int failures_left_;
  int refreshes_ = 0;
};

TEST(StartDoor, UsesDoorSysBeforeCallinfo) {
  struct Case {
    const char* name;
    bool door_sys;
    bool callinfo;
    const char* want_drop_file;
    std::vector<std::string> want_finds;
    const char* want_caller;
  };
  const Case cases[] = {
      {"CALLINFO.BBS only",
       false,
       true,
       "CALLINFO.BBS",
       {"TARNWICK.CFG", "DOOR.SYS", "CALLINFO.BBS"},
       "Cal Info"},
      {"both", true, true, "DOOR.SYS", {"TARNWICK.CFG", "DOOR.SYS"}, "Ann Smith"},
      {"DOOR.SYS only", true, false, "DOOR.SYS", {"TARNWICK.CFG", "DOOR.SYS"}, "Ann Smith"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    SetPortEnvironment(f);
    AddFile(f, "TARNWICK.CFG", kConfig);
    if (c.door_sys) AddFile(f, "DOOR.SYS", AnnsDoorSys("COM0:", "NG"));
    if (c.callinfo) AddFile(f, "CALLINFO.BBS", CallInfo());
    EXPECT_EQ(f.door.StartDoor(), Door::Step::kBoardMenu);
    EXPECT_EQ(f.st.DropFileName, c.want_drop_file);
    EXPECT_EQ(f.files.find_patterns(), c.want_finds);
    EXPECT_EQ(f.files.opened_names(), (std::vector<std::string>{"TARNWICK.CFG", c.want_drop_file}));
    EXPECT_EQ(f.caller.CallerName, c.want_caller);
    EXPECT_EQ(f.st.BoardCount, 1);
    EXPECT_EQ(f.st.CommPort, 0);
    EXPECT_EQ(f.st.LineCount, 0);
  }
}

TEST(StartDoor, FailuresEndBeforeTheNextStep) {
  struct Case {
    const char* name;
    std::function<void(DoorFixture&)> setup;
    const char* want_message;
    std::vector<std::string> want_finds;
    int want_board_count;
    size_t want_open_calls;
  };
  const Case cases[] = {
      {"no configuration",
       [](DoorFixture&) {},
       " Unable to locate configuration file.",
       {"TARNWICK.CFG"},
       0,
       0},
      {"no configuration, but a drop file",
       [](DoorFixture& f) { AddFile(f, "DOOR.SYS", AnnsDoorSys("COM1:", "GR")); },
       " Unable to locate configuration file.",
       {"TARNWICK.CFG"},
       0,
       0},
      // The whole file is read before the list path's verdict.
      {"bad list path",
       [](DoorFixture& f) {
         AddFile(f, "TARNWICK.CFG",
                 "BOARDNAME=One\r\nLISTPATH=LISTS\r\nBOARDNAME=Two\r\nBOARDNAME=Three\r\n");
         AddFile(f, "DOOR.SYS", AnnsDoorSys("COM1:", "GR"));
       },
       " Configuration file in wrong format.",
       {"TARNWICK.CFG"},
       3,
       0},
      {"no drop file",
       [](DoorFixture& f) { AddFile(f, "TARNWICK.CFG", kConfig); },
       " Unable to locate DOOR.SYS file.",
       {"TARNWICK.CFG", "DOOR.SYS", "CALLINFO.BBS", "DOOR32.SYS"},
       1,
       0},
      {"no FOSSIL driver",
       [](DoorFixture& f) {
         AddFile(f, "TARNWICK.CFG", std::string(kConfig) + "FOSSIL=Y\r\n");
         AddFile(f, "DOOR.SYS", AnnsDoorSys("COM1:", "GR"));
         f.serial.SetAnswerFossil(false);
       },
       " Unable to initialize FOSSIL port.",
       {"TARNWICK.CFG", "DOOR.SYS"},
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    SetPortEnvironment(f);
    c.setup(f);
    f.door.RunFrom(Door::Step::kStartDoor);
    EXPECT_EQ(f.files.find_patterns(), c.want_finds);
    EXPECT_EQ(f.st.BoardCount, c.want_board_count);
    EXPECT_EQ(f.serial.open_calls().size(), c.want_open_calls);
    EXPECT_EQ(f.serial.sent(), "");
    EXPECT_EQ(f.serial.close_count(), 0);
    EXPECT_EQ(f.st.CommPort, 0);
    EXPECT_EQ(f.Rows(1, 8), Joined({"", "", c.want_message, "", "", kReturning, "", ""}));
  }
}

TEST(StartDoor, FilesThatCannotBeOpenedEndInTheFaultTrap) {
  struct Case {
    const char* name;
    std::function<void(DoorFixture&)> setup;
    const char* want_line;
    int want_code;
    // The record's cause: the file services' words for the file that cannot be read.
    const char* want_cause;
  };
  const Case cases[] = {
      {"configuration listed but gone",
       [](DoorFixture& f) {
         f.files.SetEntries("TARNWICK.CFG", {DosFindEntry{"TARNWICK.CFG", kAttrArchive, 0, 0, 0}});
       },
       "Error type: 53  has occurred.", 53, "TARNWICK.CFG: No such file or directory"},
      {"configuration is a directory",
       [](DoorFixture& f) {
         f.files.SetEntries("TARNWICK.CFG",
                            {DosFindEntry{"TARNWICK.CFG", kAttrDirectory, 0, 0, 0}});
         f.files.AddDirectory("TARNWICK.CFG");
       },
       "Error type: 75  has occurred.", 75, "TARNWICK.CFG: Is a directory"},
      {"drop file is a directory",
       [](DoorFixture& f) {
         AddFile(f, "TARNWICK.CFG", kConfig);
         f.files.SetEntries("DOOR.SYS", {DosFindEntry{"DOOR.SYS", kAttrDirectory, 0, 0, 0}});
         f.files.AddDirectory("DOOR.SYS");
       },
       "Error type: 75  has occurred.", 75, "DOOR.SYS: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    SetPortEnvironment(f);
    c.setup(f);
    f.clock.Set({2024, 3, 14, 12, 0, 0, 300000});
    const double start = f.clock.SteadySeconds();
    f.door.RunFrom(Door::Step::kStartDoor);
    EXPECT_EQ(f.Rows(1, 5), Joined({c.want_line, "", kReturning, "", ""}));
    const double paused = f.clock.SteadySeconds() - start;
    EXPECT_GE(paused, 2.0);
    EXPECT_LE(paused, 3.0 + kLatency);
    EXPECT_TRUE(f.serial.open_calls().empty());
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kFault);
    EXPECT_EQ(f.door.call_end().code, c.want_code);
    EXPECT_EQ(f.door.call_end().cause, c.want_cause);
  }
}

TEST(ShowWelcome, GreetsTheCallerInColourOrPlain) {
  struct Case {
    const char* graphics;
    bool remote;
  };
  const Case cases[] = {{"GR", false}, {"NG", false}, {"GR", true}, {"NG", true}};
  for (const Case& c : cases) {
    const bool colour = std::string(c.graphics) == "GR";
    SCOPED_TRACE(std::string(c.graphics) + (c.remote ? " remote" : " local"));
    DoorFixture f;
    SetPortEnvironment(f);
    AddFile(f, "TARNWICK.CFG", kConfig);
    AddFile(f, "DOOR.SYS", AnnsDoorSys(c.remote ? "COM1:" : "COM0:", c.graphics));
    ASSERT_EQ(f.door.StartDoor(), Door::Step::kBoardMenu);

    // The cleared window leaves the cursor at its bottom, so the local lines rise from there.
    const std::string version = f.Row(19);
    EXPECT_EQ(version.rfind(" Version 4.02", 0), 0u) << version;
    EXPECT_EQ(f.Rows(17, 23),
              "\n Welcome, Ann, to Tarnwick\n" + version + "\n\n Fake serial kit\n\n");
    EXPECT_EQ(f.screen.CursorRow(), 23);
    EXPECT_EQ(f.screen.CursorCol(), 1);
    const int cyan = colour ? 11 : 7;
    const int white = colour ? 15 : 7;
    EXPECT_EQ(f.screen.At(18, 2).fg, cyan);    // " Welcome, "
    EXPECT_EQ(f.screen.At(18, 11).fg, cyan);   // the first name
    EXPECT_EQ(f.screen.At(18, 19).fg, white);  // "Tarnwick"
    EXPECT_EQ(f.screen.At(18, 26).fg, white);
    EXPECT_EQ(f.screen.At(19, 2).fg, cyan);
    EXPECT_EQ(f.screen.At(21, 2).fg, cyan);

    std::string want_sent;
    if (c.remote) {
      const std::string cy = colour ? kCyan : "";
      want_sent = "\f" + cy + " Welcome, Ann, to " + (colour ? kWhite : "") + "Tarnwick\r\n" + cy +
                  version + "\r\n\r\n" + cy + " Fake serial kit\r\n\r\n";
    }
    EXPECT_EQ(f.serial.sent(), want_sent);
  }
}

TEST(StartDoor, RunsALocalCallFromStartToEnd) {
  DoorFixture f;
  SetPortEnvironment(f);
  AddFile(f, "TARNWICK.CFG", kConfig);
  AddFile(f, "DOOR.SYS", AnnsDoorSys("COM0:", "GR"));
  f.wait.SetLimit(1);
  bool welcome_above_menu = false;
  f.wait.SetCallback([&](int, int, int) {
    // The board menu follows the welcome lines without clearing the screen.
    const std::string screen = f.Rows(1, 23);
    const size_t welcome = screen.find(" Welcome, Ann, to Tarnwick");
    const size_t menu = screen.find(" Which board's file list would you like to search:");
    welcome_above_menu =
        welcome != std::string::npos && menu != std::string::npos && welcome < menu;
    f.keyboard.Type("0\r");
  });
  f.door.Run();
  EXPECT_TRUE(welcome_above_menu);
  EXPECT_EQ(f.Rows(19, 23), std::string(" Your choice: 0\n\n") + kReturning + "\n\n");
  EXPECT_FALSE(ScreenHolds(f, "Error type:"));
  EXPECT_EQ(f.screen.WindowBottom(), 25);
}

TEST(FatalStartupExit, ShowsTheFailureLocally) {
  struct Case {
    const char* name;
    std::function<void(DoorState&)> set;
    std::string want_message;
    std::string want_last;  // the very last local line: FileError, if any
  };
  const Case cases[] = {
      {"configuration missing", [](DoorState& st) { st.ConfigMissing = true; },
       " Unable to locate configuration file.", ""},
      {"bad format", [](DoorState& st) { st.ConfigBadFormat = true; },
       " Configuration file in wrong format.", ""},
      {"drop file missing", [](DoorState& st) { st.DropFileMissing = true; },
       " Unable to locate DOOR.SYS file.", ""},
      {"no FOSSIL", [](DoorState& st) { st.FossilInitFailed = true; },
       " Unable to initialize FOSSIL port.", ""},
      {"the later condition wins",
       [](DoorState& st) {
         st.ConfigMissing = true;
         st.DropFileMissing = true;
       },
       " Unable to locate DOOR.SYS file.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    c.set(f.st);
    f.door.RunFrom(Door::Step::kFatalStartupExit);
    EXPECT_EQ(f.Rows(1, 8), Joined({"", "", c.want_message, "", "", kReturning, "", ""}));
    EXPECT_EQ(f.screen.CursorRow(), 8);
  }
}

TEST(FatalStartupExit, ListOpenFailureEndsWithTheErrorCode) {
  for (int16_t error : {261, -3}) {
    for (bool remote : {false, true}) {
      SCOPED_TRACE(std::to_string(error) + (remote ? " remote" : " local"));
      DoorFixture f;
      if (remote) f.MakeRemote();
      f.st.FileError = error;
      f.st.SelectedBoard.BoardFile = "ONE.TXT";
      f.clock.Set({2024, 3, 14, 12, 0, 0, 700000});
      const double start = f.clock.SteadySeconds();
      f.door.RunFrom(Door::Step::kFatalStartupExit);
      EXPECT_EQ(f.Row(1), "");
      EXPECT_EQ(f.Row(2), "");
      EXPECT_NE(f.Row(3), "");  // the failure, in words
      EXPECT_EQ(f.Rows(4, 7), Joined({"", "", kReturning, ""}));
      const std::string want_last = error < 0 ? "-3 " : " 261 ";
      EXPECT_EQ(f.screen.RowText(8).substr(0, want_last.size()), want_last);
      EXPECT_EQ(f.Row(9), "");
      EXPECT_EQ(f.screen.CursorRow(), 9);
      // The caller sees a line end, then LeaveDoor's lines.
      EXPECT_EQ(f.serial.sent(), remote ? std::string("\r\n") + kLeaveBytes : "");
      EXPECT_EQ(f.serial.close_count(), remote ? 1 : 0);
      const double paused = f.clock.SteadySeconds() - start;
      if (remote) {
        EXPECT_GE(paused, 1.0);
        EXPECT_LE(paused, 2.0 + kLatency);
      } else {
        EXPECT_EQ(paused, 0.0);
      }
    }
  }
}

TEST(CarrierLostExit, LeavesLocallyWithoutAPause) {
  DoorFixture f;
  f.MakeRemote();
  f.GiveColour();
  f.door.RunFrom(Door::Step::kCarrierLostExit);
  EXPECT_EQ(f.serial.close_count(), 1);
  EXPECT_EQ(f.st.CommPort, 0);
  EXPECT_EQ(f.serial.sent(), "");
  EXPECT_EQ(f.Rows(1, 8), Joined({"", " Carrier lost ... returning to main menu.", "", "",
                                  kReturning, "", "", ""}));
  EXPECT_EQ(f.clock.sleeps(), 0);
}

// A remote call with three boards, ready for the board menu.
void SetUpRemoteBoardMenu(DoorFixture& f) {
  f.MakeRemote();
  f.st.BbsName = "Test BBS";
  f.st.BoardCount = 3;
  for (int i = 1; i <= 3; ++i) {
    f.st.Boards[i].BoardName = std::string("Board ") + char('0' + i) + std::string(33, ' ');
    f.st.Boards[i].BoardFile = "B.TXT";
  }
}

TEST(CarrierLost, AbandonsTheRunningOperation) {
  std::string full_menu;
  {
    DoorFixture f;
    SetUpRemoteBoardMenu(f);
    f.wait.SetLimit(1);
    f.wait.SetCallback([&](int, int, int) {
      full_menu = f.serial.sent();
      f.serial.LoseCarrierNow();
    });
    f.door.RunFrom(Door::Step::kBoardMenu);
    // Lost while waiting for the choice: the menu stays, the exit follows locally only.
    EXPECT_EQ(f.serial.sent(), full_menu);
    EXPECT_TRUE(ScreenHolds(f,
                            " Your choice:\n Carrier lost ... returning to main menu."
                            "\n\n\n  Returning to main menu.\n\n"));
    EXPECT_EQ(f.serial.close_count(), 1);
    EXPECT_EQ(f.clock.sleeps(), 0);
  }
  const size_t cut = full_menu.find("[ 2]") + 2;
  ASSERT_NE(cut, std::string::npos);

  DoorFixture f;
  SetUpRemoteBoardMenu(f);
  f.serial.LoseCarrierAfterSent(cut);
  f.door.RunFrom(Door::Step::kBoardMenu);
  EXPECT_EQ(f.serial.sent(), full_menu.substr(0, cut));
  EXPECT_TRUE(ScreenHolds(f, "[ 1] - Board 1"));
  EXPECT_FALSE(ScreenHolds(f, "[ 2]"));
  EXPECT_FALSE(ScreenHolds(f, "Board 3"));
  EXPECT_FALSE(ScreenHolds(f, " Your choice:"));
  EXPECT_TRUE(
      ScreenHolds(f, " Carrier lost ... returning to main menu.\n\n\n" + std::string(kReturning)));
  EXPECT_FALSE(ScreenHolds(f, "Error type:"));
  EXPECT_EQ(f.serial.close_count(), 1);
}

TEST(ErrorTrap, ShowsTheFaultLocallyAndPauses) {
  DoorFixture f;
  SetUpRemoteBoardMenu(f);
  f.GiveColour();
  f.clock.Set({2024, 3, 14, 12, 0, 0, 500000});
  // With nothing typed the fake wait fails: an unexpected fault at the board menu.
  size_t menu_size = 0;
  double start = 0;
  f.wait.SetLimit(1);
  f.wait.SetCallback([&](int, int, int) {
    menu_size = f.serial.sent().size();
    start = f.clock.SteadySeconds();
  });
  f.door.RunFrom(Door::Step::kBoardMenu);
  EXPECT_EQ(f.serial.sent().substr(menu_size),
            std::string("\r\n") + kGreen + kReturning + "\r\n\r\n");
  // The fault line starts where the output stood.
  EXPECT_TRUE(ScreenHolds(
      f, " Your choice: Error type: 51  has occurred.\n\n" + std::string(kReturning) + "\n\n"));
  EXPECT_EQ(f.door.last_fault_code(), 51);
  // Two to three seconds in the trap, one to two before the line is closed.
  const double paused = f.clock.SteadySeconds() - start;
  EXPECT_GE(paused, 3.0);
  EXPECT_LE(paused, 5.0 + kLatency);
  EXPECT_EQ(f.serial.close_count(), 1);
}

TEST(LeaveDoor, SaysGoodbyeOnBothSides) {
  struct Case {
    const char* name;
    bool remote;
    bool colour;
    std::string want_sent;
    int want_fg;
  };
  const Case cases[] = {
      {"remote with colour", true, true, std::string("\r\n") + kGreen + kReturning + "\r\n\r\n",
       10},
      {"remote plain", true, false, kLeaveBytes, 7},
      {"local", false, true, "", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    f.MakeRemote();
    if (!c.remote) f.st.CommPort = 0;
    if (c.colour) f.GiveColour();
    f.st.LineCount = 9;
    f.clock.Set({2024, 3, 14, 12, 0, 0, 0});
    const double start = f.clock.SteadySeconds();
    f.door.RunFrom(Door::Step::kLeaveDoor);
    EXPECT_EQ(f.serial.sent(), c.want_sent);
    EXPECT_EQ(f.Rows(1, 4), Joined({"", kReturning, "", ""}));
    EXPECT_EQ(f.screen.At(2, 3).fg, c.want_fg);
    EXPECT_EQ(f.screen.CursorRow(), 4);
    EXPECT_EQ(f.serial.close_count(), c.remote ? 1 : 0);
    EXPECT_EQ(f.st.CommPort, 0);
    EXPECT_EQ(f.st.LineCount, 0);
    const double paused = f.clock.SteadySeconds() - start;
    if (c.remote) {
      EXPECT_GE(paused, 1.0);
      EXPECT_LE(paused, 2.0 + kLatency);
    } else {
      EXPECT_EQ(paused, 0.0);
    }
    // The whole screen is given back in light grey; the status bar stays.
    EXPECT_EQ(f.screen.WindowTop(), 1);
    EXPECT_EQ(f.screen.WindowBottom(), 25);
    EXPECT_EQ(f.screen.Foreground(), 7);
    EXPECT_EQ(f.screen.Background(), 0);
    EXPECT_NE(f.Row(24).find("Tarnwick"), std::string::npos);
  }
}

TEST(PauseTicks, CountsChangesOfTheWholeSecond) {
  struct Case {
    const char* name;
    LocalTime start;
    int16_t count;
    double min;
    double max;
  };
  const Case cases[] = {
      {"zero", {2024, 3, 14, 12, 0, 0, 500000}, 0, 0.0, 0.0},
      {"one from mid-second", {2024, 3, 14, 12, 0, 0, 500000}, 1, 0.0, 1.0},
      {"one from the second's start", {2024, 3, 14, 12, 0, 0, 0}, 1, 0.0, 1.0},
      {"two", {2024, 3, 14, 12, 0, 0, 250000}, 2, 1.0, 2.0},
      {"three from the second's end", {2024, 3, 14, 12, 0, 0, 999999}, 3, 2.0, 3.0},
      {"across midnight", {2024, 12, 31, 23, 59, 59, 500000}, 2, 1.0, 2.0},
      {"across midnight from its last tick", {2024, 12, 31, 23, 59, 59, 999000}, 3, 2.0, 3.0},
      // The count is tested for 0 only before the first tick.
      {"negative", {2024, 3, 14, 12, 0, 0, 500000}, -4, 0.0, 1.0},
      {"most negative", {2024, 3, 14, 12, 0, 0, 500000}, -32768, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    f.clock.Set(c.start);
    const double start = f.clock.SteadySeconds();
    f.door.PauseTicks(c.count);
    const double paused = f.clock.SteadySeconds() - start;
    if (c.count == 0) {
      EXPECT_EQ(paused, 0.0);
      EXPECT_EQ(f.clock.sleeps(), 0);
    } else {
      EXPECT_GT(paused, c.min);
      EXPECT_LE(paused, c.max + kLatency);
    }
    // It blocks: a handful of sleeps, never a spin on the clock.
    EXPECT_LE(f.clock.sleeps(), 2 * (c.count < 1 ? 1 : c.count));
  }
}

TEST(PauseTicks, EndsOnTheNewDay) {
  DoorFixture f;
  f.clock.Set({2024, 12, 31, 23, 59, 59, 500000});
  f.door.PauseTicks(2);
  const LocalTime now = f.clock.Now();
  EXPECT_EQ(now.year, 2025);
  EXPECT_EQ(now.hour, 0);
  EXPECT_EQ(now.minute, 0);
  EXPECT_EQ(now.second, 1);
}

TEST(RunLoop, FaultInsideTheExitsEnds) {
  for (Door::Step first : {Door::Step::kLeaveDoor, Door::Step::kBoardMenu}) {
    SCOPED_TRACE(first == Door::Step::kLeaveDoor ? "from LeaveDoor" : "from the board menu");
    DoorFixture f;
    // Every refresh of the local screen fails, the trap's pause and the exit's last one too;
    // the limit only keeps a looping door from running for ever.
    FailingConsole console(1000);
    Platform platform{f.screen,
                      console,
                      f.keyboard,
                      f.serial,
                      f.clock,
                      f.files,
                      f.wait,
                      f.platform.get_env,
                      f.platform.ending_signal};
    Door door(platform);
    door.RunFrom(first);
    EXPECT_LE(console.refreshes(), 6);
    EXPECT_TRUE(ScreenHolds(f, "Error type: 51  has occurred."));
    EXPECT_TRUE(ScreenHolds(f, kReturning));
  }
}

TEST(RunLoop, EndOfCallInALocalCallGoesThroughLeaveDoor) {
  struct Case {
    const char* name;
    int32_t page_length;
    bool remote;
    const char* want_exit;
  };
  const Case cases[] = {
      {"no paging", 0, false, "\n\n"},
      // The exit's line ends would prompt, with nobody left to answer.
      {"short page", 1, false, "\n\n"},
      {"negative page", -1, false, "\n\n"},
      // The signal is noticed right after the first line end went to the caller, before it is
      // shown locally, as a carrier loss raised by that send would be.
      {"remote call", -1, true, "\n Carrier lost ... returning to main menu.\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    if (c.remote) f.MakeRemote();
    f.caller.PageLength = c.page_length;
    f.hangup = true;
    f.door.RunFrom(Door::Step::kBoardMenu);
    EXPECT_EQ(f.Rows(1, 10).find(std::string(c.want_exit) + kReturning + "\n\n"), 0u)
        << f.Rows(1, 10);
    EXPECT_FALSE(ScreenHolds(f, "Error type:"));
    EXPECT_FALSE(ScreenHolds(f, "Which board"));
    EXPECT_EQ(f.wait.calls(), 0);
    EXPECT_EQ(f.serial.close_count(), c.remote ? 1 : 0);
  }
}

TEST(RunLoop, EndOfCallAbandonsTheExitsOwnPrompt) {
  DoorFixture f;
  f.caller.PageLength = -1;
  f.wait.SetLimit(1);
  f.wait.SetCallback([&](int, int, int) { f.hangup = true; });
  f.door.RunFrom(Door::Step::kLeaveDoor);
  EXPECT_EQ(f.wait.calls(), 1);
  EXPECT_FALSE(ScreenHolds(f, "Error type:"));
  EXPECT_TRUE(ScreenHolds(f, kReturning));
}

// How often `text` stands on the screen.
int CountOnScreen(const DoorFixture& f, const std::string& text) {
  const std::string screen = f.Rows(1, 25);
  int count = 0;
  for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) {
    ++count;
  }
  return count;
}

constexpr const char* kPagePrompt = " [C]ontinue, [S]top, [N]onstop: ";

// A start-up whose FOSSIL driver does not answer: the call is local from then on, and the
// exits' line ends may bring up page prompts.
TEST(ExitPrompts, NoExitWaitsForAKeyNobodyCanPress) {
  struct Case {
    const char* name;
    const char* page_length;
    bool console;
    int want_waits;
  };
  const Case cases[] = {
      {"every line end prompts, no console", "-1", false, 0},
      {"one-line page, no console", "1", false, 0},
      {"two-line page, no console", "2", false, 0},
      // With a console the sysop can answer, so the prompts stay.
      {"every line end prompts, console", "-1", true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    SetPortEnvironment(f);
    AddFile(f, "TARNWICK.CFG", std::string(kConfig) + "FOSSIL=Y\r\n");
    AddFile(f, "DOOR.SYS", AnnsDoorSys("COM1:", "NG", c.page_length));
    f.serial.SetAnswerFossil(false);
    f.keyboard.SetPresent(c.console);
    f.wait.SetLimit(c.want_waits);
    f.wait.SetCallback([&](int, int, int) { f.keyboard.Push("c"); });
    f.door.RunFrom(Door::Step::kStartDoor);
    EXPECT_EQ(f.wait.calls(), c.want_waits);
    EXPECT_EQ(CountOnScreen(f, " Unable to initialize FOSSIL port."), 1) << f.Rows(1, 25);
    EXPECT_EQ(CountOnScreen(f, kReturning), 1);
    EXPECT_FALSE(ScreenHolds(f, "Error type:"));
    EXPECT_FALSE(ScreenHolds(f, kPagePrompt));
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kStartupFailure);
  }
}

// The caller goes while LeaveDoor's own page prompt waits (a page of one line): the prompt is
// wiped and LeaveDoor goes on to its end, so its closing line is shown once.
TEST(ExitPrompts, CallerGoneAtTheClosingPromptEndsTheCallOnce) {
  struct Case {
    const char* name;
    bool remote;
    std::function<void(DoorFixture&)> go;
    bool want_no_key_line;
  };
  const Case cases[] = {
      {"SIGTERM, local call", false, [](DoorFixture& f) { f.hangup = 15; }, false},
      {"SIGHUP, remote call", true, [](DoorFixture& f) { f.hangup = 1; }, false},
      {"line dropped", true, [](DoorFixture& f) { f.serial.LoseCarrierNow(); }, false},
      {"no key for the inactivity time", false,
       [](DoorFixture& f) { f.clock.Advance(f.wait.last_timeout_ms() / 1000.0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    if (c.remote) f.MakeRemote();
    f.env["TARNWICK_IDLE_MINUTES"] = "1";
    f.caller.PageLength = 1;
    f.wait.SetLimit(1);
    size_t sent_at_prompt = 0;
    f.wait.SetCallback([&](int, int, int) {
      sent_at_prompt = f.serial.sent().size();
      c.go(f);
    });
    f.door.RunFrom(Door::Step::kLeaveDoor);
    EXPECT_EQ(f.wait.calls(), 1);
    EXPECT_EQ(CountOnScreen(f, kReturning), 1) << f.Rows(1, 25);
    EXPECT_FALSE(ScreenHolds(f, kPagePrompt));
    EXPECT_FALSE(ScreenHolds(f, "Carrier lost"));
    EXPECT_FALSE(ScreenHolds(f, "Error type:"));
    // The prompt stood below the closing line; its row is blank now, and a line saying why
    // the call ends follows it when there is one.
    EXPECT_EQ(f.Rows(1, 3), Joined({"", kReturning, ""}));
    EXPECT_EQ(ScreenHolds(f, std::string(kReturning) +
                                 "\n\n No key for 1 minute ... returning to main menu.\n"),
              c.want_no_key_line)
        << f.Rows(1, 25);
    // Nothing more goes to a caller who is gone; the line is closed all the same.
    if (c.remote) {
      EXPECT_EQ(f.serial.sent(), std::string("\r\n") + kReturning + "\r\n" + kPagePrompt);
      EXPECT_EQ(f.serial.sent().size(), sent_at_prompt);
    }
    EXPECT_EQ(f.serial.close_count(), c.remote ? 1 : 0);
    EXPECT_EQ(f.screen.WindowBottom(), 25);
    EXPECT_EQ(f.door.call_end().kind, CallEnd::Kind::kNormal);
  }
}

// A pause in a remote call ends as soon as the line is lost or an ending signal arrives; what
// follows is what the next kit call makes of it.
TEST(Pauses, EndAsSoonAsTheCallerGoes) {
  struct Case {
    const char* name;
    Door::Step first;
    bool signal;
    bool want_carrier_lost_line;
  };
  const Case cases[] = {
      {"unavailable notice, line dropped", Door::Step::kSearchModeMenu, false, true},
      {"unavailable notice, SIGHUP", Door::Step::kSearchModeMenu, true, true},
      {"fault pause, line dropped", Door::Step::kErrorTrap, false, true},
      {"fault pause, SIGHUP", Door::Step::kErrorTrap, true, true},
      {"closing pause, line dropped", Door::Step::kLeaveDoor, false, false},
      {"closing pause, SIGHUP", Door::Step::kLeaveDoor, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    f.MakeRemote();
    f.st.ListPath = "C:\\LISTS\\";
    f.st.SelectedBoard.BoardFile = "MISSING.TXT";
    double gone_at = -1;
    size_t sent_then = 0;
    f.wait.SetPauseCallback([&](int line_fd, int) {
      EXPECT_EQ(line_fd, f.serial.WaitFd());
      // Nothing the caller should see is held back while the door pauses.
      EXPECT_EQ(f.serial.unpushed(), 0u);
      if (gone_at >= 0) return;
      // Half a second into the pause.
      f.clock.Advance(0.5);
      gone_at = f.clock.SteadySeconds();
      sent_then = f.serial.sent().size();
      c.signal ? void(f.hangup = 1) : f.serial.LoseCarrierNow();
      f.wait.WakeNow();
    });
    f.door.RunFrom(c.first);
    ASSERT_GE(gone_at, 0) << "no pause waited on the line";
    EXPECT_LT(f.clock.SteadySeconds() - gone_at, 1.0);
    EXPECT_EQ(f.serial.sent().size(), sent_then);
    EXPECT_EQ(ScreenHolds(f, " Carrier lost ... returning to main menu."), c.want_carrier_lost_line)
        << f.Rows(1, 25);
    EXPECT_EQ(CountOnScreen(f, kReturning), 1);
    EXPECT_EQ(f.serial.close_count(), 1);
  }
}

}  // namespace
}  // namespace tarnwick
