// The search run ahead of a listing, held to a plain ListSearch stepped as the listing steps it.
#include "search/search_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/fault.h"
#include "search/random_list.h"
#include "search/reference_list.h"

namespace tarnwick {
namespace {

// A memory file holding `content`, read from its start.
int ListFile(const std::string& content) {
  const int fd = memfd_create("list", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
  return fd;
}

SearchAhead::Options RunAhead(size_t piece_size, size_t pieces, ListSearch::Reading reading) {
  SearchAhead::Options options;
  options.ahead_from = 0;
  options.piece_size = piece_size;
  options.pieces = pieces;
  options.reading = std::move(reading);
  return options;
}

ListSearch::Reading Blocks(size_t block_size) {
  ListSearch::Reading reading;
  reading.block_size = block_size;
  return reading;
}

ListSearch::Reading Mapped(size_t block_size, size_t window) {
  ListSearch::Reading reading = Blocks(block_size);
  reading.map_from = 0;
  reading.map_window = window;
  return reading;
}

// The matched line from `from` on, as ReadMatch hands it over; checks that HeldMatch, when it
// holds the line, views the same bytes.
std::string MatchFrom(SearchAhead& search, uint64_t from) {
  std::string read;
  search.ReadMatch(from, [&read](std::string_view piece) { read.append(piece); });
  std::string_view held;
  if (search.HeldMatch(from, held)) {
    EXPECT_EQ(std::string(held), read);
  }
  return read;
}

// Random lists, each searched as a listing goes: to the end, stopped after some match, or
// abandoned there (the search destroyed mid-way, as when the caller hangs up). Every line, its
// length and the rest of it from a column on must be the reference's, run ahead in queues
// small and large (lines longer than a piece are read in place), mapped or read, and run here.
TEST(SearchAhead, GivesTheLinesOfTheListingsSearchWhereverItStops) {
  struct Setup {
    const char* name;
    SearchAhead::Options options;
    bool ahead;
  };
  SearchAhead::Options here;
  here.ahead_from = UINT64_MAX;
  here.reading = Blocks(64);
  const Setup kSetups[] = {
      {"here", here, false},
      {"ahead, two small pieces", RunAhead(4096, 2, Blocks(64)), true},
      {"ahead, the door's queue",
       RunAhead(SearchAhead::kPieceSize, SearchAhead::kPieces,
                Blocks(ListSearch::kDefaultBlockSize)),
       true},
      {"ahead, mapped", RunAhead(512, 3, Mapped(64, size_t{16} << 10)), true},
  };
  std::mt19937 rng(20270103);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 150; ++round) {
    const std::string content = RandomList(pick, 1500, 50, 4000, 20000);
    const bool file_name_mode = pick(2) == 0;
    const int column = 1 + pick(3);
    const std::string query = RandomQuery(pick);
    std::vector<std::string> want;
    ReferenceList reference(content, query, file_name_mode, column);
    for (std::string line; reference.NextMatch(line);) want.push_back(line);
    // Where the listing ends: -1 at the end of the list; else after that many matches, by a
    // stop (even) or by being abandoned (odd).
    const int how = pick(3);
    const int after = how == 0 ? -1 : pick(static_cast<int>(want.size()) + 1);
    for (const Setup& setup : kSetups) {
      SCOPED_TRACE("round " + std::to_string(round) + " " + setup.name + " query " +
                   testing::PrintToString(query) + (file_name_mode ? " name" : " word") +
                   " column " + std::to_string(column) + " size " + std::to_string(content.size()) +
                   " ends after " + std::to_string(after) + (how == 1 ? " stopped" : " abandoned"));
      SearchAhead search(ListFile(content), query, file_name_mode, column, setup.options);
      EXPECT_EQ(search.RunsAheadForTesting(), setup.ahead);
      const size_t shown = after < 0 ? want.size() : static_cast<size_t>(after);
      for (size_t i = 0; i < shown; ++i) {
        ASSERT_TRUE(search.NextMatch()) << "match " << i;
        ASSERT_EQ(search.MatchLength(), want[i].size()) << "match " << i;
        const uint64_t from = static_cast<uint64_t>(pick(4));
        ASSERT_EQ(MatchFrom(search, from), from < want[i].size() ? want[i].substr(from) : "")
            << "match " << i;
      }
      if (after < 0) {
        EXPECT_FALSE(search.NextMatch());
        EXPECT_EQ(search.MatchLength(), 0u);
      } else if (how == 1) {
        search.Stop();
        EXPECT_FALSE(search.NextMatch());
      }
    }
  }
}

// A list that ends where the memory holding it ends, read through /proc/self/mem: the read that
// reaches past `content` fails (EIO), at a place known to the byte.
class ListBeforeAHole {
 public:
  explicit ListBeforeAHole(const std::string& content) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    held_ = (content.size() / page + 1) * page;
    // A page of a file past the file's end cannot be read, and, unlike an unmapped page, no
    // other mapping can come to lie there while the test runs.
    memory_ = memfd_create("hole", MFD_CLOEXEC);
    EXPECT_EQ(ftruncate(memory_, static_cast<off_t>(held_)), 0);
    void* at = mmap(nullptr, held_ + page, PROT_READ | PROT_WRITE, MAP_SHARED, memory_, 0);
    EXPECT_NE(at, MAP_FAILED);
    base_ = static_cast<char*>(at);
    mapped_ = held_ + page;
    start_ = base_ + held_ - content.size();
    std::memcpy(start_, content.data(), content.size());
  }
  ~ListBeforeAHole() {
    munmap(base_, mapped_);
    close(memory_);
  }
  ListBeforeAHole(const ListBeforeAHole&) = delete;
  ListBeforeAHole& operator=(const ListBeforeAHole&) = delete;

