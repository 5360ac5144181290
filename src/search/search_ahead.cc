#include "search/search_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "host/quiet_thread.h"

namespace tarnwick {
namespace {

// The worker's stack: more than a quiet thread's least, for the search's own frames (and the
// sanitizers' larger ones), still far from the usual 8 MiB an address-space limit would count.
constexpr size_t kWorkerStack = size_t{256} << 10;
// Each queued line is its length, then its bytes.
using LineLength = uint32_t;
constexpr size_t kHeader = sizeof(LineLength);
constexpr size_t kCacheLine = 64;

// While the listing waits for lines, the worker hands its piece over at a line once it holds
// this share of a piece, or this long after its last hand-over. A worker no faster than the
// listing then hands over batches, not each line with a wake-up of its own; a sparse search
// still shows each line as it is found.
constexpr size_t kHungryShare = 8;
constexpr int64_t kHungryNanoseconds = 500'000;

// Thrown from the worker's search, before a block, once it is told to stop.
struct Cancelled {};

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The queue is a fixed set of pieces. The worker fills one with the lines it finds and hands it
// over as an Item; the item's tail says what comes after its lines: more items, a match to be
// read in place (the worker waits for the listing to be done with it), the end of the list, or
// the exception the search raised. The listing reads one item at a time and gives its piece
// back. `m` guards the items, `free_pieces`, `stop`, `released`, `waiting_for_room` and `error`;
// the piece being filled is the worker's alone, the one being read the listing's.
//
// While the listing waits for an item (`hungry`), the worker hands over what it has sooner
// than a full piece (kHungryShare), and before each block its search reads, so that a line
// found just before a long stretch without one is not held back for all of it.
struct SearchAhead::Ahead {
  enum class Tail { kMore, kInPlace, kEnd, kError };
  // `used` is written once, as the piece is handed over: the worker counts the bytes it fills
  // in `fill_used` and the listing the ones it read in `read_at`, each on its own cache line.
  struct Piece {
    char* bytes = nullptr;
    size_t used = 0;
  };
  struct Item {
    Piece* piece = nullptr;  // none for a tail alone
    Tail tail = Tail::kMore;
  };
  // Where the worker was when it was told to stop.
  enum class Last {
    kDone,          // it handed over the end of the list or an error
    kLineUnqueued,  // it had found a match and waited for room for it
    kParked,        // it waited at a match handed over in place
    kCancelled,     // inside a NextMatch
  };
  // What follows the listing's last match, as far as the stopped worker knew.
  enum class Next { kMatch, kEnd, kError, kParkedAfterIt, kUnknown };

  Ahead(std::unique_ptr<ListSearch> search, int again, off_t start, std::string query,
        bool file_name_mode, int column, const Options& options);
  ~Ahead();
  bool Start();
  void Halt();
  // On the worker's search, before each block or window: gives up once stopped, and hands over
  // the lines the listing waits for.
  void BeforeBlock();

  // The worker.
  static void* Main(void* self);
  void Work();
  bool Queue(std::string_view line);
  // The search copies each matched line straight after its length's place in the piece being
  // filled, while it fits there; AimSearch tells it where that is now.
  void AimSearch();
  // Takes a piece that is free now, if any, to fill.
  void TakeFreePieceNow();
  // Where a line of `length` bytes goes in the piece being filled: after handing the piece
  // over when the line does not fit, in a free piece, waiting for one. Null once stopped.
  char* RoomFor(size_t length);
  // A line of `size` bytes, written after its length's place in the piece, is queued.
  void Queued(size_t size);
  void HandOver(Tail tail);
  void Push(const Item& item);
  void GiveBack(Piece* piece);
  Piece* FreePiece(std::unique_lock<std::mutex>& lock);

  // The listing.
  bool NextMatch();
  void TakeNextItem();
  void Stop();
  Next WhatFollows() const;
  void SearchAgainToTheStop();

