#include "search/list_search.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "base/fault.h"
#include "host/window_faults.h"
#include "host/window_helper.h"
#include "search/line_breaks.h"
#include "search/substring_finder.h"

namespace tarnwick {
namespace {

constexpr char kEndOfFile = 0x1A;
constexpr size_t kHugePage = size_t{2} << 20;
// The smallest list whose buffer is worth a huge page: below it the page's setting up costs
// more than it saves.
constexpr off_t kHugeBufferListSize = off_t{16} << 20;
// A step that finds its list cut short is run again this many times (the file cut again each
// time) before the list counts as unreadable.
constexpr int kCutRetries = 8;

// The window being searched holds bytes the file no longer has: the step starts over.
struct ListCut {};

struct FreeBuffer {
  void operator()(char* p) const { std::free(p); }
};
using ReadBuffer = std::unique_ptr<char[], FreeBuffer>;

// The read buffer. With `huge`, one that fits a 2 MiB huge page is given one where the system
// has them: the kernel's copy of every block read into it is then markedly cheaper than into
// 4 KiB pages (about a seventh of the search's time on a large list in the page cache).
// Without huge pages only the pages the buffer uses are ever touched.
ReadBuffer NewReadBuffer(size_t size, bool huge) {
  void* p = nullptr;
  if (huge && size <= kHugePage && posix_memalign(&p, kHugePage, kHugePage) == 0) {
    madvise(p, kHugePage, MADV_HUGEPAGE);
  } else {
    p = std::malloc(size);
  }
  if (p == nullptr) throw std::bad_alloc();
  return ReadBuffer(static_cast<char*>(p));
}

// True when at least half of the first pages of a mapping are in the page cache.
bool MostlyInPageCache(void* mapping, size_t length) {
  constexpr size_t kLookedAt = 512;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return true;
  const size_t pages =
      std::min(kLookedAt, (length + static_cast<size_t>(page) - 1) / static_cast<size_t>(page));
  unsigned char in_cache[kLookedAt];
  if (mincore(mapping, pages * static_cast<size_t>(page), in_cache) != 0) return true;
  size_t held = 0;
  for (size_t i = 0; i < pages; ++i) held += in_cache[i] & 1;
  return 2 * held >= pages;
}

ListSearch::Reading ReadingInBlocks(size_t block_size) {
  ListSearch::Reading reading;
  reading.block_size = block_size;
  return reading;
}

}  // namespace

// The unread part of the list is buf[pos, end): whole lines, then at most one partial line
// that continues in the file. `pos` is always the start of a line, except that an LF there
// still belongs to the CR that ended the previous line while `lf_pending` is set.
//
// A Ctrl-Z ends the list, but the bytes read are not searched for one as they come in: that
// would be a pass over the whole list of its own. Only buf[pos, checked) is known to hold
// none; the search for candidates looks for a Ctrl-Z in the same pass (FindOrByte), and every
// other look at bytes from `checked` on checks them first (CheckThrough), which cuts the list
// short at the Ctrl-Z.
//
// A match is looked for across all of [pos, end) at once. Since the query holds no line
// break, the first occurrence found also is the first occurrence in its line, and lines before
// it have none; only that one line is then delimited and judged.
//
// The buffer has a fixed size, at least twice the query's window (the bytes of a line that
// decide a file name: column - 1 + query; for a key word the query). A partial line that fills
// more than half of it is a long line: JudgeLongLine reads on through it keeping at most the
// window, and a long line that matched is read again from the file when it is handed over.
//
// A mapped list has no buffer: data[0, end) is the window, mapped from the file offset
// end_offset - end, and the same positions apply. Every step that reads the window runs
// through Step, which catches a read past the file's new end and runs the step again from
// where it began, with the file's bytes as they are now. A matched line is copied out of the
// window (`held`) so nothing outside a step ever reads it.
//
// While a window is searched, the next one is already mapped (`next_data`: where the window
// after this one will most likely start, the huge page that holds its end) and a helper thread
// maps its pages in; it also unmaps the windows the search has left. If the search
// needs the next window to start earlier (a partial line longer than that page), or the list
// was cut, the window made ready is given up and one is mapped where needed, as without the
// helper.
struct ListSearch::Impl {
  Impl(int fd, std::string query, bool file_name_mode, int column, Reading reading);
  ~Impl();

