#include "search/list_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/fault.h"
#include "dosfs/ascii_case.h"
#include "search/finder_paths.h"
#include "search/reference_list.h"

namespace tarnwick {
namespace {

using namespace std::string_literals;

// A descriptor reading `content`, as a regular file would.
int FdWithContent(const std::string& content) {
  // The file lives in memory and can be repositioned, unlike a pipe. No test closes the descriptor
  // it gets from here; each hands it straight to a ListSearch.
  const int fd = memfd_create("list", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    EXPECT_GT(n, 0);
    // A write may take only part of the data, so the loop goes on from `done`. EXPECT does not
    // stop the function, so without this break a failing write could repeat forever.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Writing leaves the position at the end, where a read would find nothing.
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
  return fd;
}

std::vector<std::string> AllMatches(ListSearch& search) {
  std::vector<std::string> lines;
  std::string line;
  while (search.NextMatch(line)) lines.push_back(line);
  // Once NextMatch finds nothing more, the whole list has to be used up, lines after the last
  // match included.
  EXPECT_TRUE(search.AtEnd());
  return lines;
}

std::vector<std::string> AllMatches(ReferenceList& reference) {
  std::vector<std::string> lines;
  std::string line;
  while (reference.NextMatch(line)) lines.push_back(line);
  return lines;
}

// Random steps (AtEnd, SkipLine, and NextMatch for the rest of the `kinds`) taken on the search
// and on the reference alike, each answer compared, until `steps` are done or the reference
// has ended after more than `at_least` of them. A failed comparison is fatal to the caller:
// check HasFatalFailure() after.
void StepAlongside(ListSearch& search, ReferenceList& reference,
                   const std::function<int(int)>& pick, int kinds, int steps, int at_least) {
  for (int step = 0; step < steps; ++step) {
    switch (pick(kinds)) {
      case 0: ASSERT_EQ(search.AtEnd(), reference.AtEnd()) << "step " << step; break;
      case 1: ASSERT_EQ(search.SkipLine(), reference.SkipLine()) << "step " << step; break;
      default: {
        std::string got = "unset";
        std::string want = "unset";
        const bool found = search.NextMatch(got);
        ASSERT_EQ(found, reference.NextMatch(want)) << "step " << step;
        if (found) {
          ASSERT_EQ(got, want) << "step " << step;
        }
      }
    }
    if (reference.AtEnd() && step > at_least) break;
  }
}

// Block sizes that put every line end and every match of a small list across a boundary
// somewhere, plus the size the door uses.
const size_t kBlockSizes[] = {1, 2, 3, 4, 5, 7, 8, 13, 64, ListSearch::kDefaultBlockSize};

// A name query is compared as it stands and has to be found at the given column. A key word may
// stand anywhere, the column is ignored, and the line is folded to upper case while the query is
// not, so dos misses even dos. An empty query is found at column 1, so as a name it matches there
// and not at column 2. An empty line matches nothing.
TEST(LineMatches, FollowsTheQueryRules) {
  struct Case {
    const char* name;
    std::string line;
    std::string query;
    bool file_name_mode;
    int column;
    bool want;
  };
  const Case cases[] = {
      {"name at column 1", "PKZ204G.EXE  Zip utility", "PK", true, 1, true},
      {"name only later in the line", "MYPKZ.ZIP  other", "PK", true, 1, false},
      {"occurrence left of column 14", "  PK notes  PKZIP.EXE", "PK", true, 14, false},
      {"occurrence at column 14 only", "C01.01 notes PKZIP.EXE", "PK", true, 14, true},
      {"lower-case name", "pkz204g.exe  zip", "PK", true, 1, false},
      {"key word in any case", "pkz204g.exe  zip", "PK", false, 1, true},
      {"key word inside a longer word", "Runs under MS-Dosshell", "DOS", false, 1, true},
      {"key word with blanks", "Runs under MS DOS 3", "S DOS", false, 1, true},
      {"key word missing", "Runs under CP/M", "DOS", false, 1, false},
      {"line as long as the column", "ABC", "C", true, 3, true},
      {"empty query at column 1", "X", "", true, 1, true},
      {"empty query off column 1", "XYZ", "", true, 2, false},
      {"empty key word", "X", "", false, 5, true},
      {"empty line, empty query", "", "", true, 1, false},
      {"empty line, empty key word", "", "", false, 1, false},
      {"NUL bytes in the name", "\0\0PK\0X"s, "PK\0X"s, true, 3, true},
      {"high bytes are not folded", "\xc9\xcd\xbb", "\xc9\xcd", false, 1, true},
      {"lower-case key word never matches", "dos", "dos", false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LineMatches(c.line, c.query, c.file_name_mode, c.column), c.want);
  }
}

TEST(ListSearch, FindsTheLinesOfAList) {
  struct Case {
    const char* name;
    std::string content;
    std::string query;
    bool file_name_mode;
    int column;
    std::vector<std::string> want;
  };
  // The long line is 4990 + 9 + 3000 = 7999 bytes, and its name starts at column 4991.
  const std::string long_line = std::string(4990, '-') + "PKZIP.EXE" + std::string(3000, ' ');
  const Case cases[] = {
      {"column 1 against a later occurrence",
       "PKZ204G.EXE  202574  Zip\r\nMYPKZ.ZIP     1000  Not this\r\nPKUNZIP.EXE  1  Yes\r\n",
       "PK",
       true,
       1,
       {"PKZ204G.EXE  202574  Zip", "PKUNZIP.EXE  1  Yes"}},
      {"occurrence left of the column fails the line",
       "C01.01  PK  PKZIP.COM  8k\r\nC01.02       PKZIP.COM  8k\r\n",
       "PK",
       true,
       14,
       {"C01.02       PKZIP.COM  8k"}},
      {"lower-case names never match a name query",
       "pkz204g.exe  zip\r\nreadme.txt  about PKZ\r\n",
       "PKZ",
       true,
       1,
       {}},
      {"key word inside words, in any case",
       "MS-DOS tool\r\nfor dos 2\r\nDosshell helper\r\nWindows only\r\nD O S\r\n",
       "DOS",
       false,
       1,
       {"MS-DOS tool", "for dos 2", "Dosshell helper"}},
      {"a match as long as the column", "ABC\r\nXABC\r\n", "C", true, 3, {"ABC"}},
      {"empty name query at column 1", "A\r\n\r\nBC\n\nD", "", true, 1, {"A", "BC", "D"}},
      {"empty name query off column 1", "A\r\n\r\nBC\n\nD", "", true, 2, {}},
      {"empty key word", "A\r\n\r\nBC\n\nD", "", false, 7, {"A", "BC", "D"}},
      {"only empty lines", "\r\n\r\n\n\r\r\n", "", true, 1, {}},
      {"only empty lines, key word", "\r\n\n\r", "A", false, 1, {}},
      {"empty list", "", "", false, 1, {}},
      {"nothing after a Ctrl-Z", "PKA\r\n\x1aPKB\r\nPKC", "PK", true, 1, {"PKA"}},
      {"a Ctrl-Z ends the line too", "xxPK\x1aZIP\r\n", "PKZ", false, 1, {}},
      {"a Ctrl-Z right after a CR", "PKA\r\x1a\nPKB", "PK", true, 1, {"PKA"}},
      {"CR, LF and CR LF mixed",
       "A1\rA2\nA3\r\nA4\n\rA5",
       "A",
       true,
       1,
       {"A1", "A2", "A3", "A4", "A5"}},
      {"LF CR is two line ends", "xA\n\rA\r\r\nA", "A", true, 1, {"A", "A"}},
      {"a line longer than a block",
       "X\r\n" + long_line + "\r\nPKZIP.EXE\r\n",
       "PKZIP",
       true,
       4991,
       {long_line}},
      {"key word in a line longer than a block",
       long_line + "\r\nnone\r\n",
       "pkzip.exe  ",
       false,
       1,
       {}},
      {"key word at the end of a long line",
       long_line + "\nzip",
       "ZIP.EXE ",
       false,
       1,
       {long_line}},
      {"NUL bytes", "\0\0PK\0X\r\nPK\0X\r\n\0"s, "PK\0X"s, true, 3, {"\0\0PK\0X"s}},
      {"NUL key word", "\0\0PK\0X\r\nPK\r\n\0"s, "\0"s, false, 1, {"\0\0PK\0X"s, "\0"s}},
      {"query with a line break never matches", "A\r\nB\r\n", "A\r\nB", false, 1, {}},
      {"last line without a line end", "NO\r\nPKLAST", "PK", true, 1, {"PKLAST"}},
  };
  for (const Case& c : cases) {
    for (size_t block_size : kBlockSizes) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block_size));
      ListSearch search(FdWithContent(c.content), c.query, c.file_name_mode, c.column, block_size);
      EXPECT_EQ(AllMatches(search), c.want);
    }
  }
}