  std::unique_ptr<ListSearch> search;
  std::atomic<bool> cancel{false};  // the worker's search gives up before its next block
  const size_t piece_size;
  std::unique_ptr<char[]> storage;
  std::vector<Piece> pieces;

  // Both threads write the lock and what it guards: apart from the fields above, which the
  // worker reads at every line (sharing a cache line with the lock made each line wait for it).
  alignas(kCacheLine) std::mutex m;
  std::condition_variable to_worker;
  std::condition_variable to_listing;
  // The items handed over and not yet taken, a ring: at most one per piece, a match in place
  // and the end or an error.
  std::vector<Item> items;
  size_t first_item = 0;
  size_t item_count = 0;
  // The pieces given back and not yet reused, a ring in the order they came back. The worker
  // takes the one given back longest ago: the least likely to be still in the cache of the
  // processor that read it, from where the worker's writes would first have to take it (its
  // processor time was a tenth less than when it took the one just given back).
  std::vector<Piece*> free_pieces;
  size_t first_free = 0;
  size_t free_count = 0;
  bool stop = false;
  bool released = false;
  bool waiting_for_room = false;  // the worker waits for a free piece
  std::exception_ptr error;
  // The worker reads it at every line; on a cache line of its own, apart from what the listing
  // changes at every line (sharing one costs a transfer between processors per line).
  alignas(kCacheLine) std::atomic<bool> hungry{false};  // the listing waits for an item

  alignas(kCacheLine) pthread_t thread{};
  bool running = false;
  Piece* filling = nullptr;  // the worker's
  size_t fill_used = 0;
  int64_t handed_over_at = 0;  // the worker's: when it last handed over (steady nanoseconds)
  Last last = Last::kDone;     // the worker's, read once it is joined

  // The listing's: the item being read, where in its piece, and the match it is on.
  alignas(kCacheLine) Item reading;
  bool have_item = false;
  size_t read_at = 0;
  size_t read_end = 0;  // the used bytes of the piece being read
  bool tail_taken = false;
  bool in_place = false;
  bool ended = false;
  std::string_view line;
  uint64_t handed = 0;  // matches handed to the listing

