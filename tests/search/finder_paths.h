/*
 * Names the substring finder's code paths for test messages, and pins the finder to one of them
 * for as long as a scope object lives.
 */
#ifndef TARNWICK_TESTS_SEARCH_FINDER_PATHS_H_
#define TARNWICK_TESTS_SEARCH_FINDER_PATHS_H_

#include <optional>
#include <string>

#include "search/substring_finder.h"

namespace tarnwick {

inline std::string PathName(SubstringFinder::Path path) {
  switch (path) {
    case SubstringFinder::Path::kScalar: return "scalar";
    case SubstringFinder::Path::kSse2: return "SSE2";
    case SubstringFinder::Path::kAvx2: return "AVX2";
  }
  return "?";
}

// Makes the finders built while it lives take one path.
class ForcedFinderPath {
 public:
  explicit ForcedFinderPath(SubstringFinder::Path path) {
    SubstringFinder::ForcePathForTesting(path);
  }
  // This clears the setting rather than restoring an earlier one, so two of these objects must not
  // be nested.
  ~ForcedFinderPath() { SubstringFinder::ForcePathForTesting(std::nullopt); }
  ForcedFinderPath(const ForcedFinderPath&) = delete;
  ForcedFinderPath& operator=(const ForcedFinderPath&) = delete;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_SEARCH_FINDER_PATHS_H_
