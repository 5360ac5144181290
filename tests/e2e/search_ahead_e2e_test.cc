// A list large enough to be searched ahead of its listing: the caller gets every matched line in
// order (one far longer than the queue's pieces among them), and a listing stopped at its first
// page prompt gives the caller byte for byte what the same listing of a small list does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "e2e/door_process.h"
#include "fakes/ansi_colors.h"
#include "fakes/door_files.h"
#include "search/search_ahead.h"

namespace tarnwick {
namespace {

const std::string kRule = std::string(79, '\xCD') + "\r\n\r\n";
constexpr const char* kEndOfSearch = "End of search - [SPACE BAR] for menu";

// A door directory whose one board's list is `list`; the caller's page length `page_length`.
void MakeDoor(TempDir& dir, const std::string& list, const std::string& page_length) {
  dir.MakeFile("TARNWICK.CFG",
               "BBSNAME=Ahead Board\r\nLISTPATH=C:\\LISTS\r\nBOARDNAME=Only board\r\n"
               "BOARDFILE=FILES.BBS\r\n");
  DoorSysLines lines;
  lines.port = "COM1:";
  lines.page_length = page_length;
  dir.MakeFile("DOOR.SYS", DoorSys(lines));
  ASSERT_EQ(mkdir(dir.Host("lists").c_str(), 0755), 0);
  dir.MakeFile("lists/FILES.BBS", list);
}

// Runs a key-word search for MODEM and returns the caller's bytes from the rule above the lines
// to the end prompt; with `stop`, the caller answers S at the first page prompt.
std::string ListingBytes(const std::string& list, bool stop) {
  TempDir dir;
  MakeDoor(dir, list, stop ? "24" : "0");
  DoorProcess door(
      {dir.path(), {"TARNWICK_DRIVE_C=" + dir.path(), "WCPORTID=1", "WCIRQID=4"}, true, true});
  EXPECT_TRUE(door.WaitForCaller(" Your choice: "));
  EXPECT_TRUE(door.SendFromCaller("1\r"));
  EXPECT_TRUE(door.WaitForCaller("[M]  - Tarnwick MAIN MENU"));
  EXPECT_TRUE(door.SendFromCaller("K"));
  EXPECT_TRUE(door.WaitForCaller(" Enter Key Word to search for: "));
  EXPECT_TRUE(door.SendFromCaller("modem\r"));
  if (stop) {
    EXPECT_TRUE(door.WaitForCaller(" [C]ontinue, [S]top, [N]onstop: ", 60));
    EXPECT_TRUE(door.SendFromCaller("S"));
  }
  EXPECT_TRUE(door.WaitForCaller(kEndOfSearch, 120));
  const std::string caller = door.CallerBytes();
  EXPECT_TRUE(door.SendFromCaller(" "));
  EXPECT_TRUE(door.WaitForCaller(" Select search mode:", 10, 2));
  EXPECT_TRUE(door.SendFromCaller("M"));
  EXPECT_TRUE(door.WaitForCaller(" Your choice: ", 10, 4));
  EXPECT_TRUE(door.SendFromCaller("0\r"));
  EXPECT_EQ(door.WaitExit(), 0);
  const size_t body = caller.rfind(kRule);
  const size_t end = caller.rfind(kEndOfSearch);
  if (body == std::string::npos || end == std::string::npos) return "";
  return caller.substr(body, end + std::string(kEndOfSearch).size() - body);
}

// The list's lines: one in 25 holds the key word in some case, and the 500th a line of 300 KB
// with it at its end.
std::string ListLine(int i) {
  std::string line = "FILE" + std::to_string(i) + ".ZIP   ";
  if (i == 500) {
    while (line.size() < 300000) line += "a long description " + std::to_string(line.size());
    return line + " Modem";
  }
  line += i % 25 == 0 ? (i % 2 == 0 ? "fast MODEM tools" : "a modem program") : "plain words";
  return line;
}

TEST(SearchAheadE2E, ALargeListsListingShowsEveryMatchInOrder) {
  std::string list;
  std::string want = kRule;
  for (int i = 0; list.size() < SearchAhead::kAheadListSize + (size_t{1} << 20); ++i) {
    const std::string line = ListLine(i);
    list += line + "\r\n";
    if (i % 25 == 0 || i == 500) want += kCyan + line + "\r\n";
  }
  want += "\r\n" + kGreen + "  " + kEndOfSearch;
  EXPECT_TRUE(SameStream(ListingBytes(list, false), want));
}

TEST(SearchAheadE2E, AListingStoppedAtItsFirstPageIsAsOfASmallList) {
  std::string small;
  for (int i = 0; i < 2000; ++i) small += ListLine(i) + "\r\n";
  std::string large = small;
  for (int i = 2000; large.size() < SearchAhead::kAheadListSize + (size_t{1} << 20); ++i) {
    large += ListLine(i) + "\r\n";
  }
  const std::string want = ListingBytes(small, true);
  ASSERT_NE(want, "");
  EXPECT_TRUE(SameStream(ListingBytes(large, true), want));
}

}  // namespace
}  // namespace tarnwick