// CR, LF and the pair CR LF each end one line, but LF CR ends two: AB\n\r is AB and an empty line.
// So \r\r\n\n is three lines, ended by CR, CR LF and LF. The list stops at a Ctrl-Z, so in
// A\r\x1a\n the last LF does not count and there is one line. Text after the last line end is a
// line too.
TEST(ListSearch, CountsLinesAsTheTextRulesDo) {
  struct Case {
    std::string content;
    int lines;
  };
  const Case cases[] = {
      {"", 0},         {"\x1a", 0},      {"\x1a\r\n", 0},  {"\r\n", 1},
      {"AB\r\nCD", 2}, {"AB\r\n", 1},    {"AB\r", 1},      {"AB\n\r", 2},
      {"\r\r\n\n", 3}, {"A\r\n\x1a", 1}, {"A\r\x1a\n", 1}, {"A\0B\r\n"s, 1},
  };
  for (const Case& c : cases) {
    for (size_t block_size : kBlockSizes) {
      SCOPED_TRACE(testing::PrintToString(c.content) + ", block " + std::to_string(block_size));
      ListSearch search(FdWithContent(c.content), "A", false, 1, block_size);
      int lines = 0;
      while (!search.AtEnd()) {
        // ASSERT ends the test here; if SkipLine failed while AtEnd stayed false, the loop would
        // not end.
        ASSERT_TRUE(search.SkipLine());
        ++lines;
      }
      EXPECT_FALSE(search.SkipLine());
      EXPECT_EQ(lines, c.lines);
    }
  }
}