  enum class Op { kAtEnd, kNextMatch, kSkipLine };
  // Runs one step, guarded when the list is mapped. One function per step, so that the guard
  // calls the step itself (a step is taken for every matched line).
  template <Op kOp>
  bool Step();
  template <Op kOp>
  bool Run();
  bool AtEnd();
  bool NextMatch();
  bool SkipLine();
  void ReadMatch(uint64_t from, const std::function<void(std::string_view)>& take);

  // Reads more of the file behind the unread bytes, moving them to the front. Sets `eof` at
  // the end of the file or at a Ctrl-Z. REQUIRES: the unread bytes fill at most half the
  // buffer, unless long lines are held (then the buffer doubles instead).
  void Fill();
  // Fill for a mapped list: maps the next window, from the page that holds buf[pos].
  void MapOn();
  void DropWindow();
  // Unmaps the window made ready to be searched next, if there is one.
  void DropNext();
  // Unmaps a window: through the helper when there is one, so the search does not wait for it.
  void Unmap(char* window, size_t length);
  // Maps the window after the one at data[0, end) and has the helper map its pages in, for a
  // list of `size` bytes; nothing when this is the last window or no helper can be started.
  void MapNext(uint64_t size);
  // The boundary every window starts on. A large window starts on a huge page's, so the page
  // cache's 2 MiB pieces of the file can be mapped whole (one entry each instead of 512).
  uint64_t WindowAlign() const { return map_window >= 8 * kHugePage ? kHugePage : page_size; }
  // The helper thread, started the first time; false when it cannot be.
  bool StartHelper();
  // After a step: true when it read the last page of the window and the file no longer holds
  // all of the window, so what it read there may not be the file's.
  bool WindowCutShort() {
    return mapped && data != nullptr && std::max(checked, pos) + page_size >= end &&
           FileShorterThanWindow();
  }
  bool FileShorterThanWindow();
  // Back to the line start at file offset `at`, nothing mapped.
  void RestartAt(uint64_t at, bool lf);
  // The line the last NextMatch found, at data + match_begin: copied out of a mapping, or when
  // it is too long for that, left to be read again.
  void HoldMatch();
  // Skips the LF of a CR LF line end when it is the next byte, reading when needed.
  void SettleLineStart();
  // Makes sure buf[pos, limit) holds no Ctrl-Z: the list ends at the first one there.
  void CheckThrough(size_t limit);
  // The list ends at buf[at] (a Ctrl-Z).
  void EndAt(size_t at);
  // Marks the line end at `line_break` as read.
  void ConsumeThrough(const char* line_break);
  // Finds the next line that can hold a match among [pos, end); false when the lines there
  // cannot. On true, [line_begin, line_end) is a whole line and `matched` tells whether it
  // matches; line_end is `end` (with eof) or a line break.
  bool NextCandidateLine(const char*& line_begin, const char*& line_end, bool& matched);
  // The line at `pos` goes on in the file. Reads on: either more of the file behind it (false),
  // or, for a long line, judges and consumes it (true when it matched).
  bool ReadOnInLine();
  bool JudgeLongLine();
  // The file offset of buf[at].
  uint64_t OffsetOf(size_t at) const { return end_offset - (end - at); }

  int fd;
  const std::string query;
  const bool file_name_mode;
  const int column;
  const size_t block_size;
  const uint64_t map_from;
  const size_t map_window;
  const std::function<void(uint64_t, size_t)> window_mapped;
  const std::function<void()> before_block;
  // No line can match: the query holds a line break, a Ctrl-Z, or (key words) a lower-case
  // letter the upper-cased line never has; or it is an empty file name searched off column 1.
  bool never_matches = false;
  std::optional<SubstringFinder> finder;  // absent for the empty query
  size_t window = 0;
  // A descriptor that cannot seek cannot read a line twice: its long lines are held whole.
  bool hold_long_lines = false;
  bool huge_buffer = false;  // a large list: the read buffer in a huge page

