// A mapped list is searched a window at a time while a helper thread maps the next window in
// ahead of the search: a cut of the file that comes while the helper maps, or holds, a window
// still ends the search where the file now ends, on whichever thread the search runs, and when
// it runs ahead of a listing, copying each line straight into its queue.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "search/list_search.h"
#include "search/search_ahead.h"
#include "search/reference_list.h"

namespace tarnwick {
namespace {

constexpr size_t kWindow = size_t{256} << 10;

// About 4 MiB of list lines, a third of them matching the file name "PKZ".
std::string FourMegabyteList() {
  std::string content;
  for (int i = 0; content.size() < (size_t{4} << 20); ++i) {
    content += (i % 3 == 0 ? "PKZ" : "ARC") + std::to_string(i) + ".ZIP  archive " +
               std::string(static_cast<size_t>(i % 70), 'x') + "\r\n";
  }
  return content;
}

int MemoryFile(const std::string& content) {
  const int fd = memfd_create("list", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
  return fd;
}

std::vector<std::string> Matches(ReferenceList reference) {
  std::vector<std::string> lines;
  std::string line;
  while (reference.NextMatch(line)) lines.push_back(line);
  return lines;
}

// Runs `work` on a thread of its own, the way the door may run a search, or on this one.
template <typename Work>
void RunOn(bool worker, Work work) {
  if (worker) {
    std::thread(work).join();
  } else {
    work();
  }
}

ListSearch::Reading SmallWindows() {
  ListSearch::Reading reading;
  reading.block_size = 4096;
  reading.map_from = 0;
  reading.map_window = kWindow;
  return reading;
}

// Cut right after the third window is mapped, when the helper has just been given the fourth:
// in the window being searched, in its last page, and well into the window the helper maps.
TEST(MappedListCut, ACutInTheWindowTheHelperMapsEndsWhereTheFileNowEnds) {
  const std::string content = FourMegabyteList();
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  for (uint64_t past : {kWindow / 2, kWindow - page + 9, kWindow + 17, kWindow + 100'000,
                        2 * kWindow - 3 * page}) {
    for (const char* where : {"here", "on a worker thread", "ahead"}) {
      SCOPED_TRACE("cut " + std::to_string(past) + " past the window's start, " + where);
      const bool worker = where[0] == 'o';
      int fd = MemoryFile(content);
      ListSearch::Reading reading = SmallWindows();
      int windows = 0;
      uint64_t cut_at = 0;
      reading.window_mapped = [&](uint64_t from, size_t) {
        if (++windows != 3) return;
        cut_at = from + past;
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(cut_at)), 0);
      };
      std::vector<std::string> got;
      if (where[0] == 'a') {
        // Small pieces: lines go straight into a piece, across its end and hand-overs too.
        SearchAhead::Options options;
        options.ahead_from = 0;
        options.piece_size = 4096;
        options.pieces = 4;
        options.reading = std::move(reading);
        SearchAhead search(fd, "PKZ", true, 1, std::move(options));
        EXPECT_TRUE(search.RunsAheadForTesting());
        while (search.NextMatch()) {
          std::string line;
          search.ReadMatch(0, [&line](std::string_view piece) { line.append(piece); });
          got.push_back(line);
        }
      } else {
        RunOn(worker, [&] {
          ListSearch search(fd, "PKZ", true, 1, std::move(reading));
          EXPECT_TRUE(search.MappedForTesting());
          std::string line;
          while (search.NextMatch(line)) got.push_back(line);
        });
      }
      ASSERT_GE(windows, 3);
      EXPECT_EQ(got, Matches(ReferenceList(content.substr(0, cut_at), "PKZ", true, 1)));
    }
  }
}

// Another thread cuts the file, at a line's end, at a moment of its own while the search runs
// on a worker: whatever the helper was doing then, the search gives the list's matches in
// order, at least those before the cut, and ends; the program lives through it.
TEST(MappedListCut, AListCutByAnotherThreadAtAnyMomentEnds) {
  const std::string content = FourMegabyteList();
  const std::vector<std::string> all = Matches(ReferenceList(content, "PKZ", true, 1));
  for (int round = 0; round < 20; ++round) {
    const size_t cut_at = content.find("\r\n", (content.size() / 20) * static_cast<size_t>(round)) + 2;
    SCOPED_TRACE("round " + std::to_string(round) + ", cut at " + std::to_string(cut_at));
    const size_t before_cut = Matches(ReferenceList(content.substr(0, cut_at), "PKZ", true, 1)).size();
    const int fd = MemoryFile(content);
    // The search closes its descriptor when it ends, which may come before the cut.
    const int cutter = dup(fd);
    ASSERT_GE(cutter, 0);
    std::mutex mutex;
    std::condition_variable started;
    int windows = 0;
    ListSearch::Reading reading = SmallWindows();
    reading.window_mapped = [&](uint64_t, size_t) {
      std::lock_guard<std::mutex> lock(mutex);
      ++windows;
      started.notify_one();
    };
    std::vector<std::string> got;
    std::thread searcher([&] {
      ListSearch search(fd, "PKZ", true, 1, std::move(reading));
      std::string line;
      while (search.NextMatch(line)) got.push_back(line);
    });
    {
      // Cut once the search is under way, a window further along each round.
      std::unique_lock<std::mutex> lock(mutex);
      started.wait(lock, [&] { return windows >= 1 + round % 4; });
      EXPECT_EQ(ftruncate(cutter, static_cast<off_t>(cut_at)), 0);
    }
    searcher.join();
    close(cutter);
    ASSERT_LE(got.size(), all.size());
    EXPECT_GE(got.size(), before_cut);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
  }
}

}  // namespace
}  // namespace tarnwick
