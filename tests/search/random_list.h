#ifndef TARNWICK_TESTS_SEARCH_RANDOM_LIST_H_
#define TARNWICK_TESTS_SEARCH_RANDOM_LIST_H_

#include <functional>
#include <string>

namespace tarnwick {

// A random list over a small alphabet of letters, blanks, line breaks and a NUL: up to
// `max_lines` lines, most of them short (under 60 bytes), one in `long_one_in` from
// `long_from` to `long_from + long_span` bytes; CR LF or LF alone at the end of each, and now
// and then a Ctrl-Z three quarters of the way in. `pick(n)` gives 0 to n - 1.
inline std::string RandomList(const std::function<int(int)>& pick, int max_lines, int long_one_in,
                              int long_from, int long_span) {
  static const char kAlphabet[] = "PKZpkz.A \r\n\r\n\0@";
  std::string content;
  const int lines = pick(max_lines);
  for (int i = 0; i < lines; ++i) {
    const int length = pick(long_one_in) == 0 ? long_from + pick(long_span) : pick(60);
    for (int j = 0; j < length; ++j) content += kAlphabet[pick(sizeof kAlphabet - 1)];
    content += pick(2) == 0 ? "\r\n" : "\n";
  }
  if (pick(8) == 0) content.insert(content.size() * 3 / 4, 1, '\x1a');
  return content;
}

// A query of up to three bytes the random lists hold (upper case).
inline std::string RandomQuery(const std::function<int(int)>& pick) {
  std::string query;
  for (int n = pick(4); n > 0; --n) query += "PKZ.A @"[pick(7)];
  return query;
}

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_SEARCH_RANDOM_LIST_H_
