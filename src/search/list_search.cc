#include "search/list_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "base/fault.h"
#include "search/line_breaks.h"
#include "search/substring_finder.h"

namespace tarnwick {
namespace {

constexpr char kEndOfFile = 0x1A;

char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool LineMatches(std::string_view line, std::string_view query, bool file_name_mode,
                 int column) {
  if (line.empty()) return false;
  if (file_name_mode) {
    const size_t at = line.find(query);
    return at != std::string_view::npos && column >= 1 &&
           at == static_cast<size_t>(column) - 1;
  }
  std::string upper(line);
  for (char& c : upper) c = UpperCase(c);
  return upper.find(query) != std::string::npos;
}

// The unread part of the list is buf[pos, end): whole lines, then at most one partial line
// that continues in the file. `pos` is always the start of a line, except that an LF there
// still belongs to the CR that ended the previous line while `lf_pending` is set.
//
// A match is looked for across all of [pos, end) at once. Since the query holds no line
// break, the first occurrence found also is the first occurrence in its line, and lines before
// it have none; only that one line is then delimited and judged.
struct ListSearch::Impl {
  Impl(int fd, std::string query, bool file_name_mode, int column, size_t block_size);
  ~Impl() { close(fd); }

  bool AtEnd();
  bool NextMatch(std::string& line);
  bool SkipLine();

  // Reads more of the file behind the unread bytes, moving them to the front and growing the
  // buffer when they fill half of it. Sets `eof` at the end of the file or at a Ctrl-Z.
  // REQUIRES: the unread bytes hold no line break (they are the start of one line), so the
  // buffer grows for long lines alone.
  void Fill();
  // Skips the LF of a CR LF line end when it is the next byte, reading when needed.
  void SettleLineStart();
  // Marks the line end at `line_break` as read.
  void ConsumeThrough(const char* line_break);
  // Finds the next line that can hold a match among [pos, end); false when the lines there
  // cannot. On true, [line_begin, line_end) is a whole line and `matched` tells whether it
  // matches; line_end is `end` (with eof) or a line break.
  bool NextCandidateLine(const char*& line_begin, const char*& line_end, bool& matched);

  int fd;
  const std::string query;
  const bool file_name_mode;
  const int column;
  const size_t block_size;
  // No line can match: the query holds a line break, a Ctrl-Z, or (key words) a lower-case
  // letter the upper-cased line never has; or it is an empty file name searched off column 1.
  bool never_matches = false;
  std::optional<SubstringFinder> finder;  // absent for the empty query

