#ifndef TARNWICK_SEARCH_SUBSTRING_FINDER_H_
#define TARNWICK_SEARCH_SUBSTRING_FINDER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Finds a fixed byte string in large buffers. It filters 32 (or 16) positions at a time on the
// two rarest bytes of the needle and compares the whole needle only where both agree, so text
// without a near-match costs a few vector instructions per 32 bytes.
//
// With `fold_letters`, a letter of the needle also matches the same letter in the other case
// (only A-Z and a-z; every other byte matches itself alone).
class SubstringFinder {
 public:
  // The ways Find can run: the plain loop, and the SSE2 and AVX2 filters where the CPU has
  // them. A finder takes the fastest the CPU runs.
  enum class Path { kScalar, kSse2, kAvx2 };
  // Every path this machine can run, the plain loop first.
  static std::vector<Path> PathsOnThisMachine();
  // Makes the finders built from now on take `path` (which this machine must run), so tests
  // can check every path whatever CPU runs them; nullopt gives the choice back to the CPU.
  static void ForcePathForTesting(std::optional<Path> path);

  // REQUIRES: `needle` is not empty.
  SubstringFinder(std::string_view needle, bool fold_letters);

  // The first position in [begin, end) at which the whole needle lies inside the range and
  // matches, or nullptr.
  const char* Find(const char* begin, const char* end) const;
  // As Find, but the search also ends at the first byte `stop` in [begin, end): returns the
  // first match or the first `stop`, whichever comes first, or nullptr when there is neither.
  // The caller tells them apart by the byte at the result. REQUIRES: `stop` is not in the
  // needle (so no match can hold one), and no folded letter of the needle folds to it.
  const char* FindOrByte(const char* begin, const char* end, char stop) const;

  size_t size() const { return needle_.size(); }

 private:
  using FindFunction = const char* (*)(const SubstringFinder&, const char*, const char*);
  using FindOrByteFunction = const char* (*)(const SubstringFinder&, const char*, const char*,
                                             char);

  bool MatchesAt(const char* p) const;
  const char* VerifyCandidates(const char* at, unsigned mask, const char* end) const;
  static const char* FindScalar(const SubstringFinder& f, const char* begin, const char* end);
  // The stop byte found first, then the needle before it: two passes, for the paths that have
  // no filter of their own that looks for both.
  static const char* FindOrByteTwoPasses(const SubstringFinder& f, const char* begin,
                                         const char* end, char stop);
#if defined(__x86_64__)
  static const char* FindSse2(const SubstringFinder& f, const char* begin, const char* end);
  static const char* FindAvx2(const SubstringFinder& f, const char* begin, const char* end);
  static const char* FindOrByteAvx2(const SubstringFinder& f, const char* begin, const char* end,
                                    char stop);
#endif

  std::string needle_;     // letters in lower case when folding
  std::string fold_mask_;  // 20h at each folded letter, else 0; OR-ed into text and needle
  bool any_fold_ = false;
  // The two filter positions and their (folded) bytes; the same position twice when the
  // needle is one byte long.
  size_t first_offset_ = 0;
  size_t second_offset_ = 0;
  size_t last_filter_offset_ = 0;  // the larger of the two
  FindFunction find_ = nullptr;
  FindOrByteFunction find_or_byte_ = nullptr;
};

}  // namespace tarnwick

#endif  // TARNWICK_SEARCH_SUBSTRING_FINDER_H_
