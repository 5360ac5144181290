// Checks the block search against the plain line loop on arbitrary lists and queries.
//
// Input: flags, column, block size, query length, the query, then the list. Flags bit 0 picks
// file-name mode; bit 1 keeps a key word as given instead of upper-casing it; the rest seeds
// the order of AtEnd, SkipLine and NextMatch calls and where a matched line is read from.
// Block sizes are mostly small, so that lines far longer than the buffer are common: their
// pieces, and the buffer that must not grow with them, are checked too.
//
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address -Isrc -Itests \
//       fuzz/list_search_fuzz.cc src/search/*.cc src/base/fault.cc -o list_search_fuzz
//   ./list_search_fuzz -max_total_time=60 fuzz/corpus/list_search

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dosfs/ascii_case.h"
#include "search/list_search.h"
#include "search/reference_list.h"

namespace {

[[noreturn]] void Mismatch(const char* what, int step) {
  std::fprintf(stderr, "list search disagrees with the line loop: %s at step %d\n", what, step);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[0];
  const bool file_name_mode = (flags & 1) != 0;
  const int column = 1 + data[1] % 24;
  const size_t block_size =
      data[2] == 0 ? tarnwick::ListSearch::kDefaultBlockSize : 1 + data[2] % 70;
  size_t query_size = data[3] % 12;
  data += 4;
  size -= 4;
  if (query_size > size) query_size = size;
  std::string query(reinterpret_cast<const char*>(data), query_size);
  if (!file_name_mode && (flags & 2) == 0) query = tarnwick::AsciiUpperText(query);
  const std::string list(reinterpret_cast<const char*>(data + query_size), size - query_size);

  const int fd = memfd_create("list", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (!list.empty() && write(fd, list.data(), list.size()) != static_cast<ssize_t>(list.size())) {
    std::abort();
  }
  if (lseek(fd, 0, SEEK_SET) != 0) std::abort();

  tarnwick::ListSearch search(fd, query, file_name_mode, column, block_size);
  // The buffer and the piece of a matched line read again: both sized by the block and the
  // bytes that decide a line, never by the line.
  const size_t window = query.size() + (file_name_mode ? column - 1 : 0);
  const size_t bound = 2 * std::max(block_size, 2 * window);
  tarnwick::ReferenceList reference(list, query, file_name_mode, column);
  uint32_t order = 0x9e3779b9u * (flags >> 2 | 1u);
  for (int step = 0;; ++step) {
    order ^= order << 13;
    order ^= order >> 17;
    order ^= order << 5;
    switch (order % 4) {
      case 0:
        if (search.AtEnd() != reference.AtEnd()) Mismatch("AtEnd", step);
        break;
      case 1:
        if (search.SkipLine() != reference.SkipLine()) Mismatch("SkipLine", step);
        break;
      case 2: {
        std::string got;
        std::string want;
        const bool found = search.NextMatch(got);
        if (found != reference.NextMatch(want)) Mismatch("NextMatch", step);
        if (found && got != want) Mismatch("the matched line", step);
        break;
      }
      default: {
        // The matched line in pieces, from a place in it (or past its end).
        std::string want;
        const bool found = search.NextMatch();
        if (found != reference.NextMatch(want)) Mismatch("NextMatch", step);
        if (!found) break;
        if (search.MatchLength() != want.size()) Mismatch("the match length", step);
        const size_t from = (order >> 8) % (want.size() + 2);
        std::string got;
        search.ReadMatch(from, [&](std::string_view piece) {
          if (piece.empty() || piece.size() > bound) Mismatch("a piece's size", step);
          got.append(piece);
        });
        if (got != (from < want.size() ? want.substr(from) : std::string())) {
          Mismatch("the matched line from a column", step);
        }
      }
    }
    if (search.BufferSizeForTesting() > bound) Mismatch("the buffer size", step);
    if (reference.AtEnd()) {
      std::string ignored;
      if (!search.AtEnd() || search.SkipLine() || search.NextMatch(ignored)) {
        Mismatch("the end", step);
      }
      break;
    }
  }
  return 0;
}