  std::unique_ptr<char[]> buf;
  size_t capacity = 0;
  size_t pos = 0;
  size_t end = 0;
  bool eof = false;
  bool lf_pending = false;
};

ListSearch::Impl::Impl(int fd_in, std::string query_in, bool file_name_mode_in, int column_in,
                       size_t block_size_in)
    : fd(fd_in),
      query(std::move(query_in)),
      file_name_mode(file_name_mode_in),
      column(column_in),
      block_size(block_size_in < 1 ? 1 : block_size_in) {
  for (char c : query) {
    if (c == '\r' || c == '\n' || c == kEndOfFile) never_matches = true;
    if (!file_name_mode && c >= 'a' && c <= 'z') never_matches = true;
  }
  if (query.empty()) {
    if (file_name_mode && column != 1) never_matches = true;
  } else if (!never_matches) {
    finder.emplace(query, !file_name_mode);
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void ListSearch::Impl::Fill() {
  if (eof) return;
  const size_t unread = end - pos;
  if (capacity == 0) {
    capacity = block_size;
    buf.reset(new char[capacity]);
  } else if (unread > capacity / 2) {
    // A line longer than half the buffer: double it so every read still brings in at least
    // half a buffer and a long line is not moved again and again.
    const size_t grown = capacity * 2;
    std::unique_ptr<char[]> bigger(new char[grown]);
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
  ssize_t got;
  do {
    got = read(fd, buf.get() + end, capacity - end);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw DoorFault{kFaultDeviceIo};
  if (got == 0) {
    eof = true;
    return;
  }
  const char* fresh = buf.get() + end;
  const void* stop = std::memchr(fresh, kEndOfFile, static_cast<size_t>(got));
  if (stop != nullptr) {
    end += static_cast<size_t>(static_cast<const char*>(stop) - fresh);
    eof = true;
  } else {
    end += static_cast<size_t>(got);
  }
}

void ListSearch::Impl::SettleLineStart() {
  while (lf_pending) {
    if (pos < end) {
      if (buf[pos] == '\n') ++pos;
      lf_pending = false;
    } else if (eof) {
      lf_pending = false;
    } else {
      Fill();
    }
  }
}

void ListSearch::Impl::ConsumeThrough(const char* line_break) {
  pos = static_cast<size_t>(line_break - buf.get()) + 1;
  if (*line_break == '\r') lf_pending = true;
}

bool ListSearch::Impl::AtEnd() {
  SettleLineStart();
  while (pos == end && !eof) {
    Fill();
    SettleLineStart();
  }
  return pos == end;
}

bool ListSearch::Impl::SkipLine() {
  if (AtEnd()) return false;
  size_t scanned = pos;
  for (;;) {
    const char* stop = buf.get() + end;
    const char* line_break = FindLineBreak(buf.get() + scanned, stop);
    if (line_break != stop) {
      ConsumeThrough(line_break);
      return true;
    }
    if (eof) {
      pos = end;
      return true;
    }
    scanned = end - pos;  // Fill moves the unread bytes to the front
    Fill();
  }
}

bool ListSearch::Impl::NextCandidateLine(const char*& line_begin, const char*& line_end,
                                         bool& matched) {
  const char* base = buf.get();
  const char* from = base + pos;
  const char* stop = base + end;
  const char* hit;
  if (finder) {
    hit = finder->Find(from, stop);
    if (hit == nullptr) return false;
  } else {
    // The empty query occurs at the start of every non-empty line.
    hit = from;
    while (hit < stop && (*hit == '\r' || *hit == '\n')) ++hit;
    if (hit == stop) return false;
  }
  const char* previous_break = FindLastLineBreak(from, hit);
  line_begin = previous_break == nullptr ? from : previous_break + 1;
  line_end = FindLineBreak(hit + query.size(), stop);
  if (file_name_mode) {
    matched = hit - line_begin == static_cast<std::ptrdiff_t>(column) - 1;
  } else {
    matched = true;
  }
  return true;
}

bool ListSearch::Impl::NextMatch(std::string& line) {
  if (never_matches) {
    while (!eof) {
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
      const char* last_break = FindLastLineBreak(buf.get() + pos, buf.get() + end);
      if (last_break != nullptr) ConsumeThrough(last_break);
      Fill();
      continue;
    }
    if (line_end == buf.get() + end && !eof) {
      // The line goes on in the file: read on from its start and judge it whole.
      pos = static_cast<size_t>(line_begin - buf.get());
      Fill();
      continue;
    }
    if (line_end == buf.get() + end) {
      pos = end;
    } else {
      ConsumeThrough(line_end);
    }
    if (matched) {
      line.assign(line_begin, line_end);
      return true;
    }
  }
  return false;
}

ListSearch::ListSearch(int fd, std::string query, bool file_name_mode, int column)
    : ListSearch(fd, std::move(query), file_name_mode, column, kDefaultBlockSize) {}

ListSearch::ListSearch(int fd, std::string query, bool file_name_mode, int column,
                       size_t block_size)
    : impl_(std::make_unique<Impl>(fd, std::move(query), file_name_mode, column, block_size)) {}

ListSearch::~ListSearch() = default;

bool ListSearch::AtEnd() { return impl_->AtEnd(); }
bool ListSearch::NextMatch(std::string& line) { return impl_->NextMatch(line); }
bool ListSearch::SkipLine() { return impl_->SkipLine(); }
size_t ListSearch::BufferSizeForTesting() const { return impl_->capacity; }

}  // namespace tarnwick