TEST(ListSearch, MixesSkipsAndMatches) {
  // A matching line that is skipped is not found again; the next match follows it.
  ListSearch search(FdWithContent("PK1\r\nPK2\r\n\r\nPK3\r\nno\r\n"), "PK", true, 1, 4);
  std::string line;
  ASSERT_TRUE(search.NextMatch(line));
  EXPECT_EQ(line, "PK1");
  EXPECT_TRUE(search.SkipLine());  // PK2
  EXPECT_TRUE(search.SkipLine());  // the empty line
  ASSERT_TRUE(search.NextMatch(line));
  EXPECT_EQ(line, "PK3");
  EXPECT_FALSE(search.AtEnd());  // "no" is left
  EXPECT_FALSE(search.NextMatch(line));
  EXPECT_TRUE(search.AtEnd());
  EXPECT_FALSE(search.SkipLine());
}

// The buffer holds a block and the line being read; it must not grow with the list.
TEST(ListSearch, KeepsTheBufferToABlockAndTheLongestLine) {
  std::string short_lines;
  // The list comes to about 21,000 bytes, far above each bound it is held to, so a buffer that
  // grows with the list is noticed. CR LF, CR and LF take turns as line ends.
  for (int i = 0; i < 3000; ++i) {
    short_lines += (i % 5 == 0 ? "PKZ" : "ZIP") + std::to_string(i % 1000) +
                   (i % 3 == 0   ? "\r\n"
                    : i % 3 == 1 ? "\r"
                                 : "\n");
  }
  const std::string long_line = "X\r\n" + std::string(5000, 'a') + "PKZ\r\nPKZ\r\n";
  struct Case {
    const char* name;
    const std::string& content;
    size_t longest_line;
  };
  // The 8 is three letters, up to three digits and a two-byte line end; 5003 is the run of 5000
  // letters and PKZ.
  const Case cases[] = {{"short lines", short_lines, 8}, {"a long line", long_line, 5003}};
  for (const Case& c : cases) {
    for (size_t block_size : {size_t{4}, size_t{16}, size_t{64}, size_t{4096}}) {
      for (const char* query : {"PKZ", "NONE", "\r"}) {
        SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block_size) + ", query " +
                     testing::PrintToString(query));
        ListSearch search(FdWithContent(c.content), query, false, 1, block_size);
        std::string line;
        for (int step = 0; !search.AtEnd(); ++step) {
          if (step % 7 == 0) {
            search.SkipLine();
          } else {
            search.NextMatch(line);
          }
        }
        // For the short lines a block of 4 gives a limit of 4 * 8 = 32 bytes, while with a block
        // of 4096 the limit is the block itself.
        EXPECT_LE(search.BufferSizeForTesting(), std::max(block_size, 4 * c.longest_line));
      }
    }
  }
}

