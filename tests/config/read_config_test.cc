#include "config/read_config.h"

#include <cctype>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dosfs/text_input.h"
#include "fakes/memory_file.h"
#include "fakes/source_file.h"

namespace tarnwick {
namespace {

DoorState Read(const std::string& text) {
  DoorState st;
  TextInput in(MemoryFile(text));
  ReadConfig(in, st);
  return st;
}

std::string Name40(const std::string& name) { return name + std::string(40 - name.size(), ' '); }

TEST(ReadConfig, EmptyFileGivesDefaults) {
  DoorState st = Read("");
  EXPECT_EQ(st.BoardCount, 0);
  EXPECT_EQ(st.BbsName, "");
  EXPECT_EQ(st.ListPath, "");
  EXPECT_EQ(st.CtsMode, 0);
  EXPECT_FALSE(st.UseFossil);
  EXPECT_FALSE(st.ConfigBadFormat);
}

TEST(ReadConfig, BbsNameKeyCaseAndLength) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"BBSNAME=  The Lamp  \r\n", "The Lamp  "},  // trailing blanks kept
      {"BBSNAME=XY", "XY"},
      {"BBSNAME=X", ""},         // line of 9 characters: too short
      {"bbsname=The Lamp", ""},  // upper case only
      {"BbsName=The Lamp", ""},
      {" BBSNAME=The Lamp", ""},   // the key must stand in column 1
      {"BBSNAME=\tTab", "\tTab"},  // a tab is not a blank
      {"BBSNAME=First\r\nBBSNAME=Second", "Second"},
      {"BBSNAME=One\nBBSNAME=Two\n", "Two"},  // LF-only line ends
      {"BBSNAME=Kept\r\n\x1a"
       "BBSNAME=Gone",
       "Kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Read(c.text).BbsName, c.want);
  }
}

