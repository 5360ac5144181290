#ifndef TARNWICK_TESTS_SEARCH_REFERENCE_LIST_H_
#define TARNWICK_TESTS_SEARCH_REFERENCE_LIST_H_

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "dosfs/ascii_case.h"

namespace tarnwick {

// The matching rule for one list line, written plainly. Key word (file_name_mode false): the
// line upper-cased (a-z only) contains `query`. File name: the first occurrence of `query` in
// the line as read starts at `column` (1-based). An empty query occurs at position 1 of every
// non-empty line. Empty lines never match.
inline bool LineMatches(std::string_view line, std::string_view query, bool file_name_mode,
                        int column) {
  if (line.empty()) return false;
  if (file_name_mode) {
    const size_t at = line.find(query);
    return at != std::string_view::npos && column >= 1 && at == static_cast<size_t>(column) - 1;
  }
  return AsciiUpperText(line).find(query) != std::string::npos;
}

// Reads a list one line at a time by the door's text rules and tests each line on its own:
// the plain loop the block search must agree with.
class ReferenceList {
 public:
  ReferenceList(std::string content, std::string query, bool file_name_mode, int column)
      : data_(std::move(content)),
        limit_(std::min(data_.find('\x1a'), data_.size())),
        query_(std::move(query)),
        file_name_mode_(file_name_mode),
        column_(column) {}

  bool AtEnd() const { return pos_ >= limit_; }

  bool SkipLine() {
    std::string line;
    return ReadLine(line);
  }

  bool NextMatch(std::string& line) {
    std::string candidate;
    while (ReadLine(candidate)) {
      if (LineMatches(candidate, query_, file_name_mode_, column_)) {
        line = candidate;
        return true;
      }
    }
    return false;
  }

 private:
  bool ReadLine(std::string& line) {
    if (AtEnd()) return false;
    size_t stop = pos_;
    while (stop < limit_ && data_[stop] != '\r' && data_[stop] != '\n') ++stop;
    line = data_.substr(pos_, stop - pos_);
    pos_ = stop;
    if (pos_ < limit_) {
      const bool cr = data_[pos_] == '\r';
      ++pos_;
      if (cr && pos_ < limit_ && data_[pos_] == '\n') ++pos_;
    }
    return true;
  }

  std::string data_;
  size_t limit_;
  size_t pos_ = 0;
  std::string query_;
  bool file_name_mode_;
  int column_;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_SEARCH_REFERENCE_LIST_H_