// A line far longer than the block is judged in pieces and, when it matches, handed over in
// pieces: what the search holds depends on the block and the query, never on the line.
TEST(ListSearch, HoldsABoundedPartOfALineFarLongerThanTheBlock) {
  const std::string name_line = "PKZIP.EXE " + std::string(300000, 'x') + " Modem";
  const std::string word_line = std::string(300000, '-') + "pkzip";
  const std::string content = "PK1\r\n" + name_line + "\r\n" + word_line + "\n" + "PK2 modem\r\n" +
                              std::string(200000, 'y');
  struct Case {
    const char* query;
    bool file_name_mode;
    int column;
  };
  const Case cases[] = {
      {"PKZIP", true, 1},  {"PK", true, 1},
      {"X", true, 11},     {"", true, 1},
      {"MODEM", false, 1}, {"PKZIP", false, 3},
      {"", false, 1},      {"NONE", false, 1},
      {"Y", false, 1},     {"XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX M", false, 1},
  };
  for (const Case& c : cases) {
    for (size_t block_size : {size_t{1}, size_t{16}, size_t{64}, size_t{4096}}) {
      SCOPED_TRACE(testing::Message()
                   << "query " << c.query << (c.file_name_mode ? " name" : " word") << " column "
                   << c.column << " block " << block_size);
      // Deciding a name takes the bytes before the column and the query itself: X at column 11
      // needs 10 + 1 = 11. With a block of 16 the bound is then 4 * 16 = 64 bytes, against lines
      // of more than 300000.
      const size_t window = std::string(c.query).size() + (c.file_name_mode ? c.column - 1 : 0);
      const size_t bound = 4 * std::max(block_size, window);
      ListSearch search(FdWithContent(content), c.query, c.file_name_mode, c.column, block_size);
      ReferenceList reference(content, c.query, c.file_name_mode, c.column);
      std::string want;
      while (reference.NextMatch(want)) {
        // This form finds the match without handing over its text; MatchLength and ReadMatch then
        // work on that match, so they are called before the next NextMatch.
        ASSERT_TRUE(search.NextMatch());
        EXPECT_LE(search.BufferSizeForTesting(), bound);
        ASSERT_EQ(search.MatchLength(), want.size());
        // Handed over from the column, as the door shows it.
        const uint64_t from = static_cast<uint64_t>(c.column) - 1;
        std::string got;
        // The pieces come in order and join up to the line from `from` on. Each has to keep to the
        // bound, since a single large piece would mean that the line was held whole.
        search.ReadMatch(from, [&](std::string_view piece) {
          EXPECT_FALSE(piece.empty());
          EXPECT_LE(piece.size(), bound);
          got.append(piece);
        });
        EXPECT_EQ(got, from < want.size() ? want.substr(from) : "");
        EXPECT_LE(search.BufferSizeForTesting(), bound);
      }
      EXPECT_FALSE(search.NextMatch());
      EXPECT_TRUE(search.AtEnd());
      EXPECT_LE(search.BufferSizeForTesting(), bound);
    }
  }
}

