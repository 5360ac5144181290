#ifndef TARNWICK_SEARCH_SEARCH_AHEAD_H_
#define TARNWICK_SEARCH_SEARCH_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "search/list_search.h"

namespace tarnwick {

// The list search of a listing, run ahead of it. On a large list a worker thread searches the
// list while the listing shows what was found: it queues the matched lines (a bounded queue,
// so memory stays small however far ahead it could go), and the listing takes them in turn.
// A smaller list is searched right where the listing asks, as a plain ListSearch.
//
// Either way the listing sees exactly what one ListSearch stepped by NextMatch gives: the
// same lines in the same order, and a read error (DoorFault, or any exception of the search)
// raised by the same NextMatch that would raise it. A line too long for the queue is not
// copied: the worker stops at it, and the listing reads it through the worker's search while
// the worker waits. The worker takes no asynchronous signal (host/quiet_thread.h), so signals
// stay with the thread that made the search. It waits blocked when the queue is full, and it
// is stopped and joined by Stop and the destructor: in the middle of a search, before the next
// block its search would read.
//
// All calls come from the thread that made the search.
class SearchAhead {
 public:
  // The smallest list searched ahead: the size from which ListSearch maps a list, below which
  // the whole search costs a few milliseconds.
  static constexpr uint64_t kAheadListSize = ListSearch::kMapListSize;
  // The queue: the worker fills one piece of kPieceSize while the listing reads another.
  static constexpr size_t kPieceSize = size_t{64} << 10;
  static constexpr size_t kPieces = 32;

  struct Options {
    // A descriptor of at least this many bytes (a regular file) is searched ahead; 0: any.
    uint64_t ahead_from = kAheadListSize;
    size_t piece_size = kPieceSize;
    size_t pieces = kPieces;
    ListSearch::Reading reading;
  };

  // Takes ownership of `fd`. REQUIRES: query already upper case; column >= 1.
  SearchAhead(int fd, std::string query, bool file_name_mode, int column);
  SearchAhead(int fd, std::string query, bool file_name_mode, int column, Options options);
  // Stops the worker, if any, wherever it is, and closes the list.
  ~SearchAhead();
  SearchAhead(const SearchAhead&) = delete;
  SearchAhead& operator=(const SearchAhead&) = delete;

  // True when the search runs on a worker thread.
  bool RunsAheadForTesting() const;

  // ListSearch's calls of the same names, with the same results.
  bool NextMatch();
  uint64_t MatchLength() const;
  bool HeldMatch(uint64_t from, std::string_view& rest) const;
  void ReadMatch(uint64_t from, const std::function<void(std::string_view)>& take);

  // The listing was stopped after the last match: the search ends as a listing's does when it
  // stops, `if (!AtEnd()) SkipLine();` on the ListSearch, so a read error in the line after
  // that match is raised and nothing past it is read. NextMatch is false after it.
  void Stop();

 private:
  struct Ahead;
  std::unique_ptr<ListSearch> here_;  // a list searched where the listing asks
  std::unique_ptr<Ahead> ahead_;      // the worker, its search and its queue
  bool stopped_ = false;
};

}  // namespace tarnwick

#endif  // TARNWICK_SEARCH_SEARCH_AHEAD_H_