  ReadBuffer buf;
  char* data = nullptr;  // buf, or the mapped window
  bool mapped = false;
  size_t map_length = 0;
  bool mapped_before = false;  // a window was mapped once
  // The window made ready to be searched next: mapped from file offset next_from.
  char* next_data = nullptr;
  size_t next_length = 0;
  uint64_t next_from = 0;
  std::unique_ptr<WindowHelper> helper;  // made with the first window mapped
  bool no_helper = false;                // a helper could not be started
  size_t page_size = 4096;
  size_t capacity = 0;
  size_t pos = 0;
  size_t end = 0;
  size_t checked = 0;       // buf[pos, checked) holds no Ctrl-Z
  uint64_t end_offset = 0;  // the file offset of buf[end]
  bool eof = false;
  bool lf_pending = false;

  // The line the last NextMatch found: in the buffer at match_begin, or in the file only.
  bool has_match = false;
  bool match_in_buffer = false;
  size_t match_begin = 0;
  uint64_t match_offset = 0;
  uint64_t match_length = 0;
  const char* match_text = nullptr;  // the line's first byte, while it is held
  std::unique_ptr<char[]> held;      // a matched line copied out of a mapping
  char* copy_into = nullptr;         // where it is copied instead, when it fits copy_room
  size_t copy_room = 0;
  std::unique_ptr<char[]> reread;    // pieces of a long matched line read again
  size_t reread_size = 0;
  // The most a piece read again holds: the buffer, or for a mapped list a block.
  size_t PieceSize() const { return mapped ? block_size : capacity; }
};

ListSearch::Impl::Impl(int fd_in, std::string query_in, bool file_name_mode_in, int column_in,
                       Reading reading)
    : fd(fd_in),
      query(std::move(query_in)),
      file_name_mode(file_name_mode_in),
      column(column_in),
      block_size(reading.block_size < 1 ? 1 : reading.block_size),
      map_from(reading.map_from),
      map_window(reading.map_window),
      window_mapped(std::move(reading.window_mapped)),
      before_block(std::move(reading.before_block)) {
  for (char c : query) {
    if (c == '\r' || c == '\n' || c == kEndOfFile) never_matches = true;
    if (!file_name_mode && c >= 'a' && c <= 'z') never_matches = true;
  }
  if (query.empty()) {
    if (file_name_mode && column != 1) never_matches = true;
  } else if (!never_matches) {
    finder.emplace(query, !file_name_mode);
  }
  window = query.size() + (file_name_mode && column > 1 ? static_cast<size_t>(column) - 1 : 0);
  capacity = std::max(block_size, 2 * window);
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start < 0) {
    hold_long_lines = true;
  } else {
    end_offset = static_cast<uint64_t>(start);
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  huge_buffer = regular && st.st_size >= kHugeBufferListSize;
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) page_size = static_cast<size_t>(page);
  if (regular && start >= 0 && static_cast<uint64_t>(st.st_size) >= map_from &&
      map_window >= 4 * page_size && map_window % page_size == 0 && map_window >= 4 * window &&
      ClaimWindowFaults()) {
    mapped = true;
    capacity = map_window;
  }
}

ListSearch::Impl::~Impl() {
  if (mapped) {
    DropWindow();
    DropNext();
    helper.reset();
    ReleaseWindowFaults();
  }
  close(fd);
}

void ListSearch::Impl::Unmap(char* window, size_t length) {
  if (helper) {
    helper->Unmap(window, length);
  } else {
    munmap(window, length);
  }
}

void ListSearch::Impl::DropWindow() {
  if (mapped && data != nullptr) {
    SetFaultWindow(nullptr, 0);
    Unmap(data, map_length);
  }
  data = nullptr;
  map_length = 0;
}

void ListSearch::Impl::DropNext() {
  if (next_data != nullptr) Unmap(next_data, next_length);
  next_data = nullptr;
  next_length = 0;
}