  int Open() const {
    const int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(start_));
    EXPECT_EQ(lseek(fd, at, SEEK_SET), at);
    return fd;
  }

 private:
  int memory_ = -1;
  char* base_ = nullptr;
  char* start_ = nullptr;
  size_t held_ = 0;
  size_t mapped_ = 0;
};

// What a listing saw: the lines, then how it ended ("end", "raised" from a NextMatch,
// "stopped", or "raised at the stop").
template <typename Search, typename StopIt>
std::string Listing(Search& search, int stop_after, StopIt stop_it) {
  std::string seen;
  for (int i = 0;; ++i) {
    try {
      if (i == stop_after) {
        stop_it(search);
        return seen + "stopped";
      }
      if (!search.NextMatch()) return seen + "end";
    } catch (const DoorFault& fault) {
      EXPECT_EQ(fault.code, kFaultDeviceIo);
      return seen + (i == stop_after ? "raised at the stop" : "raised");
    }
    std::string line;
    search.ReadMatch(0, [&line](std::string_view piece) { line.append(piece); });
    seen += line + "\n";
  }
}

// The read error at the list's end reaches the listing at the NextMatch that meets it, and a
// listing stopped before it sees it only when the line after its last match is where the
// search meets it, as a plain ListSearch does (and whatever the worker ran into further on).
TEST(SearchAhead, RaisesAReadErrorWhereTheListingsSearchWould) {
  std::mt19937 rng(20270104);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::set<std::string> endings;
  for (int round = 0; round < 60; ++round) {
    std::string content;
    for (int n = 1 + pick(12); n > 0; --n) {
      content += std::string(1 + pick(6), "PKZA "[pick(5)]) + (pick(3) == 0 ? "\n" : "\r\n");
    }
    if (pick(3) == 0) content += "PK";  // a last line without a line end
    const std::string query = pick(2) == 0 ? "P" : "K";
    const size_t block_size = 1 + static_cast<size_t>(pick(8));
    const ListBeforeAHole list(content);
    int matches = 0;
    {
      ReferenceList reference(content, query, false, 1);
      for (std::string line; reference.NextMatch(line);) ++matches;
    }
    for (int stop_after = -1; stop_after <= matches; ++stop_after) {
      SCOPED_TRACE("round " + std::to_string(round) + " " + testing::PrintToString(content) +
                   " query " + query + " block " + std::to_string(block_size) + " stopped after " +
                   std::to_string(stop_after));
      ListSearch plain(list.Open(), query, false, 1, block_size);
      const std::string want = Listing(plain, stop_after, [](ListSearch& search) {
        if (!search.AtEnd()) search.SkipLine();
      });
      endings.insert(want.substr(want.rfind('\n') + 1));
      for (size_t pieces : {size_t{2}, SearchAhead::kPieces}) {
        SearchAhead ahead(list.Open(), query, false, 1, RunAhead(64, pieces, Blocks(block_size)));
        ASSERT_TRUE(ahead.RunsAheadForTesting());
        EXPECT_EQ(Listing(ahead, stop_after, [](SearchAhead& search) { search.Stop(); }), want);
      }
    }
  }
  // The lists held every case.
  EXPECT_EQ(endings, (std::set<std::string>{"raised", "stopped", "raised at the stop"}));
}