  // To search the list again from the start (see Stop).
  alignas(kCacheLine) int again;
  const off_t start;
  const std::string query;
  const bool file_name_mode;
  const int column;
  const ListSearch::Reading reading_options;
};

SearchAhead::Ahead::Ahead(std::unique_ptr<ListSearch> search_in, int again_in, off_t start_in,
                          std::string query_in, bool file_name_mode_in, int column_in,
                          const Options& options)
    : search(std::move(search_in)),
      piece_size(std::max(options.piece_size, kHeader + 1)),
      again(again_in),
      start(start_in),
      query(std::move(query_in)),
      file_name_mode(file_name_mode_in),
      column(column_in),
      reading_options(options.reading) {
  const size_t count = std::max<size_t>(options.pieces, 2);
  storage.reset(new char[count * piece_size]);
  pieces.resize(count);
  items.resize(count + 2);
  free_pieces.resize(count);
  for (size_t i = 0; i < count; ++i) {
    pieces[i].bytes = storage.get() + i * piece_size;
    GiveBack(&pieces[i]);
  }
}

SearchAhead::Ahead::~Ahead() {
  Halt();
  search.reset();
  if (again >= 0) close(again);
}

bool SearchAhead::Ahead::Start() {
  running = StartQuietThread(thread, &Ahead::Main, this, kWorkerStack);
  return running;
}

void SearchAhead::Ahead::Halt() {
  if (!running) return;
  {
    std::lock_guard<std::mutex> lock(m);
    stop = true;
  }
  cancel.store(true, std::memory_order_relaxed);
  to_worker.notify_all();
  pthread_join(thread, nullptr);
  running = false;
  // The search may be stepped here now, and must not give up.
  cancel.store(false, std::memory_order_relaxed);
  hungry.store(false, std::memory_order_relaxed);
}

void SearchAhead::Ahead::BeforeBlock() {
  if (cancel.load(std::memory_order_relaxed)) throw Cancelled{};
  if (fill_used > 0 && hungry.load(std::memory_order_relaxed)) {
    HandOver(Tail::kMore);
  }
}

void* SearchAhead::Ahead::Main(void* self) {
  static_cast<Ahead*>(self)->Work();
  return nullptr;
}

void SearchAhead::Ahead::Work() {
  for (;;) {
    bool found;
    try {
      if (filling == nullptr) TakeFreePieceNow();
      found = search->NextMatch();
    } catch (const Cancelled&) {
      last = Last::kCancelled;
      return;
    } catch (...) {
      {
        std::lock_guard<std::mutex> lock(m);
        error = std::current_exception();
      }
      return HandOver(Tail::kError);
    }
    if (!found) return HandOver(Tail::kEnd);
    std::string_view held;
    const uint64_t length = search->MatchLength();
    const bool is_held = length == 0 || search->HeldMatch(0, held);
    if (is_held && filling != nullptr && held.data() == filling->bytes + fill_used + kHeader) {
      // The search copied the line straight into the piece.
      Queued(held.size());
      continue;
    }
    if (is_held && kHeader + held.size() <= piece_size) {
      if (!Queue(held)) {
        last = Last::kLineUnqueued;
        return;
      }
      continue;
    }
    // Too long to queue: the listing reads it through the search, which waits meanwhile.
    HandOver(Tail::kInPlace);
    std::unique_lock<std::mutex> lock(m);
    to_worker.wait(lock, [this] { return stop || released; });
    released = false;
    if (stop) {
      last = Last::kParked;
      return;
    }
  }
}

bool SearchAhead::Ahead::Queue(std::string_view text) {
  char* at = RoomFor(text.size());
  if (at == nullptr) return false;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  Queued(text.size());
  return true;
}

void SearchAhead::Ahead::TakeFreePieceNow() {
  {
    std::unique_lock<std::mutex> lock(m);
    if (free_count == 0 || stop) return;
    filling = FreePiece(lock);
  }
  AimSearch();
}

void SearchAhead::Ahead::AimSearch() {
  if (filling == nullptr || fill_used + kHeader >= piece_size) {
    search->CopyMatchesTo(nullptr, 0);
  } else {
    search->CopyMatchesTo(filling->bytes + fill_used + kHeader, piece_size - fill_used - kHeader);
  }
}

char* SearchAhead::Ahead::RoomFor(size_t length) {
  if (filling != nullptr && fill_used + kHeader + length > piece_size) {
    HandOver(Tail::kMore);
  }
  if (filling == nullptr) {
    std::unique_lock<std::mutex> lock(m);
    filling = FreePiece(lock);
    if (filling == nullptr) return nullptr;
  }
  return filling->bytes + fill_used + kHeader;
}

void SearchAhead::Ahead::Queued(size_t size) {
  const LineLength length = static_cast<LineLength>(size);
  std::memcpy(filling->bytes + fill_used, &length, kHeader);
  fill_used += kHeader + size;
  if (hungry.load(std::memory_order_relaxed) &&
      (fill_used * kHungryShare >= piece_size ||
       SteadyNanoseconds() - handed_over_at >= kHungryNanoseconds)) {
    HandOver(Tail::kMore);
  } else {
    AimSearch();
  }
}

void SearchAhead::Ahead::HandOver(Tail tail) {
  if (filling != nullptr) filling->used = fill_used;
  fill_used = 0;
  // The piece is the listing's now: the search copies its next line into one of its own.
  search->CopyMatchesTo(nullptr, 0);
  {
    std::lock_guard<std::mutex> lock(m);
    Push(Item{filling, tail});
    hungry.store(false, std::memory_order_relaxed);
  }
  filling = nullptr;
  to_listing.notify_one();
  handed_over_at = SteadyNanoseconds();
}

void SearchAhead::Ahead::Push(const Item& item) {
  items[(first_item + item_count) % items.size()] = item;
  ++item_count;
}

void SearchAhead::Ahead::GiveBack(Piece* piece) {
  free_pieces[(first_free + free_count) % free_pieces.size()] = piece;
  ++free_count;
}

SearchAhead::Ahead::Piece* SearchAhead::Ahead::FreePiece(std::unique_lock<std::mutex>& lock) {
  if (free_count == 0 && !stop) {
    waiting_for_room = true;
    to_worker.wait(lock, [this] { return stop || free_count > 0; });
    waiting_for_room = false;
  }
  if (stop) return nullptr;
  Piece* piece = free_pieces[first_free];
  first_free = (first_free + 1) % free_pieces.size();
  --free_count;
  return piece;
}

bool SearchAhead::Ahead::NextMatch() {
  if (in_place) {
    // Done with the line read in place: the worker searches on.
    in_place = false;
    {
      std::lock_guard<std::mutex> lock(m);
      released = true;
    }
    to_worker.notify_one();
  }
  for (;;) {
    if (ended) return false;
    if (!have_item) TakeNextItem();
    if (read_at < read_end) {
      LineLength length;
      std::memcpy(&length, reading.piece->bytes + read_at, kHeader);
      line = std::string_view(reading.piece->bytes + read_at + kHeader, length);
      read_at += kHeader + length;
      ++handed;
      return true;
    }
    if (tail_taken) {
      have_item = false;
      continue;
    }
    switch (reading.tail) {
      case Tail::kMore: have_item = false; continue;
      case Tail::kInPlace:
        tail_taken = true;
        in_place = true;
        ++handed;
        return true;
      case Tail::kEnd: ended = true; return false;
      case Tail::kError: {
        std::exception_ptr raised;
        {
          std::lock_guard<std::mutex> lock(m);
          raised = error;
        }
        std::rethrow_exception(raised);
      }
    }
  }
}

void SearchAhead::Ahead::TakeNextItem() {
  {
    std::unique_lock<std::mutex> lock(m);
    if (reading.piece != nullptr) {
      GiveBack(reading.piece);
      reading.piece = nullptr;
      // A worker that waits for room is woken once half the queue is free (or all of it has
      // been read), not for every piece: it then fills pieces for a while without a wake-up.
      if (waiting_for_room && (2 * free_count >= pieces.size() || item_count == 0)) {
        to_worker.notify_one();
      }
    }
    if (item_count == 0) {
      hungry.store(true, std::memory_order_relaxed);
      to_listing.wait(lock, [this] { return item_count > 0; });
    }
    reading = items[first_item];
    first_item = (first_item + 1) % items.size();
    --item_count;
  }
  have_item = true;
  read_at = 0;
  read_end = reading.piece != nullptr ? reading.piece->used : 0;
  tail_taken = false;
}

// A listing that stops drops the line after its last match. Whether reading that line would
// raise a read error is known once the stopped worker is joined: a match or the list's end
// after it means the worker read that line without one. Otherwise (the worker failed further
// on, or was stopped in the middle of a search) the list is searched again up to the same
// match, as the listing's search went, and the line after it read there.
void SearchAhead::Ahead::Stop() {
  Halt();
  switch (WhatFollows()) {
    case Next::kMatch:
    case Next::kEnd: break;
    case Next::kParkedAfterIt:
      // The worker's search is right after the listing's last match, as the listing's would be.
      if (!search->AtEnd()) search->SkipLine();
      break;
    case Next::kError:
    case Next::kUnknown: SearchAgainToTheStop(); break;
  }
  ended = true;
}

SearchAhead::Ahead::Next SearchAhead::Ahead::WhatFollows() const {
  auto judge = [](const Item& item, size_t from, bool tail_taken_already, Next& next) {
    if (item.piece != nullptr && from < item.piece->used) {
      next = Next::kMatch;
      return true;
    }
    if (tail_taken_already) return false;
    switch (item.tail) {
      case Tail::kMore: return false;
      case Tail::kInPlace: next = Next::kMatch; return true;
      case Tail::kEnd: next = Next::kEnd; return true;
      case Tail::kError: next = Next::kError; return true;
    }
    return false;
  };
  Next next = Next::kUnknown;
  if (ended) return Next::kEnd;
  if (have_item && judge(reading, read_at, tail_taken, next)) return next;
  for (size_t i = 0; i < item_count; ++i) {
    if (judge(items[(first_item + i) % items.size()], 0, false, next)) return next;
  }
  if (fill_used > 0) return Next::kMatch;
  switch (last) {
    case Last::kLineUnqueued: return Next::kMatch;
    case Last::kParked: return in_place ? Next::kParkedAfterIt : Next::kMatch;
    case Last::kCancelled:
    case Last::kDone: break;
  }
  return Next::kUnknown;
}

void SearchAhead::Ahead::SearchAgainToTheStop() {
  search.reset();
  if (again < 0 || lseek(again, start, SEEK_SET) != start) return;
  ListSearch replay(again, query, file_name_mode, column, reading_options);
  again = -1;
  for (uint64_t i = 0; i < handed; ++i) {
    if (!replay.NextMatch()) return;
  }
  if (!replay.AtEnd()) replay.SkipLine();
}

SearchAhead::SearchAhead(int fd, std::string query, bool file_name_mode, int column)
    : SearchAhead(fd, std::move(query), file_name_mode, column, Options{}) {}

SearchAhead::SearchAhead(int fd, std::string query, bool file_name_mode, int column,
                         Options options) {
  struct stat st;
  bool ahead = fstat(fd, &st) == 0 &&
               (options.ahead_from == 0 ||
                (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= options.ahead_from));
  // Searching again after a stop needs a second descriptor and a list that can be read twice.
  const off_t start = ahead ? lseek(fd, 0, SEEK_CUR) : -1;
  const int again = start >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  ahead = again >= 0;
  ListSearch::Reading reading = options.reading;
  if (ahead) {
    std::function<void()> then = reading.before_block;
    reading.before_block = [then, this] {
      if (then) then();
      if (ahead_) ahead_->BeforeBlock();
    };
  }
  auto search = std::make_unique<ListSearch>(fd, query, file_name_mode, column, std::move(reading));
  if (!ahead) {
    here_ = std::move(search);
    return;
  }
  ahead_ = std::make_unique<Ahead>(std::move(search), again, start, std::move(query),
                                   file_name_mode, column, options);
  if (!ahead_->Start()) {
    // No thread to be had: the listing searches as it goes.
    here_ = std::move(ahead_->search);
    ahead_.reset();
  }
}

SearchAhead::~SearchAhead() = default;

bool SearchAhead::RunsAheadForTesting() const { return ahead_ != nullptr; }

bool SearchAhead::NextMatch() {
  if (stopped_) return false;
  return ahead_ ? ahead_->NextMatch() : here_->NextMatch();
}

uint64_t SearchAhead::MatchLength() const {
  if (!ahead_) return here_->MatchLength();
  if (ahead_->in_place) return ahead_->search->MatchLength();
  return ahead_->handed > 0 && !ahead_->ended ? ahead_->line.size() : 0;
}

bool SearchAhead::HeldMatch(uint64_t from, std::string_view& rest) const {
  if (!ahead_) return here_->HeldMatch(from, rest);
  if (ahead_->in_place) return ahead_->search->HeldMatch(from, rest);
  if (ahead_->handed == 0 || ahead_->ended || from >= ahead_->line.size()) return false;
  rest = ahead_->line.substr(static_cast<size_t>(from));
  return true;
}

void SearchAhead::ReadMatch(uint64_t from, const std::function<void(std::string_view)>& take) {
  if (!ahead_) return here_->ReadMatch(from, take);
  if (ahead_->in_place) return ahead_->search->ReadMatch(from, take);
  std::string_view rest;
  if (HeldMatch(from, rest)) take(rest);
}

void SearchAhead::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (ahead_) return ahead_->Stop();
  if (!here_->AtEnd()) here_->SkipLine();
}

}  // namespace tarnwick