bool ListSearch::Impl::StartHelper() {
  if (helper) return true;
  if (no_helper) return false;
  helper = std::make_unique<WindowHelper>();
  if (helper->Start()) return true;
  helper.reset();
  no_helper = true;
  return false;
}

void ListSearch::Impl::MapNext(uint64_t size) {
  const uint64_t from = OffsetOf(0);
  const uint64_t window_end = from + map_length;
  if (next_data != nullptr || window_end >= size || !StartHelper()) return;
  // The search leaves this window at the start of its partial last line, almost always in the
  // last huge page (or, for small windows, the last page).
  const uint64_t next = window_end - WindowAlign();
  const size_t length = static_cast<size_t>(std::min<uint64_t>(size - next, map_window));
  void* window = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(next));
  if (window == MAP_FAILED) return;
  madvise(window, length, MADV_SEQUENTIAL);
  next_data = static_cast<char*>(window);
  next_length = length;
  next_from = next;
  helper->Populate(next_data, next_length);
}

void ListSearch::Impl::MapOn() {
  struct stat st;
  if (fstat(fd, &st) != 0) throw DoorFault{kFaultDeviceIo};
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // Bytes the window holds are gone: what was read of them may not be the file's.
  if (size < end_offset && data != nullptr) throw ListCut{};
  if (size <= end_offset) {
    eof = true;
    return;
  }
  const uint64_t at = OffsetOf(pos);
  const uint64_t checked_at = OffsetOf(std::max(checked, pos));
  const uint64_t from = at - at % WindowAlign();
  const size_t length = static_cast<size_t>(std::min<uint64_t>(size - from, map_window));
  DropWindow();
  void* window;
  if (next_data != nullptr && next_from == from && next_length == length) {
    // The window made ready is the one needed (the file has not changed in size since).
    window = next_data;
    next_data = nullptr;
  } else {
    DropNext();
    window = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(from));
    const bool first = !mapped_before;
    mapped_before = true;
    if (window != MAP_FAILED && first && !MostlyInPageCache(window, length)) {
      // A list that must come from the disk is read: the kernel reads ahead of read() better
      // than of faults in a mapping (cold, mapping the list was up to a fifth slower).
      munmap(window, length);
      window = MAP_FAILED;
    }
    if (window == MAP_FAILED) {
      // Not a file that maps, or not one worth mapping: read it from here on.
      helper.reset();
      ReleaseWindowFaults();
      mapped = false;
      capacity = std::max(block_size, 2 * this->window);
      pos = end = checked = 0;
      end_offset = at;
      if (lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) throw DoorFault{kFaultDeviceIo};
      Fill();
      return;
    }
    // Read ahead and map around each fault generously.
    madvise(window, length, MADV_SEQUENTIAL);
    // The helper maps the window in ahead of the search from its start on, faster than the
    // search reads it.
    if (StartHelper()) helper->Populate(window, length);
  }
  data = static_cast<char*>(window);
  map_length = length;
  SetFaultWindow(data, length);
  pos = static_cast<size_t>(at - from);
  end = length;
  end_offset = from + length;
  checked = static_cast<size_t>(checked_at - from);
  MapNext(size);
  if (window_mapped) window_mapped(from, length);
}

bool ListSearch::Impl::FileShorterThanWindow() {
  struct stat st;
  if (fstat(fd, &st) != 0) throw DoorFault{kFaultDeviceIo};
  return static_cast<uint64_t>(st.st_size) < end_offset;
}

void ListSearch::Impl::RestartAt(uint64_t at, bool lf) {
  DropWindow();
  DropNext();
  pos = end = checked = 0;
  end_offset = at;
  eof = false;
  lf_pending = lf;
  has_match = false;
}

template <ListSearch::Impl::Op kOp>
bool ListSearch::Impl::Run() {
  switch (kOp) {
    case Op::kAtEnd: return AtEnd();
    case Op::kNextMatch: return NextMatch();
    case Op::kSkipLine: return SkipLine();
  }
  return false;
}

