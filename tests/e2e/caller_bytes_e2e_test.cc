// The exact byte stream a remote caller receives over whole calls: searches with every page
// prompt answer, the end prompts, and the ways out. Each scenario's bytes are kept as a fixture
// in tests/e2e/caller_bytes/; a change to how output reaches the line must leave them equal.
//
// TARNWICK_RECORD_CALLER_BYTES=1 writes the fixtures from the binary under test instead of
// comparing (for a deliberate change to what the caller is sent).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "e2e/door_process.h"
#include "fakes/ansi_colors.h"
#include "fakes/door_files.h"
#include "line/cp437_unicode.h"
#include "line/terminal_probe.h"
#include "line/utf8_decoder.h"

namespace tarnwick {
namespace {

const std::string kFixtureDir = TARNWICK_SOURCE_DIR "/tests/e2e/caller_bytes/";
const std::string kPagePrompt = " [C]ontinue, [S]top, [N]onstop: ";
const std::string kEndPrompt = "End of search - [SPACE BAR] for menu";
const std::string kNoMatch = "No matches found - [SPACE BAR] for menu";
const std::string kSearchMenu = "[M]  - Tarnwick MAIN MENU";
// The board menu's prompt (the search-mode menu asks " Your choice: " too).
const std::string kBoardChoice = "Return to Byte Board\r\n\r\n" + kCyan + " Your choice: ";
const std::string kFileNameQuery = "PARTIAL FILENAME to search for: ";
const std::string kKeyWordQuery = "Enter Key Word to search for: ";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool Recording() {
  const char* value = std::getenv("TARNWICK_RECORD_CALLER_BYTES");
  return value != nullptr && std::string(value) == "1";
}

// Eighty matching entries between lines that do not match, and one entry whose description is
// longer than any output buffer, so that output crosses every boundary.
std::string ListText() {
  std::string list = "  Utilities for the modem user\r\n";
  for (int i = 0; i < 80; ++i) {
    list += "PKZ" + std::to_string(100 + i) + ".ZIP   " + std::to_string(1000 + 37 * i) +
            "  01-02-93  Archive number " + std::to_string(i) + " of the PKZ set\r\n";
    if (i % 7 == 0) list += "                     continued description line\r\n";
    if (i % 5 == 0) list += "ARC" + std::to_string(i) + ".EXE     4096  Another archiver\r\n";
  }
  list += "LONGDESC.ZIP  ";
  for (int i = 0; i < 900; ++i) list += "modem" + std::to_string(i) + " ";
  list += "\r\n";
  for (int i = 0; i < 30; ++i) list += "MDM" + std::to_string(i) + ".TXT  Modem notes\r\n";
  return list;
}

// Every scenario runs for each caller character set: cp437 must give the fixture's bytes
// exactly; utf8, decoded back to CP437 with its clearing sequence as the form feed, must too; and
// auto on a line that answers no cursor-position request gives the question, the cursor put
// back, then exactly the fixture's bytes.
class CallerBytesE2E : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_.MakeFile("TARNWICK.CFG",
                  "BBSNAME=Byte Board\r\nLISTPATH=C:\\LISTS\r\n"
                  "BOARDNAME=Utilities\r\nBOARDFILE=FILES.BBS\r\nBOARDSYSOP=Grace Hopper\r\n"
                  "BOARDPHONE=555-0101\r\n"
                  "BOARDNAME=Gone away\r\nBOARDFILE=MISSING.BBS\r\n"
                  "BOARDNAME=Broken\r\nBOARDFILE=BROKEN.BBS\r\n");
    DoorSysLines lines;
    lines.port = "COM1:";
    lines.caller = "Ada Lovelace";
    lines.graphics = "GR";
    lines.page_length = "20";
    dir_.MakeFile("DOOR.SYS", DoorSys(lines));
    dir_.MakeDir("lists");
    dir_.MakeFile("lists/FILES.BBS", ListText());
    ASSERT_TRUE(dir_.SetMtime("lists/FILES.BBS", LocalTime(1993, 2, 1, 9, 30, 0)));
    dir_.MakeDir("lists/BROKEN.BBS");
    door_ = std::make_unique<DoorProcess>(
        DoorProcess::Options{dir_.path(),
                             {"TARNWICK_DRIVE_C=" + dir_.path(), "WCPORTID=1", "WCIRQID=4",
                              std::string("TARNWICK_CHARSET=") + GetParam()},
                             /*console=*/true,
                             /*line=*/true});
  }

  // Waits until the caller has `text` `count` times, then answers with `keys` once the door
  // waits for them.
  ::testing::AssertionResult Answer(const std::string& text, const std::string& keys,
                                    int count = 1) {
    ::testing::AssertionResult shown = door_->WaitForCaller(text, 20, count);
    if (!shown) return shown;
    if (!door_->SendFromCaller(keys)) {
      return ::testing::AssertionFailure()
             << "the door did not wait for \"" << Visible(keys) << "\"";
    }
    return ::testing::AssertionSuccess();
  }