// A list cut short while it is searched (the sysop replaces it, say): the search ends where
// the file now ends, the line the cut went through comes shorter, and a long line that was
// matched before the cut is handed over as far as the file still holds it. Nothing fails.
// Every short line is held in the buffer, and HeldMatch gives the bytes ReadMatch gives.
TEST(ListSearch, AListCutShortWhileSearchedEndsWhereTheFileNowEnds) {
  std::string content;
  std::vector<std::string> want;
  for (int i = 0; i < 200; ++i) {
    want.push_back("PKZ" + std::to_string(i) + ".ZIP  archive number " + std::to_string(i));
    content += want.back() + "\r\n";
  }
  for (size_t block_size : {size_t{64}, size_t{4096}, ListSearch::kDefaultBlockSize}) {
    SCOPED_TRACE("block " + std::to_string(block_size));
    const int fd = FdWithContent(content);
    ListSearch search(fd, "PKZ", true, 1, block_size);
    std::vector<std::string> got;
    for (bool cut = false; search.NextMatch();) {
      std::string line;
      search.ReadMatch(0, [&line](std::string_view piece) { line.append(piece); });
      std::string_view held;
      ASSERT_TRUE(search.HeldMatch(0, held));
      EXPECT_EQ(held, line);
      ASSERT_TRUE(search.HeldMatch(3, held));
      EXPECT_EQ(held, line.substr(3));
      got.push_back(line);
      if (!cut) {
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(content.size() / 3)), 0);
        cut = true;
      }
    }
    EXPECT_TRUE(search.AtEnd());
    ASSERT_FALSE(got.empty());
    ASSERT_LE(got.size(), want.size());
    for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
    EXPECT_EQ(want[got.size() - 1].rfind(got.back(), 0), 0u) << got.back();
    if (block_size < 4096) {
      EXPECT_LT(got.size(), want.size());
    }
  }

  const std::string long_line = "PKZLONG.ZIP " + std::string(5000, 'x');
  const std::string list = "PKZ1.ZIP a\r\n" + long_line + "\r\nPKZLONG.ARC b\r\n";
  const int fd = FdWithContent(list);
  ListSearch search(fd, "PKZLONG", true, 1, 64);
  ASSERT_TRUE(search.NextMatch());
  EXPECT_EQ(search.MatchLength(), long_line.size());
  std::string_view held;
  EXPECT_FALSE(search.HeldMatch(0, held));  // read again from the file when handed over
  ASSERT_EQ(ftruncate(fd, 12 + 100), 0);
  std::string got;
  search.ReadMatch(0, [&got](std::string_view piece) { got.append(piece); });
  EXPECT_EQ(got, long_line.substr(0, 100));
  // The next line may have been read with the end of the long one, before the cut.
  std::string line;
  if (search.NextMatch(line)) {
    EXPECT_EQ(line, "PKZLONG.ARC b");
  }
  EXPECT_FALSE(search.NextMatch());
  EXPECT_TRUE(search.AtEnd());
}

TEST(ListSearch, ReadErrorIsADeviceFault) {
  // A directory can be opened for reading, but read on it fails. The constructor stands outside
  // the try block, so the fault has to come from AtEnd, which needs data to answer.
  const int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ListSearch search(fd, "PK", true, 1);
  try {
    search.AtEnd();
    FAIL() << "reading a directory did not fail";
  } catch (const DoorFault& fault) {
    EXPECT_EQ(fault.code, kFaultDeviceIo);
  }
}

// A pipe cannot be read twice, so its long lines are held whole; they still match as any line.
TEST(ListSearch, ReadsAPipeThatDeliversInPieces) {
  std::string content;
  for (int i = 0; i < 20000; ++i) {
    content += (i % 97 == 0 ? "PKZ" : "ZIP") + std::to_string(i) + ".EXE  some words\r\n";
    if (i == 5000) content += "PKZLONG.ZIP " + std::string(3 << 20, 'w') + "\r\n";
  }
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  // The content is larger than a pipe takes in at once, so writing has to run beside the reading;
  // in one thread the write would block with nobody to empty the pipe.
  std::thread writer([&] {
    for (size_t at = 0; at < content.size(); at += 1000) {
      const size_t n = std::min<size_t>(1000, content.size() - at);
      if (write(pipe_fds[1], content.data() + at, n) != static_cast<ssize_t>(n)) break;
    }
    // Closing the writing end is what gives the reader its end of file; otherwise the search would
    // wait for more.
    close(pipe_fds[1]);
  });
  ListSearch search(pipe_fds[0], "PKZ", true, 1);
  const std::vector<std::string> got = AllMatches(search);
  // Joined after the search has drained the pipe; joined earlier, the writer could be stuck on a
  // full pipe for good.
  writer.join();
  ReferenceList reference(content, "PKZ", true, 1);
  EXPECT_EQ(got, AllMatches(reference));
  // Numbers 0 to 19999 hold 207 multiples of 97, 0 included, and the long PKZLONG line makes 208.
  EXPECT_EQ(got.size(), 208u);
}