template <ListSearch::Impl::Op kOp>
bool ListSearch::Impl::Step() {
  if (!mapped) return Run<kOp>();
  const uint64_t start = OffsetOf(pos);
  const bool start_lf = lf_pending;
  for (int attempt = 0;; ++attempt) {
    struct Call {
      Impl* impl;
      bool result;
      static void Go(void* arg) {
        Call& call = *static_cast<Call*>(arg);
        call.result = call.impl->template Run<kOp>();
      }
    } call{this, false};
    try {
      if (RunCatchingWindowFaults(&Call::Go, &call) && !WindowCutShort()) return call.result;
    } catch (const ListCut&) {
    }
    if (attempt == kCutRetries) throw DoorFault{kFaultDeviceIo};
    RestartAt(start, start_lf);
  }
}

void ListSearch::Impl::HoldMatch() {
  match_text = data + match_begin;
  if (!mapped) return;
  if (match_length > block_size) {
    match_in_buffer = false;
    match_offset = OffsetOf(match_begin);
    return;
  }
  const size_t length = static_cast<size_t>(match_length);
  char* into = length <= copy_room ? copy_into : nullptr;
  if (into == nullptr) {
    if (!held) held.reset(new char[block_size]);
    into = held.get();
  }
  std::memcpy(into, match_text, length);
  match_text = into;
}