  void CompareWithFixture(const std::string& name) {
    ASSERT_EQ(door_->WaitExit(20), 0) << door_->CallerReport();
    const std::string got = AsCp437(door_->CallerBytes());
    const std::string path = kFixtureDir + name + ".bytes";
    if (Recording() && std::string(GetParam()) == "cp437") {
      std::ofstream(path, std::ios::binary) << got;
      return;
    }
    const std::string want = ReadFile(path);
    ASSERT_FALSE(want.empty()) << path << " is missing";
    EXPECT_TRUE(SameStream(got, want, door_->CallerSteps()))
        << "against " << path << "\n(a deliberate change to what the caller is sent: "
        << "re-record with TARNWICK_RECORD_CALLER_BYTES=1, see docs/hacking.md)";
  }

  // The caller's stream as a cp437 caller gets it.
  std::string AsCp437(std::string bytes) {
    const std::string charset = GetParam();
    if (charset == "auto") {
      const TerminalProbe unanswered(/*charset=*/true, /*window=*/false);
      const std::string question = unanswered.Request() + unanswered.PutBack();
      EXPECT_EQ(bytes.rfind(question, 0), 0u) << "the call did not begin with the question";
      if (bytes.rfind(question, 0) == 0) bytes.erase(0, question.size());
    } else if (charset == "utf8") {
      const std::string clear = kAnsiClearScreen;
      for (size_t at = bytes.find(clear); at != std::string::npos; at = bytes.find(clear, at)) {
        bytes.replace(at, clear.size(), "\f");
      }
      std::string cp437;
      Utf8Decoder decoder;
      decoder.Feed(bytes, cp437);
      EXPECT_TRUE(decoder.Idle());
      bytes = cp437;
    }
    return bytes;
  }

  TempDir dir_;
  std::unique_ptr<DoorProcess> door_;
};

// Continue, stop, the end prompt; non-stop to the end of a second search; a key word with no
// match; back to the board menu and out with 0.
TEST_P(CallerBytesE2E, SearchesWithEveryPromptAnswerAndTheNormalExit) {
  ASSERT_TRUE(Answer(kBoardChoice, "1\r"));
  ASSERT_TRUE(Answer(kSearchMenu, "F"));
  ASSERT_TRUE(Answer(kFileNameQuery, "pkz\r"));
  ASSERT_TRUE(Answer(kPagePrompt, "c"));
  ASSERT_TRUE(Answer(kPagePrompt, "\r", 2));
  ASSERT_TRUE(Answer(kPagePrompt, "S", 3));
  ASSERT_TRUE(Answer(kEndPrompt, " "));
  ASSERT_TRUE(Answer(kSearchMenu, "k", 2));
  ASSERT_TRUE(Answer(kKeyWordQuery, "MODEM\r"));
  ASSERT_TRUE(Answer(kPagePrompt, "n", 4));
  ASSERT_TRUE(Answer(kEndPrompt, " ", 2));
  ASSERT_TRUE(Answer(kSearchMenu, "K", 3));
  ASSERT_TRUE(Answer(kKeyWordQuery, "nothing like it\r", 2));
  ASSERT_TRUE(Answer(kNoMatch, " "));
  ASSERT_TRUE(Answer(kSearchMenu, "m", 4));
  ASSERT_TRUE(Answer(kBoardChoice, "0\r", 2));
  CompareWithFixture("searches_and_normal_exit");
}

// A board whose list is missing (the notice, its pause, the menu again), then a board whose
// list cannot be opened at all, which ends the call through the start-up failure exit.
TEST_P(CallerBytesE2E, UnavailableListThenAListThatCannotBeOpened) {
  ASSERT_TRUE(Answer(kBoardChoice, "2\r"));
  ASSERT_TRUE(Answer(kBoardChoice, "3\r", 2));
  ASSERT_TRUE(Answer(kSearchMenu, "f"));
  ASSERT_TRUE(Answer(kFileNameQuery, "x\r"));
  CompareWithFixture("unavailable_and_open_failure");
}

// The call ends by a signal while the caller holds a page prompt: what was sent before stays,
// nothing follows.
TEST_P(CallerBytesE2E, SignalAtThePagePromptIsTheCarrierLostExit) {
  ASSERT_TRUE(Answer(kBoardChoice, "1\r"));
  ASSERT_TRUE(Answer(kSearchMenu, "K"));
  ASSERT_TRUE(Answer(kKeyWordQuery, "modem\r"));
  ASSERT_TRUE(door_->WaitForCaller(kPagePrompt));
  door_->Signal(SIGTERM);
  CompareWithFixture("signal_at_page_prompt");
}

INSTANTIATE_TEST_SUITE_P(Charsets, CallerBytesE2E, ::testing::Values("cp437", "utf8", "auto"));

}  // namespace
}  // namespace tarnwick
