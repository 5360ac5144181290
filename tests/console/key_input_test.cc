// Key and line input: which keys count, what is echoed where, and the editing keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/door_fixture.h"

namespace tarnwick {
namespace {

const std::string kF1("\0;", 2);  // a local key without a character: 0, scan code 59

TEST(KeyInput, ReadKeyTakesOnlyAllowedKeys) {
  struct Case {
    const char* name;
    bool remote;
    std::string allowed;
    std::vector<std::string> keys;  // local keys, or the caller's bytes one by one
    std::string want_key;
    size_t want_left;
  };
  const Case cases[] = {
      {"hot key upper-cased, others ignored", false, "FKM", {"x", "f", "m"}, "F", 1},
      {"the caller's hot key", true, "FKM", {"x", "f", "m"}, "F", 1},
      {"space bar only", false, " ", {"a", "\r", "S", " ", "b"}, " ", 1},
      {"any key as typed", false, "", {"f"}, "f", 0},
      {"any control key as typed", true, "", {"\n"}, "\n", 0},
      {"two-character key not allowed", false, "FKM", {kF1, "k"}, "K", 0},
      {"two-character key held in the set", false, "Q" + kF1, {"x", kF1}, kF1, 0},
      {"half of a two-character key", false, ";", {kF1, ";"}, ";", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    if (c.remote) {
      f.MakeRemote();
      for (const std::string& key : c.keys) f.serial.PushReceived(key);
    } else {
      for (const std::string& key : c.keys) f.keyboard.Push(key);
    }
    f.st.AllowedKeys = c.allowed;
    f.door.ReadKey();
    EXPECT_EQ(f.st.KeyIn, c.want_key);
    EXPECT_EQ(f.st.AllowedKeys, "");
    EXPECT_EQ(c.remote ? f.serial.received_left() : f.keyboard.Pending(), c.want_left);
    // Nothing is echoed.
    EXPECT_EQ(f.serial.sent(), "");
    EXPECT_EQ(f.screen.CursorRow(), 1);
    EXPECT_EQ(f.screen.CursorCol(), 1);
  }
}

TEST(KeyInput, ReadKeyWaitsWhenNothingIsTyped) {
  DoorFixture f;
  f.st.AllowedKeys = "Y";
  f.keyboard.Type("xz");
  EXPECT_THROW(f.door.ReadKey(), WaitedTooOften);
  EXPECT_EQ(f.st.AllowedKeys, "Y");
}

TEST(KeyInput, RemoteCallIgnoresLocalKeysButEmptiesTheKeyboard) {
  DoorFixture f;
  f.MakeRemote();
  f.keyboard.Type("abc");
  f.keyboard.Push(kF1);
  // The caller's byte arrives only while the door waits: every local key is read and dropped
  // before that.
  f.wait.SetLimit(1);
  size_t pending_at_wait = 99;
  f.wait.SetCallback([&](int, int line_fd, int) {
    pending_at_wait = f.keyboard.Pending();
    EXPECT_EQ(line_fd, f.serial.WaitFd());
    f.serial.PushReceived("q");
  });
  f.door.ReadKey();
  EXPECT_EQ(f.st.KeyIn, "q");
  EXPECT_EQ(pending_at_wait, 0u);
  EXPECT_EQ(f.keyboard.Pending(), 0u);

  // A local key never answers, not even when it is the only one allowed.
  f.keyboard.Type("Z");
  f.serial.PushReceived("xz");
  f.st.AllowedKeys = "Z";
  f.door.ReadKey();
  EXPECT_EQ(f.st.KeyIn, "Z");
  EXPECT_EQ(f.serial.received_left(), 0u);
  EXPECT_EQ(f.keyboard.Pending(), 0u);
}

TEST(KeyInput, ReadLineEditsAndEchoesOnBothSides) {
  struct Case {
    const char* name;
    std::string keys;
    std::string want_line;
    std::string want_sent;
    std::string want_row;
  };
  const Case cases[] = {
      {"backspace", "ab\bc\r", "ac", "ab\b \bc\r\n", "ac"},
      {"delete erases like backspace", "ab\x7f\r", "a", "ab\b \b\r\n", "a"},
      {"erase keys first are ignored", "\b\x7f\bx\r", "x", "x\r\n", "x"},
      {"erasing all and more", "ab\b\b\bz\r", "z", "ab\b \b\b \bz\r\n", "z"},
      {"return alone", "\r", "", "\r\n", ""},
      {"control keys are taken", "a\tb\r", "a\tb", "a\tb\r\n", "a\tb"},
  };
  for (const Case& c : cases) {
    for (bool remote : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (remote ? " remote" : " local"));
      DoorFixture f;
      if (remote) {
        f.MakeRemote();
        f.serial.PushReceived(c.keys);
      } else {
        f.keyboard.Type(c.keys);
      }
      f.st.AllowedKeys = "Q";
      f.door.ReadLine();
      EXPECT_EQ(f.st.LineIn, c.want_line);
      EXPECT_EQ(f.st.AllowedKeys, "");
      EXPECT_EQ(f.serial.sent(), remote ? c.want_sent : "");
      EXPECT_EQ(f.Row(1), c.want_row);
      // The line end is not counted for paging.
      EXPECT_EQ(f.st.LineCount, 0);
      EXPECT_EQ(f.screen.CursorRow(), 2);
      EXPECT_EQ(f.screen.CursorCol(), 1);
    }
  }
}

TEST(KeyInput, ReadLineDoesNotCountItsLineEnd) {
  DoorFixture f;
  f.caller.PageLength = -1;  // every counted line end would prompt, and the prompt would wait
  f.keyboard.Type("ok\r");
  f.door.ReadLine();
  EXPECT_EQ(f.st.LineIn, "ok");
  EXPECT_EQ(f.keyboard.reads(), 3);
}

TEST(KeyInput, LineFeedAfterReturnStartsTheNextLine) {
  DoorFixture f;
  f.MakeRemote();
  f.serial.PushReceived("one\r\ntwo\r\n");
  f.door.ReadLine();
  EXPECT_EQ(f.st.LineIn, "one");
  f.door.ReadLine();
  EXPECT_EQ(f.st.LineIn, "\ntwo");
  EXPECT_EQ(f.serial.sent(), "one\r\n\ntwo\r\n");
  EXPECT_EQ(f.screen.RowText(2).substr(0, 4), "\ntwo");
  EXPECT_EQ(f.serial.received_left(), 1u);
}

TEST(KeyInput, BackspaceAfterTwoCharacterKeyTakesOneCharacter) {
  DoorFixture f;
  f.keyboard.Push("a");
  f.keyboard.Push(kF1);
  f.wait.SetLimit(1);
  int col_at_wait = 0;
  std::string line_at_wait;
  f.wait.SetCallback([&](int, int, int) {
    col_at_wait = f.screen.CursorCol();
    line_at_wait = f.st.LineIn;
    f.keyboard.Type("\b\r");
  });
  f.door.ReadLine();
  EXPECT_EQ(line_at_wait, "a" + kF1);
  EXPECT_EQ(col_at_wait, 4);
  EXPECT_EQ(f.st.LineIn, std::string("a\0", 2));
  EXPECT_EQ(f.screen.At(1, 2).ch, 0);
  EXPECT_EQ(f.screen.At(1, 3).ch, ' ');
}

TEST(KeyInput, LongLinesWrapLocally) {
  for (bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    DoorFixture f;
    std::string typed;
    for (int i = 0; i < 200; ++i) typed += static_cast<char>('a' + i % 26);
    if (remote) {
      f.MakeRemote();
      f.serial.PushReceived(typed + "\r");
    } else {
      f.keyboard.Type(typed + "\r");
    }
    f.door.ReadLine();
    EXPECT_EQ(f.st.LineIn, typed);
    EXPECT_EQ(f.Rows(1, 3),
              typed.substr(0, 80) + "\n" + typed.substr(80, 80) + "\n" + typed.substr(160));
    EXPECT_EQ(f.serial.sent(), remote ? typed + "\r\n" : "");
    EXPECT_EQ(f.screen.CursorRow(), 4);
  }
}

// A line holds at most 1 MiB. Keys beyond are ignored and not echoed, as by a full input
// buffer; the erase keys still work, and a key that no longer fits whole is not taken in part.
TEST(KeyInput, ReadLineStopsTakingKeysAtOneMebibyte) {
  constexpr size_t kMax = size_t{1} << 20;
  std::string typed;
  for (size_t i = 0; i < kMax + 100; ++i) typed += static_cast<char>('a' + i % 26);
  const std::string kept = typed.substr(0, kMax);
  struct Case {
    const char* name;
    bool remote;
    std::vector<std::string> keys;  // after the flood
    std::string want_line;
    std::string want_sent;  // after the echo of `kept`
  };
  const Case cases[] = {
      {"caller: erase, then one more fits",
       true,
       {"\b", "Z", "Q", "\r"},
       kept.substr(0, kMax - 1) + "Z",
       "\b \bZ\r\n"},
      {"caller: delete erases too",
       true,
       {"\x7f", "\x7f", "YZ", "Q", "\r"},
       kept.substr(0, kMax - 2) + "YZ",
       "\b \b\b \bYZ\r\n"},
      {"local: a two-character key needs room for both",
       false,
       {"\b", kF1, "y", "\r"},
       kept.substr(0, kMax - 1) + "y",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    std::string all = typed;
    for (const std::string& key : c.keys) all += key;
    if (c.remote) {
      f.MakeRemote();
      f.serial.PushReceived(all);
    } else {
      f.keyboard.Type(typed);
      for (const std::string& key : c.keys) f.keyboard.Push(key);
    }
    f.door.ReadLine();
    EXPECT_EQ(f.st.LineIn.size(), c.want_line.size());
    EXPECT_TRUE(f.st.LineIn == c.want_line);
    if (c.remote) {
      EXPECT_EQ(f.serial.sent().size(), kept.size() + c.want_sent.size());
      EXPECT_TRUE(f.serial.sent() == kept + c.want_sent);
    }
    // The local echo stopped where the line did: its last row is the line's last row.
    ASSERT_EQ(c.want_line.size() % 80, 16u);
    EXPECT_EQ(f.Row(f.screen.CursorRow() - 1), c.want_line.substr(c.want_line.size() - 16));
  }
}

// A console terminal that goes away (hung up, input ended) in a local call ends the call
// through LeaveDoor instead of waiting for a key nobody can type; in a remote call the caller
// goes on.
TEST(KeyInput, ConsoleGoneEndsOnlyALocalCall) {
  struct Case {
    const char* name;
    bool remote;
    bool while_waiting;  // it goes away while the door waits, not before
  };
  const Case cases[] = {
      {"local, gone before the menu", false, false},
      {"local, gone during the wait", false, true},
      {"remote", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorFixture f;
    if (c.remote) f.MakeRemote();
    if (!c.while_waiting) f.keyboard.GoAway();
    // The menu empties the line's input first: the caller answers while the door waits.
    f.wait.SetLimit(c.while_waiting || c.remote ? 1 : 0);
    f.wait.SetCallback([&](int, int, int) {
      f.keyboard.GoAway();
      if (c.remote) f.serial.PushReceived("0\r");
    });
    f.door.RunFrom(Door::Step::kBoardMenu);
    EXPECT_NE(f.Rows(1, 25).find("  Returning to main menu."), std::string::npos) << f.Rows(1, 25);
    EXPECT_EQ(f.Rows(1, 25).find("Error type:"), std::string::npos);
    EXPECT_EQ(f.wait.calls(), c.while_waiting || c.remote ? 1 : 0);
    // Only the caller's answer 0 echoes on the line.
    EXPECT_EQ(f.serial.sent().find("0\r\n") != std::string::npos, c.remote);
    EXPECT_EQ(f.door.call_end().kind,
              c.remote ? CallEnd::Kind::kNormal : CallEnd::Kind::kConsoleGone);
  }
}

}  // namespace
}  // namespace tarnwick