// The mask of blocked signals of each thread of this process (SigBlk in its status), by id.
std::map<std::string, uint64_t> ThreadSignalMasks() {
  std::map<std::string, uint64_t> masks;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return masks;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    std::string field;
    while (status >> field) {
      if (field == "SigBlk:") {
        std::string hex;
        status >> hex;
        masks[entry->d_name] = std::stoull(hex, nullptr, 16);
      }
    }
  }
  closedir(tasks);
  return masks;
}

uint64_t SignalBit(int signal) { return uint64_t{1} << (signal - 1); }

// The worker blocks every signal sent to the process, so they are all handled where they were
// before; the faults it may meet itself it does not. The thread that made the search keeps its
// mask.
TEST(SearchAhead, TheWorkerTakesNoSignalButItsOwnFaults) {
  const std::map<std::string, uint64_t> before = ThreadSignalMasks();
  const std::string self = std::to_string(gettid());
  ASSERT_EQ(before.count(self), 1u);
  std::string content;
  for (int i = 0; i < 2000; ++i) content += "PKZ" + std::to_string(i) + "\r\n";
  // Two pieces of 64 bytes: the worker soon waits for the listing to read.
  SearchAhead search(ListFile(content), "PKZ", false, 1, RunAhead(64, 2, Blocks(4096)));
  ASSERT_TRUE(search.RunsAheadForTesting());
  ASSERT_TRUE(search.NextMatch());
  const std::map<std::string, uint64_t> masks = ThreadSignalMasks();
  EXPECT_EQ(masks.at(self), before.at(self)) << "the listing's thread changed its mask";
  std::vector<uint64_t> workers;
  for (const auto& [thread, mask] : masks) {
    if (before.count(thread) == 0) workers.push_back(mask);
  }
  ASSERT_EQ(workers.size(), 1u);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGCHLD, SIGPIPE, SIGUSR1, SIGUSR2,
                     SIGWINCH, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGIO, SIGRTMAX}) {
    EXPECT_NE(workers[0] & SignalBit(signal), 0u) << strsignal(signal);
  }
  for (int signal : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) {
    EXPECT_EQ(workers[0] & SignalBit(signal), 0u) << strsignal(signal);
  }
}

// A worker deep in a search that finds nothing (one NextMatch for the whole list) is stopped
// before the next block its search reads, or window it maps, not at the list's end.
TEST(SearchAhead, AbandonedInALongSearchTheWorkerEndsWithinABlock) {
  constexpr size_t kBlock = size_t{16} << 10;
  constexpr int kBlocks = 1000;
  std::string content = "PKZIP.EXE  the one match\r\n";
  while (content.size() < kBlocks * kBlock) content += "nothing here at all\r\n";
  for (bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "read");
    std::atomic<int> blocks{0};
    ListSearch::Reading reading =
        mapped ? Mapped(ListSearch::kDefaultBlockSize, kBlock) : Blocks(kBlock);
    // Slow blocks: the whole list would take a second or more to search.
    reading.before_block = [&blocks] {
      if (++blocks > 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    {
      SearchAhead search(ListFile(content), "PKZIP", true, 1,
                         RunAhead(SearchAhead::kPieceSize, SearchAhead::kPieces, reading));
      ASSERT_TRUE(search.RunsAheadForTesting());
      ASSERT_TRUE(search.NextMatch());
      EXPECT_EQ(MatchFrom(search, 0), "PKZIP.EXE  the one match");
    }
    EXPECT_LT(blocks.load(), kBlocks / 2);
  }
}

}  // namespace
}  // namespace tarnwick