TEST(ReadConfig, CtsCheckAndFossil) {
  struct Case {
    std::string text;
    int cts_mode;
    bool use_fossil;
  };
  const Case cases[] = {
      {"CTSCHECK=N", 0, false},  // a one-letter value is too short
      {"CTSCHECK=Y", 0, false},
      {"CTSCHECK=NO", 1, false},
      {"CTSCHECK=NONE", 1, false},
      {"ctscheck=no", 1, false},  // any case
      {"CtsCheck=No", 1, false},
      {"CTSCHECK=YES", 2, false},
      {"CTSCHECK=OFF", 2, false},
      {"CTSCHECK=  ", 2, false},
      {"CTSCHECK=OK, NOT", 1, false},  // "NO" anywhere in the line
      {" CTSCHECK=NO", 0, false},
      {"CTSCHECK=NO\r\nCTSCHECK=YES", 1, false},  // the first counting line decides
      {"CTSCHECK=YES\r\nCTSCHECK=NO", 2, false},
      {"CTSCHECK=N\r\nCTSCHECK=NO", 1, false},  // a too short line does not count
      {"CTSCHECK=NO\r\nFOSSIL=Y", 2, true},
      {"FOSSIL=Y\r\nCTSCHECK=NO", 2, true},
      {"FOSSIL=N", 0, false},
      {"FOSSIL=", 0, false},  // too short
      {"fossil=y", 2, true},
      {"FOSSIL=maybe", 2, true},
      {"CTSCHECK=NO\r\nFOSSIL=N", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DoorState st = Read(c.text);
    EXPECT_EQ(st.CtsMode, c.cts_mode);
    EXPECT_EQ(st.UseFossil, c.use_fossil);
  }
}

TEST(ReadConfig, ListPathCheckAndCompletion) {
  struct Case {
    std::string text;
    std::string list_path;
    bool bad_format;
  };
  const Case cases[] = {
      {"LISTPATH=C:\\LISTS", "C:\\LISTS\\", false},
      {"LISTPATH=C:\\LISTS\\", "C:\\LISTS\\", false},
      {"LISTPATH=  D:\\BBS\\LISTS  ", "D:\\BBS\\LISTS\\", false},
      {"LISTPATH=C:\\", "C:\\", false},
      {"LISTPATH=\\LISTS", "\\LISTS\\", true},  // stored all the same
      {"LISTPATH=LISTS", "LISTS\\", true},
      {"LISTPATH=CC:\\LISTS", "CC:\\LISTS\\", true},
      {"LISTPATH=C:/LISTS", "C:/LISTS\\", true},
      {"LISTPATH=C:\\A:\\B", "C:\\A:\\B\\", false},  // only the first ":\" is tested
      {"LISTPATH=   ", "\\", true},
      {"LISTPATH=C:", "", false},  // too short: ignored
      {"listpath=C:\\LISTS", "", false},
      {"LISTPATH=\\BAD\r\nLISTPATH=C:\\GOOD", "C:\\GOOD\\", true},  // a bad one stays reported
      {"LISTPATH=C:\\ONE\r\nLISTPATH=C:\\TWO", "C:\\TWO\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DoorState st = Read(c.text);
    EXPECT_EQ(st.ListPath, c.list_path);
    EXPECT_EQ(st.ConfigBadFormat, c.bad_format);
  }
}

TEST(ReadConfig, BoardNamesStartBoardsOfFortyCharacters) {
  struct Case {
    std::string text;
    int board_count;
    std::string first_name;  // of board 1, when there is one
  };
  const Case cases[] = {
      {"BOARDNAME=Utilities", 1, Name40("Utilities")},
      {"BOARDNAME=   Games   ", 1, Name40("Games")},
      {"BOARDNAME=AB", 0, ""},  // 12 characters: no board
      {"BOARDNAME=   ", 1, std::string(40, ' ')},
      {"BOARDNAME=" + std::string(45, 'n'), 1, std::string(40, 'n')},
      {"BOARDNAME=" + std::string(40, 'f'), 1, std::string(40, 'f')},
      {"boardname=Utilities", 0, ""},
      {" BOARDNAME=Utilities", 0, ""},
      {"BOARDNAME=\tTabbed\t", 1, Name40("\tTabbed\t")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DoorState st = Read(c.text);
    EXPECT_EQ(st.BoardCount, c.board_count);
    if (c.board_count > 0) {
      EXPECT_EQ(st.Boards[1].BoardName, c.first_name);
    }
  }
}

TEST(ReadConfig, BoardLinesGoToTheCurrentBoard) {
  DoorState st = Read(
      "BOARDFILE=EARLY.LST\r\n"  // before any board: entry 0, never listed
      "BOARDNAME=First\r\n"
      "BOARDFILE=  FIRST.LST  \r\n"
      "BOARDSYSOP=  Ann Sysop \r\n"
      "BOARDPHONE= 555-0100\r\n"
      "BOARDCOLUMN=  10  \r\n"
      "BOARDFILE=FIRST2.LST\r\n"  // a later line replaces the earlier value
      "BOARDNAME=Second\r\n"
      "BOARDSYSOP=AB\r\n"  // 13 characters: too short
      "BOARDPHONE=12\r\n"
      "boardfile=LOWER.LST\r\n"
      "BOARDFILE=\tSECOND.LST\r\n");
  ASSERT_EQ(st.BoardCount, 2);
  EXPECT_EQ(st.Boards[0].BoardFile, "EARLY.LST");
  EXPECT_EQ(st.Boards[0].BoardName, "");
  EXPECT_EQ(st.Boards[1].BoardName, Name40("First"));
  EXPECT_EQ(st.Boards[1].BoardFile, "FIRST2.LST");
  EXPECT_EQ(st.Boards[1].BoardSysop, "Ann Sysop");
  EXPECT_EQ(st.Boards[1].BoardPhone, "555-0100");
  EXPECT_EQ(st.Boards[1].BoardColumn, 10);
  EXPECT_EQ(st.Boards[2].BoardName, Name40("Second"));
  EXPECT_EQ(st.Boards[2].BoardFile, "\tSECOND.LST");
  EXPECT_EQ(st.Boards[2].BoardSysop, "");
  EXPECT_EQ(st.Boards[2].BoardPhone, "");
  EXPECT_EQ(st.Boards[2].BoardColumn, 0);
}

TEST(ReadConfig, BoardColumnValues) {
  struct Case {
    std::string value;
    int want;  // the board's column after BOARDCOLUMN=5 and then this value
  };
  const Case cases[] = {
      {"12", 12},      {"12345", 1234},  // only the first four characters are read
      {"  7  ", 7},    {"2.9", 2},       // the whole part
      {"0.5", 0},                        // greater than 0, whole part 0 (used as column 1)
      {"0", 5},                          // 0, negative and no number leave the column alone
      {"-3", 5},       {"abc", 5},      {"1 2", 12},
      {"1 2345", 123}, {"&H1F", 31},    {"9E9", 32767},  // past 16 bits: saturates
      {"9D99", 32767}, {"1E2", 100},    {"\t3", 3},      // a tab is skipped inside a number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    DoorState st = Read("BOARDNAME=Board\r\nBOARDCOLUMN=5\r\nBOARDCOLUMN=" + c.value);
    EXPECT_EQ(st.Boards[1].BoardColumn, c.want);
  }
  EXPECT_EQ(Read("BOARDNAME=Board\r\nBOARDCOLUMN=").Boards[1].BoardColumn, 0);  // too short
}

TEST(ReadConfig, NineteenthBoardStopsReading) {
  std::string text = "LISTPATH=C:\\FIRST\r\n";
  for (int i = 1; i <= 20; ++i) {
    text +=
        "BOARDNAME=Board " + std::to_string(i) + "\r\nBOARDFILE=B" + std::to_string(i) + ".LST\r\n";
    if (i == 19) text += "LISTPATH=C:\\LATER\r\nBBSNAME=Later\r\nFOSSIL=Y\r\n";
  }
  DoorState st = Read(text);
  EXPECT_EQ(st.BoardCount, 18);
  EXPECT_EQ(st.Boards[18].BoardName, Name40("Board 18"));
  EXPECT_EQ(st.Boards[18].BoardFile, "B18.LST");  // not replaced by board 19's line
  EXPECT_EQ(st.ListPath, "C:\\FIRST\\");
  EXPECT_EQ(st.BbsName, "");
  EXPECT_FALSE(st.UseFossil);
}

TEST(ReadConfig, ShortNineteenthBoardNameDoesNotStopReading) {
  std::string text;
  for (int i = 1; i <= 18; ++i) text += "BOARDNAME=Board " + std::to_string(i) + "\r\n";
  text += "BOARDNAME=AB\r\nLISTPATH=C:\\LISTS\r\nBOARDFILE=LAST.LST\r\n";
  DoorState st = Read(text);
  EXPECT_EQ(st.BoardCount, 18);
  EXPECT_EQ(st.ListPath, "C:\\LISTS\\");
  EXPECT_EQ(st.Boards[18].BoardFile, "LAST.LST");
}

TEST(ReadConfig, RandomFilesKeepTheTableSound) {
  // Lines built from every key the reader knows, in capitals and in small letters, random
  // values and random bytes, NULs and line ends included.
  std::vector<std::string> keys = {""};
  for (const ConfigKeyForm& key : ConfigKeyForms()) {
    keys.emplace_back(key.text);
    std::string lower(key.text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    keys.push_back(lower);
  }
  ASSERT_GE(keys.size(), 19u);
  std::mt19937 random(31337);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    int lines = random() % 80;
    for (int i = 0; i < lines; ++i) {
      text += keys[random() % keys.size()];
      int length = random() % 12;
      for (int j = 0; j < length; ++j) {
        text += random() % 3 ? "C:\\ 9.eNOY"[random() % 10] : static_cast<char>(random());
      }
      text += random() % 2 ? "\r\n" : "\n";
    }
    SCOPED_TRACE("round " + std::to_string(round));
    DoorState st = Read(text);
    ASSERT_GE(st.BoardCount, 0);
    ASSERT_LE(st.BoardCount, kMaxBoards);
    for (int b = 1; b <= st.BoardCount; ++b) ASSERT_EQ(st.Boards[b].BoardName.size(), 40u);
    ASSERT_TRUE(st.ListPath.empty() || st.ListPath.back() == '\\');
    ASSERT_GE(st.CtsMode, 0);
    ASSERT_LE(st.CtsMode, 2);
    for (const BoardEntry& board : st.Boards) ASSERT_GE(board.BoardColumn, 0);
  }
}

// The sysop guide's table of keys and the manual page's CONFIGURATION name every key the
// reader knows, each with the case it takes and the shortest value it needs.
TEST(ReadConfig, GuideAndManualPageDescribeEveryKey) {
  const std::string guide = ReadSourceFile("docs/sysop-guide.md");
  const std::string page = ReadSourceFile("docs/tarnwick.1");
  ASSERT_FALSE(guide.empty());
  ASSERT_FALSE(page.empty());
  for (const ConfigKeyForm& key : ConfigKeyForms()) {
    const std::string text(key.text);
    const std::string length = std::to_string(key.min_value_length);
    SCOPED_TRACE(text);
    // | `BBSNAME=` | capitals only | 2 characters | ...
    const std::string row = "| `" + text + "` | " + (key.any_case ? "any case" : "capitals only") +
                            " | " + length +
                            (key.min_value_length == 1 ? " character |" : " characters |");
    EXPECT_NE(guide.find(row), std::string::npos) << "the guide's row: " << row;
    // .BI BBSNAME= name, then "(2)" or "(2, any case)" opening its paragraph.
    const size_t entry = page.find(".TP\n.BI " + text + " ");
    ASSERT_NE(entry, std::string::npos) << "the manual page's .TP entry";
    const size_t paragraph = page.find('\n', entry + 4) + 1;
    const std::string opening = "(" + length + (key.any_case ? ", any case)" : ")");
    EXPECT_EQ(page.compare(paragraph, opening.size(), opening), 0)
        << page.substr(entry, 80) << "\nwants " << opening;
  }
}

TEST(ReadConfig, HugeAndBrokenFilesDoNotHang) {
  // A line longer than the reader's buffer, so that it comes in more than one read.
  std::string huge =
      "BOARDNAME=" + std::string(TextInput::kBufferBytes + 100, 'z') + "\r\nBBSNAME=After\r";
  DoorState st = Read(huge);
  EXPECT_EQ(st.BoardCount, 1);
  EXPECT_EQ(st.Boards[1].BoardName, std::string(40, 'z'));
  EXPECT_EQ(st.BbsName, "After");

  std::string nuls(100000, '\0');
  EXPECT_EQ(Read(nuls).BoardCount, 0);
}

// Lines far longer than what the reader keeps of them give what the same lines give short:
// the used part of a long value is whole, a board name or column is found past any run of
// blanks, "NO" and "Y" are found anywhere (across the reader's buffer refills too), and a long
// line with no key is passed over, the lines after it read as usual.
TEST(ReadConfig, LongLinesGiveWhatTheirShortFormsGive) {
  const std::string mega(1 << 20, ' ');
  const std::string junk(1 << 20, 'x');
  // "N" the last byte of the first buffer, "O" the first of the next.
  const std::string split_no =
      "CTSCHECK=" + std::string(TextInput::kBufferBytes - 10, 'x') + "NO\r\n";
  struct Case {
    const char* name;
    std::string text;
    std::string short_text;
  };
  const Case cases[] = {
      {"board name past a megabyte of blanks", "BOARDNAME=" + mega + "Games" + mega + "\r\n",
       "BOARDNAME= Games\r\n"},
      {"board name of a megabyte", "BOARDNAME=  " + std::string(1 << 20, 'g') + "\r\n",
       "BOARDNAME=" + std::string(40, 'g') + "\r\n"},
      {"board name with blanks inside its first 40", "BOARDNAME=" + mega + "A" + mega + "B\r\n",
       "BOARDNAME=  A\r\n"},
      {"board column past blanks", "BOARDNAME=Abc\r\nBOARDCOLUMN=" + mega + "12345" + junk + "\r\n",
       "BOARDNAME=Abc\r\nBOARDCOLUMN=1234\r\n"},
      {"NO at the end", "CTSCHECK=" + junk + "nO\r\n", "CTSCHECK=NO\r\n"},
      {"NO across a refill", split_no, "CTSCHECK=NO\r\n"},
      {"no NO", "CTSCHECK=" + junk + "N\r\n", "CTSCHECK=YES\r\n"},
      {"Y at the end", "FOSSIL=" + junk + "y\r\n", "FOSSIL=Y\r\n"},
      {"no key", junk + "BBSNAME=Never\r\nBBSNAME=Ann's\r\n", "BBSNAME=Ann's\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DoorState got = Read(c.text);
    const DoorState want = Read(c.short_text);
    EXPECT_EQ(got.BoardCount, want.BoardCount);
    for (int b = 1; b <= want.BoardCount; ++b) {
      EXPECT_EQ(got.Boards[b].BoardName, want.Boards[b].BoardName);
      EXPECT_EQ(got.Boards[b].BoardColumn, want.Boards[b].BoardColumn);
    }
    EXPECT_EQ(got.CtsMode, want.CtsMode);
    EXPECT_EQ(got.UseFossil, want.UseFossil);
    EXPECT_TRUE(got.BbsName == want.BbsName);
  }
  // A value the door uses whole is kept whole, however long.
  const std::string long_name(1 << 20, 'n');
  EXPECT_TRUE(Read("BBSNAME=" + long_name + "\r\n").BbsName == long_name);
  EXPECT_TRUE(Read("BOARDNAME=Bob\r\nBOARDSYSOP= " + long_name + " \r\n").Boards[1].BoardSysop ==
              long_name);
}

// What the reader tells of a line with no key is its first bytes only; the line numbers run on.
TEST(ReadConfig, TheObserverIsToldTheFirstBytesOfALongLineWithNoKey) {
  DoorState st;
  TextInput in(MemoryFile("NOTAKEY=" + std::string(1 << 20, 'q') + "\r\nBBSNAME=Board\r\n"));
  std::vector<std::pair<int, size_t>> seen;
  ReadConfig(in, st, [&](int number, const std::string& line, ConfigLineUse) {
    seen.emplace_back(number, line.size());
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 1);
  EXPECT_LE(seen[0].second, 256u);
  EXPECT_GE(seen[0].second, 12u);
  EXPECT_EQ(seen[1], std::make_pair(2, size_t{13}));
  EXPECT_EQ(st.BbsName, "Board");
}

}  // namespace
}  // namespace tarnwick