// Random lists over a small alphabet, so that queries, line ends and block boundaries meet
// in every way; each step of the search is compared with the plain loop, on every path of the
// substring finder this machine runs. The alphabet holds the bytes one bit (20h) away from a
// letter or from each other (@ and backquote, [ and {, C1h and E1h), which must never fold;
// the block sizes put boundaries around the 16 and 32 bytes the vector paths take at a time.
TEST(ListSearch, AgreesWithTheLineLoopOnRandomLists) {
  static const char kAlphabet[] = "PKZpkz.A \r\n\r\n\0\xcd@`[{\xc1\xe1";
  static const char kQueryBytes[] = "PKZ.A \0@`[{\xc1\xe1";
  static const size_t kEdgeBlocks[] = {31, 32, 33, 63, 64, 65};
  for (SubstringFinder::Path path : SubstringFinder::PathsOnThisMachine()) {
    ForcedFinderPath forced(path);
    std::mt19937 rng(20240611);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 4000; ++round) {
      std::string content;
      const int length = pick(4) == 0 ? pick(300) : pick(120);
      for (int i = 0; i < length; ++i) {
        content += pick(200) == 0 ? '\x1a' : kAlphabet[pick(sizeof kAlphabet - 1)];
      }
      const bool file_name_mode = pick(2) == 0;
      const int column = 1 + pick(4);
      std::string query;
      if (pick(3) == 0 && !content.empty()) {
        query = content.substr(pick(static_cast<int>(content.size())), 1 + pick(4));
        query = AsciiUpperText(query);
      } else {
        for (int n = pick(4); n > 0; --n) query += kQueryBytes[pick(sizeof kQueryBytes - 1)];
      }
      const int block_kind = pick(6);
      const size_t block_size = block_kind == 0   ? ListSearch::kDefaultBlockSize
                                : block_kind == 1 ? kEdgeBlocks[pick(6)]
                                                  : 1 + pick(24);
      SCOPED_TRACE(PathName(path) + " round " + std::to_string(round) + ": " +
                   testing::PrintToString(content) + " query " + testing::PrintToString(query) +
                   (file_name_mode ? " name" : " word") + " column " + std::to_string(column) +
                   " block " + std::to_string(block_size));

      ListSearch search(FdWithContent(content), query, file_name_mode, column, block_size);
      ReferenceList reference(content, query, file_name_mode, column);
      StepAlongside(search, reference, pick, 3, 200, 10);
      if (HasFatalFailure()) return;
    }
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Name queries taken from the names in the list at its column, and key words of several kinds.
TEST(ListSearch, AgreesWithTheLineLoopOnRealLists) {
  const std::string dir = std::string(TARNWICK_SHARED_DATA) + "/real/lists";
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) GTEST_SKIP() << "real corpus ../shared/data not present";
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(listing);
  // readdir gives no fixed order; sorting makes runs comparable.
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());

  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    const std::string content = ReadWholeFile(path);
    const int column = name == "CPMUG.DIR" ? 10 : 1;
    struct Query {
      std::string text;
      bool file_name_mode;
    };
    std::vector<Query> queries = {{"CPM", false},  {"DOS", false}, {"ZIP", false},
                                  {"THE ", false}, {"-", false},   {"", true},
                                  {"A", true},     {"M80", true},  {"", false}};
    // Starts a seventh into the list and moves by fifths, which takes names from about five
    // places.
    for (size_t at = content.size() / 7; at < content.size(); at += content.size() / 5) {
      // The name on the line after `at`, cut to a few characters.
      const size_t line_start = content.find('\n', at);
      if (line_start == std::string::npos) break;
      // The byte after the line feed is column 1, so adding the column lands on the column itself:
      // a line feed at 100 and column 10 give byte 110.
      const std::string piece = content.substr(line_start + column, 4);
      if (piece.find_first_of("\r\n\x1a") == std::string::npos) {
        queries.push_back({piece, true});
      }
    }
    for (const Query& query : queries) {
      for (size_t block_size : {size_t{4096}, ListSearch::kDefaultBlockSize}) {
        SCOPED_TRACE(name + " query " + testing::PrintToString(query.text) +
                     (query.file_name_mode ? " name" : " word") + " block " +
                     std::to_string(block_size));
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ListSearch search(fd, query.text, query.file_name_mode, column, block_size);
        ReferenceList reference(content, query.text, query.file_name_mode, column);
        EXPECT_EQ(AllMatches(search), AllMatches(reference));
      }
    }
  }
}

