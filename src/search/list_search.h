#ifndef TARNWICK_SEARCH_LIST_SEARCH_H_
#define TARNWICK_SEARCH_LIST_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

// Streams a list file in large blocks and finds the lines that match, without copying or
// upper-casing the lines that cannot. Lines follow the door's text rules (CR, CR LF or LF
// alone end a line; a 1Ah byte ends the file). A read error raises DoorFault.
//
// Memory does not grow with the lines: a line longer than half the buffer is judged in
// pieces (a file name needs only the line's first column - 1 + query bytes, a key word is
// looked for in pieces that overlap by the query's length less one), and when it matches it
// is read again from the file, piece by piece, as it is handed over. Only a descriptor that
// cannot seek (a pipe) holds such a line whole, since it cannot be read twice.
//
// A large regular file is not read but mapped, a window at a time, and searched where the page
// cache holds it: that saves copying every block. A matched line is copied out of the window
// before it is handed over. If the file is cut short while it is searched, the reads past its
// new end fault (SIGBUS, caught through host/window_faults.h) or find it shorter, and the
// search goes back to where the step began and reads on to where the file now ends, as a read
// would. Anything that cannot be mapped is read. While a window is searched, a thread of the
// search's own (host/window_helper.h) maps the next one in and unmaps the ones left behind;
// every call of this class still comes from one thread, whichever that is.
class ListSearch {
 public:
  // A block the processor's own cache holds: each block is searched right after the read that
  // brought it, while it is still there.
  static constexpr size_t kDefaultBlockSize = size_t{256} << 10;
  // The smallest list that is mapped rather than read. Below it mapping saves at most a
  // millisecond, and a read list's resident memory is only its buffers, where a mapped one's
  // counts the pages of the window the page cache holds (shared, not the door's own).
  static constexpr uint64_t kMapListSize = uint64_t{16} << 20;
  // The bytes mapped at a time: the page tables a window needs stay small (they are the
  // door's own memory: at most 128 KiB for this), and one map and unmap every 64 MiB costs
  // nothing. Smaller windows were markedly slower (16 MiB by 5%, 4 MiB by 40%).
  static constexpr size_t kMapWindow = size_t{64} << 20;

  // How the list is read. Tests take small sizes, to put line ends and matches across block
  // and window boundaries.
  struct Reading {
    size_t block_size = kDefaultBlockSize;
    // A regular file of at least this many bytes is mapped.
    uint64_t map_from = kMapListSize;
    // A multiple of the page size, at least four pages and four times the query's window.
    size_t map_window = kMapWindow;
    // Runs right after each window is mapped, before it is searched, with the window's file
    // offset and length (tests cut the file there).
    std::function<void(uint64_t, size_t)> window_mapped;
    // Runs on the searching thread before each block is read and each window is mapped, so
    // that a search that finds nothing for a long while can be stopped: it may throw, and the
    // exception passes out of the step; the search is then only to be destroyed.
    std::function<void()> before_block;
  };

  // Takes ownership of `fd`. REQUIRES: query already upper case; column >= 1.
  ListSearch(int fd, std::string query, bool file_name_mode, int column);
  // As above, reading the file `block_size` bytes at a time (tests use tiny blocks to put
  // line ends and matches across block boundaries).
  ListSearch(int fd, std::string query, bool file_name_mode, int column, size_t block_size);
  ListSearch(int fd, std::string query, bool file_name_mode, int column, Reading reading);
  ~ListSearch();
  ListSearch(const ListSearch&) = delete;
  ListSearch& operator=(const ListSearch&) = delete;

  // True while the list is searched through a mapping.
  bool MappedForTesting() const;

  // True when no line is left to read.
  bool AtEnd();
  // Reads lines until one matches; false when the list ends first. The matched line is then
  // available through MatchLength and ReadMatch until the next AtEnd, NextMatch or SkipLine.
  bool NextMatch();
  // Reads and drops one line. False at the end of the list.
  bool SkipLine();

  // The length in bytes of the line the last NextMatch found.
  uint64_t MatchLength() const;
  // Hands the matched line from byte `from` (0-based) to its end to `take`, in pieces of at
  // most the buffer size; nothing when `from` is not less than its length. A line held in the
  // buffer goes in one piece. `take` may throw; the search stays usable for its destruction.
  // REQUIRES: the last NextMatch returned true and no AtEnd, NextMatch or SkipLine came since.
  void ReadMatch(uint64_t from, const std::function<void(std::string_view)>& take);

  // The matched line from byte `from` (less than its length) to its end, when the buffer holds
  // all of it, as almost every line is held: `rest` then views it until the next AtEnd,
  // NextMatch or SkipLine. False for a long line that ReadMatch reads again from the file.
  bool HeldMatch(uint64_t from, std::string_view& rest) const;

  // Where NextMatch copies a matched line out of a mapping, in place of the search's own copy,
  // when it fits in `room` bytes: HeldMatch then views it there. The copy is made inside the
  // step, so a line read from a list cut meanwhile is copied there again as the file is now.
  // It holds until changed; nullptr and 0 give the search's own copy back. A line read rather
  // than mapped, or one too long to hold, is never copied.
  void CopyMatchesTo(char* into, size_t room);

  // NextMatch, then the whole matched line into `line` (for callers whose lines are small).
  bool NextMatch(std::string& line);

  // The bytes the search holds for the list now: its read buffer (none while the list is
  // mapped: the page cache's pages are not its own), the copy of a matched line out of a
  // mapping and, once a long line has been read again, the buffer for that.
  size_t BufferSizeForTesting() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick

#endif  // TARNWICK_SEARCH_LIST_SEARCH_H_
