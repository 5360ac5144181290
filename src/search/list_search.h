#ifndef TARNWICK_SEARCH_LIST_SEARCH_H_
#define TARNWICK_SEARCH_LIST_SEARCH_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tarnwick {

// The matching rule for one list line. Key word (file_name_mode false): the line upper-cased
// (a-z only) contains `query`. File name: the first occurrence of `query` in the line as read
// starts at `column` (1-based). An empty query occurs at position 1 of every non-empty line.
// Empty lines never match.
bool LineMatches(std::string_view line, std::string_view query, bool file_name_mode,
                 int column);

// Streams a list file in large blocks and finds the lines that match, without copying or
// upper-casing the lines that cannot. Lines follow the door's text rules (CR, CR LF or LF
// alone end a line; a 1Ah byte ends the file). Memory is bounded by the block plus the longest
// line. A read error raises DoorFault.
class ListSearch {
 public:
  // Takes ownership of `fd`. REQUIRES: query already upper case; column >= 1.
  ListSearch(int fd, std::string query, bool file_name_mode, int column);
  // As above, reading the file `block_size` bytes at a time (tests use tiny blocks to put
  // line ends and matches across block boundaries).
  ListSearch(int fd, std::string query, bool file_name_mode, int column, size_t block_size);
  static constexpr size_t kDefaultBlockSize = size_t{1} << 20;
  ~ListSearch();
  ListSearch(const ListSearch&) = delete;
  ListSearch& operator=(const ListSearch&) = delete;

  // True when no line is left to read.
  bool AtEnd();
  // Reads lines until one matches and returns it whole, as read. False when the list ends first.
  bool NextMatch(std::string& line);
  // Reads and drops one line. False at the end of the list.
  bool SkipLine();

  // The size of the read buffer now: the block size, or more while a longer line is read.
  size_t BufferSizeForTesting() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick

#endif  // TARNWICK_SEARCH_LIST_SEARCH_H_