// Reading a list through small windows of a mapping: every list is mapped, 16 KiB at a time,
// and a matched line longer than a block is read again from the file rather than copied out.
ListSearch::Reading MappedReading(size_t block_size) {
  ListSearch::Reading reading;
  reading.block_size = block_size;
  reading.map_from = 0;
  reading.map_window = size_t{16} << 10;
  return reading;
}

// Lists of many windows, with lines short and long (past half a window, which are judged in
// pieces), searched through a mapping step by step as the plain loop does.
TEST(ListSearch, AMappedListAgreesWithTheLineLoop) {
  static const char kAlphabet[] = "PKZpkz.A \r\n\r\n\0@";
  std::mt19937 rng(20270103);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    std::string content;
    const int lines = pick(2000);
    for (int i = 0; i < lines; ++i) {
      const int length = pick(40) == 0 ? 5000 + pick(20000) : pick(60);
      for (int j = 0; j < length; ++j) content += kAlphabet[pick(sizeof kAlphabet - 1)];
      content += pick(2) == 0 ? "\r\n" : "\n";
    }
    if (pick(8) == 0) content.insert(content.size() * 3 / 4, 1, '\x1a');
    const bool file_name_mode = pick(2) == 0;
    const int column = 1 + pick(3);
    std::string query;
    for (int n = pick(4); n > 0; --n) query += "PKZ.A @"[pick(7)];
    const size_t block_size = pick(2) == 0 ? 64 : ListSearch::kDefaultBlockSize;
    SCOPED_TRACE("round " + std::to_string(round) + " query " + testing::PrintToString(query) +
                 (file_name_mode ? " name" : " word") + " column " + std::to_string(column) +
                 " block " + std::to_string(block_size) + " size " +
                 std::to_string(content.size()));
    ListSearch search(FdWithContent(content), query, file_name_mode, column,
                      MappedReading(block_size));
    EXPECT_TRUE(search.MappedForTesting());
    ReferenceList reference(content, query, file_name_mode, column);
    StepAlongside(search, reference, pick, 4, 400, -1);
    if (HasFatalFailure()) return;
    EXPECT_LE(search.BufferSizeForTesting(), 2 * block_size);
  }
}