void ListSearch::Impl::Fill() {
  if (eof) return;
  if (before_block) before_block();
  if (mapped) return MapOn();
  const size_t unread = end - pos;
  checked = checked > pos ? checked - pos : 0;
  if (!buf) {
    buf = NewReadBuffer(capacity, huge_buffer);
  } else if (hold_long_lines ? unread > capacity / 2 : unread == capacity) {
    // A line held whole that fills more than half the buffer: double it so every read still
    // brings in at least half a buffer and a long line is not moved again and again. (A full
    // buffer is never left to a seekable list; growing is only the safe answer to it.)
    const size_t grown = capacity * 2;
    ReadBuffer bigger = NewReadBuffer(grown, false);
    std::memcpy(bigger.get(), buf.get() + pos, unread);
    buf = std::move(bigger);
    capacity = grown;
    pos = 0;
    end = unread;
  }
  if (pos > 0) {
    std::memmove(buf.get(), buf.get() + pos, unread);
    pos = 0;
    end = unread;
  }
  data = buf.get();
  ssize_t got;
  do {
    got = read(fd, buf.get() + end, capacity - end);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw DoorFault{kFaultDeviceIo};
  if (got == 0) {
    eof = true;
    return;
  }
  end += static_cast<size_t>(got);
  end_offset += static_cast<uint64_t>(got);
}

void ListSearch::Impl::CheckThrough(size_t limit) {
  limit = std::min(limit, end);
  if (checked < pos) checked = pos;
  if (checked >= limit) return;
  if (limit - checked == 1) {
    // The first byte of a line, at every step: not worth a call.
    if (data[checked] == kEndOfFile) return EndAt(checked);
    checked = limit;
    return;
  }
  const void* stop = std::memchr(data + checked, kEndOfFile, limit - checked);
  if (stop != nullptr) {
    EndAt(static_cast<size_t>(static_cast<const char*>(stop) - data));
  } else {
    checked = limit;
  }
}

void ListSearch::Impl::EndAt(size_t at) {
  end_offset -= end - at;
  end = at;
  checked = at;
  eof = true;
}

void ListSearch::Impl::SettleLineStart() {
  while (lf_pending) {
    if (pos < end) {
      if (data[pos] == '\n') ++pos;
      lf_pending = false;
    } else if (eof) {
      lf_pending = false;
    } else {
      Fill();
    }
  }
}

void ListSearch::Impl::ConsumeThrough(const char* line_break) {
  pos = static_cast<size_t>(line_break - data) + 1;
  if (*line_break == '\r') lf_pending = true;
}

bool ListSearch::Impl::AtEnd() {
  has_match = false;
  SettleLineStart();
  for (;;) {
    while (pos == end && !eof) {
      Fill();
      SettleLineStart();
    }
    if (pos == end) return true;
    CheckThrough(pos + 1);
    if (pos < end) return false;
  }
}

bool ListSearch::Impl::SkipLine() {
  if (AtEnd()) return false;
  for (;;) {
    CheckThrough(end);
    const char* stop = data + end;
    const char* line_break = FindLineBreak(data + pos, stop);
    if (line_break != stop) {
      ConsumeThrough(line_break);
      return true;
    }
    // Nothing of a skipped line is needed: drop what was read of it.
    pos = end;
    if (eof) return true;
    Fill();
  }
}

bool ListSearch::Impl::NextCandidateLine(const char*& line_begin, const char*& line_end,
                                         bool& matched) {
  const char* base = data;
  const char* from = base + pos;
  const char* hit;
  if (finder) {
    hit = finder->FindOrByte(from, base + end, kEndOfFile);
    if (hit == nullptr || *hit == kEndOfFile) {
      // No match before the end of what was read, or of the list.
      if (hit != nullptr) EndAt(static_cast<size_t>(hit - base));
      checked = end;
      return false;
    }
    checked = std::max(checked, static_cast<size_t>(hit - base));
  } else {
    // The empty query occurs at the start of every non-empty line.
    CheckThrough(end);
    hit = from;
    while (hit < base + end && (*hit == '\r' || *hit == '\n')) ++hit;
    if (hit == base + end) return false;
  }
  const char* previous_break = FindLastLineBreak(from, hit);
  line_begin = previous_break == nullptr ? from : previous_break + 1;
  // The rest of the line has not been looked at for a Ctrl-Z yet (the match itself holds
  // none): the scan for its end looks for one too.
  line_end = FindLineBreakOrByte(hit + query.size(), base + end, kEndOfFile);
  if (line_end != base + end && *line_end == kEndOfFile) {
    EndAt(static_cast<size_t>(line_end - base));
  } else {
    checked = std::max(checked, static_cast<size_t>(line_end - base));
  }
  if (file_name_mode) {
    matched = hit - line_begin == static_cast<std::ptrdiff_t>(column) - 1;
  } else {
    matched = true;
  }
  return true;
}

bool ListSearch::Impl::ReadOnInLine() {
  if (hold_long_lines || end - pos <= capacity / 2) {
    Fill();
    return false;
  }
  // [pos, end) holds no line break, so this only drops a pending LF's claim.
  SettleLineStart();
  return JudgeLongLine();
}

bool ListSearch::Impl::JudgeLongLine() {
  const uint64_t line_offset = OffsetOf(pos);
  bool decided = false;
  bool matched = false;
  if (!finder) {
    // The empty query (never_matches has taken the file name off column 1).
    decided = matched = true;
  } else if (file_name_mode) {
    // Every occurrence that starts at or before the column ends within the window, which the
    // buffer holds since the line fills more than half of it.
    CheckThrough(pos + window);
    const char* line = data + pos;
    matched = end - pos >= window && finder->Find(line, line + window) == line + (column - 1);
    decided = true;
  }
  for (;;) {
    CheckThrough(end);
    const char* stop = data + end;
    const char* line_break = FindLineBreak(data + pos, stop);
    if (!decided && finder->Find(data + pos, line_break) != nullptr) {
      decided = matched = true;
    }
    if (line_break != stop || eof) {
      match_length = OffsetOf(static_cast<size_t>(line_break - data)) - line_offset;
      if (line_break != stop) {
        ConsumeThrough(line_break);
      } else {
        pos = end;
      }
      if (matched) {
        has_match = true;
        match_in_buffer = false;
        match_offset = line_offset;
      }
      return matched;
    }
    // An undecided key word may begin in the last query - 1 bytes and end in the next piece.
    const size_t keep = decided ? 0 : std::min(end - pos, query.size() - 1);
    pos = end - keep;
    Fill();
  }
}

bool ListSearch::Impl::NextMatch() {
  has_match = false;
  if (never_matches) {
    // Read on to the end of the list (a Ctrl-Z included), as a search that finds nothing does.
    for (CheckThrough(end); !eof; CheckThrough(end)) {
      pos = end;
      Fill();
    }
    pos = end;
    lf_pending = false;
    return false;
  }
  while (!AtEnd()) {
    const char* line_begin;
    const char* line_end;
    bool matched;
    if (!NextCandidateLine(line_begin, line_end, matched)) {
      if (eof) {
        pos = end;
        return false;
      }
      // Keep only the partial last line, in which an occurrence may continue in the file.
      const char* last_break = FindLastLineBreak(data + pos, data + end);
      if (last_break != nullptr) ConsumeThrough(last_break);
      if (ReadOnInLine()) return true;
      continue;
    }
    if (line_end == data + end && !eof) {
      // The line goes on in the file: read on from its start and judge it whole.
      pos = static_cast<size_t>(line_begin - data);
      if (ReadOnInLine()) return true;
      continue;
    }
    if (line_end == data + end) {
      pos = end;
    } else {
      ConsumeThrough(line_end);
    }
    if (matched) {
      has_match = true;
      match_in_buffer = true;
      match_begin = static_cast<size_t>(line_begin - data);
      match_length = static_cast<uint64_t>(line_end - line_begin);
      HoldMatch();
      return true;
    }
  }
  return false;
}

void ListSearch::Impl::ReadMatch(uint64_t from, const std::function<void(std::string_view)>& take) {
  if (!has_match || from >= match_length) return;
  if (match_in_buffer) {
    take(std::string_view(match_text + from, match_length - from));
    return;
  }
  if (!reread) {
    reread_size = PieceSize();
    reread.reset(new char[reread_size]);
  }
  uint64_t offset = match_offset + from;
  uint64_t left = match_length - from;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, reread_size));
    ssize_t got;
    do {
      got = pread(fd, reread.get(), want, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw DoorFault{kFaultDeviceIo};
    if (got == 0) return;  // the file was cut short since the line was read
    take(std::string_view(reread.get(), static_cast<size_t>(got)));
    offset += static_cast<uint64_t>(got);
    left -= static_cast<uint64_t>(got);
  }
}