// A mapped list cut short right after a window is mapped, before it is searched: the reads
// past the new end fault (or, in the page the end now lies in, find zeros), the search goes
// back to where its step began and ends where the file now ends, with the lines a read of the
// cut file gives. Cut below what was already searched, it just ends. Cut again and again, it
// ends or fails as a list error. The program lives through all of it.
TEST(ListSearch, AMappedListCutUnderTheSearchEndsWhereTheFileNowEnds) {
  std::string content;
  for (int i = 0; i <= 3000; ++i) {
    content += (i % 3 == 0 ? "PKZ" : "ARC") + std::to_string(i) + ".ZIP  archive " +
               std::string(static_cast<size_t>(i % 50), 'x') + "\r\n";
  }
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t window = 16 << 10;
  for (const char* query : {"PKZ", ""}) {
    // Cut at the window's start plus this much.
    for (uint64_t past :
         {page, page + 17, 2 * page - 1, window - page + 5, window - 1, window, window + 300}) {
      for (bool name : {true, false}) {
        SCOPED_TRACE(std::string("query '") + query + "', cut " + std::to_string(past) +
                     " past the window's start" + (name ? ", name" : ", word"));
        ListSearch::Reading reading = MappedReading(4096);
        int fd = -1;
        int windows = 0;
        uint64_t cut_at = 0;
        reading.window_mapped = [&](uint64_t from, size_t) {
          if (++windows != 3) return;
          cut_at = std::min<uint64_t>(from + past, content.size());
          ASSERT_EQ(ftruncate(fd, static_cast<off_t>(cut_at)), 0);
        };
        fd = FdWithContent(content);
        ListSearch search(fd, query, name, 1, std::move(reading));
        ASSERT_TRUE(search.MappedForTesting());
        const std::vector<std::string> got = AllMatches(search);
        ASSERT_GE(windows, 3);
        ReferenceList reference(content.substr(0, cut_at), query, name, 1);
        EXPECT_EQ(got, AllMatches(reference));
      }
    }
  }

  // Cut in the last window, which reaches the file's end: no read is left to find the file
  // shorter, and in the page the end now lies in no read faults.
  for (uint64_t short_by : {uint64_t{5}, uint64_t{100}, page + 3}) {
    for (const char* query : {"PKZ", ""}) {
      SCOPED_TRACE(std::string("query '") + query + "', the last window cut short by " +
                   std::to_string(short_by));
      ListSearch::Reading reading = MappedReading(4096);
      int fd = -1;
      bool cut = false;
      reading.window_mapped = [&](uint64_t from, size_t length) {
        if (from + length != content.size()) return;
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(content.size() - short_by)), 0);
        cut = true;
      };
      fd = FdWithContent(content);
      ListSearch search(fd, query, true, 1, std::move(reading));
      const std::vector<std::string> got = AllMatches(search);
      ASSERT_TRUE(cut);
      ReferenceList reference(content.substr(0, content.size() - short_by), query, true, 1);
      EXPECT_EQ(got, AllMatches(reference));
    }
  }

  // Cut between two steps, in the page the list's end lies in, once the last window is known
  // to reach the end (a Ctrl-Z ends it): the step that reads the zeros past the new end finds
  // the file shorter and reads it again.
  {
    const std::string ended = content + "\x1a" + "after the end\r\n";
    const size_t cut_at = content.size() - 200;
    ListSearch::Reading reading = MappedReading(4096);
    bool last_window = false;
    reading.window_mapped = [&](uint64_t from, size_t length) {
      last_window = from + length == ended.size();
    };
    const int fd = FdWithContent(ended);
    ListSearch search(fd, "", true, 1, std::move(reading));
    std::vector<std::string> got;
    std::string line;
    bool cut = false;
    while (search.NextMatch(line)) {
      got.push_back(line);
      if (last_window && !cut) {
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(cut_at)), 0);
        cut = true;
      }
    }
    ASSERT_TRUE(cut);
    ReferenceList reference(content.substr(0, cut_at), "", true, 1);
    EXPECT_EQ(got, AllMatches(reference));
  }

  // Cut to nothing in the middle: the lines found before the cut, then the end.
  {
    ListSearch::Reading reading = MappedReading(4096);
    int fd = -1;
    int windows = 0;
    reading.window_mapped = [&](uint64_t, size_t) {
      if (++windows == 4) {
        ASSERT_EQ(ftruncate(fd, 0), 0);
      }
    };
    fd = FdWithContent(content);
    ListSearch search(fd, "PKZ", true, 1, std::move(reading));
    const std::vector<std::string> got = AllMatches(search);
    ReferenceList reference(content, "PKZ", true, 1);
    const std::vector<std::string> all = AllMatches(reference);
    ASSERT_FALSE(got.empty());
    ASSERT_LT(got.size(), all.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
  }

  // A matched line is the search's own copy: cut away after it was found, it is still all there.
  {
    const int fd = FdWithContent(content);
    ListSearch search(fd, "PKZ300.", true, 1, MappedReading(4096));
    ASSERT_TRUE(search.NextMatch());
    ASSERT_EQ(ftruncate(fd, 0), 0);
    std::string_view held;
    ASSERT_TRUE(search.HeldMatch(0, held));
    EXPECT_EQ(held, "PKZ300.ZIP  archive " + std::string(0, 'x'));
    EXPECT_FALSE(search.NextMatch());
  }

  // A page cut off at every window mapped, the step's own windows included.
  {
    ListSearch::Reading reading = MappedReading(4096);
    int fd = -1;
    off_t size = static_cast<off_t>(content.size());
    reading.window_mapped = [&](uint64_t, size_t) {
      size = std::max<off_t>(0, size - static_cast<off_t>(page));
      ASSERT_EQ(ftruncate(fd, size), 0);
    };
    fd = FdWithContent(content);
    ListSearch search(fd, "PKZ", true, 1, std::move(reading));
    try {
      while (search.NextMatch()) {
      }
    } catch (const DoorFault& fault) {
      EXPECT_EQ(fault.code, kFaultDeviceIo);
    }
  }
}

}  // namespace
}  // namespace tarnwick