ListSearch::ListSearch(int fd, std::string query, bool file_name_mode, int column)
    : ListSearch(fd, std::move(query), file_name_mode, column, kDefaultBlockSize) {}

ListSearch::ListSearch(int fd, std::string query, bool file_name_mode, int column,
                       size_t block_size)
    : ListSearch(fd, std::move(query), file_name_mode, column, ReadingInBlocks(block_size)) {}

ListSearch::ListSearch(int fd, std::string query, bool file_name_mode, int column, Reading reading)
    : impl_(std::make_unique<Impl>(fd, std::move(query), file_name_mode, column,
                                   std::move(reading))) {}

ListSearch::~ListSearch() = default;

bool ListSearch::AtEnd() { return impl_->Step<Impl::Op::kAtEnd>(); }
bool ListSearch::NextMatch() { return impl_->Step<Impl::Op::kNextMatch>(); }

bool ListSearch::SkipLine() { return impl_->Step<Impl::Op::kSkipLine>(); }
bool ListSearch::MappedForTesting() const { return impl_->mapped; }
void ListSearch::CopyMatchesTo(char* into, size_t room) {
  impl_->copy_into = into;
  impl_->copy_room = into != nullptr ? room : 0;
}

uint64_t ListSearch::MatchLength() const { return impl_->has_match ? impl_->match_length : 0; }

void ListSearch::ReadMatch(uint64_t from, const std::function<void(std::string_view)>& take) {
  impl_->ReadMatch(from, take);
}

bool ListSearch::HeldMatch(uint64_t from, std::string_view& rest) const {
  const Impl& impl = *impl_;
  if (!impl.has_match || !impl.match_in_buffer || from >= impl.match_length) return false;
  rest = std::string_view(impl.match_text + from, impl.match_length - from);
  return true;
}

bool ListSearch::NextMatch(std::string& line) {
  if (!NextMatch()) return false;
  line.clear();
  ReadMatch(0, [&line](std::string_view piece) { line.append(piece); });
  return true;
}

size_t ListSearch::BufferSizeForTesting() const {
  const Impl& impl = *impl_;
  return (impl.buf ? impl.capacity : 0) + (impl.held ? impl.block_size : 0) + impl.reread_size;
}

}  // namespace tarnwick
