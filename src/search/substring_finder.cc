#include "search/substring_finder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dosfs/ascii_case.h"

namespace tarnwick {
namespace {

// The two cases of an ASCII letter differ in this bit alone: 'A' is 41h and 'a' is 61h, and OR-ing
// it in turns both into 61h.
constexpr unsigned char kFoldBit = 0x20;

// Set only by tests.
std::optional<SubstringFinder::Path> g_forced_path;

// How common a byte is in file lists, in hundredths of a percent, taken from a sample of real
// lists. Only the order matters: the filter bytes are the two rarest of the needle.
int ByteFrequency(unsigned char c) {
  static const struct {
    char c;
    int frequency;
  } kCommon[] = {
      {' ', 2902}, {'-', 594}, {'e', 324}, {'0', 272}, {'i', 228}, {'o', 227},  {'a', 219},
      {'t', 214},  {'1', 214}, {'r', 209}, {'2', 200}, {'s', 193}, {'\r', 192}, {'\n', 192},
      {'.', 186},  {'n', 165}, {'8', 163}, {'l', 146}, {'4', 143}, {'9', 141},  {'3', 137},
      {'C', 118},  {'S', 115}, {'R', 107}, {'6', 106}, {'A', 104}, {'M', 103},  {'c', 102},
      {'d', 100},  {'5', 89},  {'m', 84},  {'L', 83},  {'7', 82},  {'B', 82},   {'p', 81},
      {'T', 79},   {'P', 77},  {'u', 76},  {'E', 72},  {'O', 71},  {'I', 69},   {'D', 69},
      {'f', 68},   {'h', 64},  {'N', 54},  {'y', 51},  {'b', 47},  {'g', 46},   {'Z', 41},
      {'/', 39},   {'v', 39},  {'F', 31},  {'G', 30},  {'U', 30},  {'w', 27},   {'K', 26},
      {'X', 24},   {',', 24},  {'H', 23},  {'k', 23},  {'|', 21},  {'W', 17},   {'V', 17},
      {'Q', 15},   {'x', 12},  {'Y', 12},  {'\t', 11}, {'\\', 11}, {'z', 10},   {'J', 8},
      {':', 7},    {'\'', 5},  {')', 5},   {'(', 5},   {'"', 4},   {'[', 3},    {']', 3},
      {'q', 3},    {'=', 2},   {'&', 2},   {'#', 2},   {'j', 1},   {'!', 1},    {'+', 1},
  };
  for (const auto& entry : kCommon) {
    if (static_cast<unsigned char>(entry.c) == c) return entry.frequency;
  }
  // A byte missing from the table, such as '_', ranks as rarer than every listed one and is
  // therefore preferred as a filter.
  return 0;
}

// A folded letter is hit by both of its cases, so their frequencies add up. Folded 'e' costs 324 +
// 72 = 396 and loses to '0' at 272, although 'E' alone would win with 72.
int FilterCost(unsigned char c, bool fold) {
  if (fold && IsAsciiLetter(c)) {
    return ByteFrequency(c | kFoldBit) + ByteFrequency(c & ~kFoldBit);
  }
  return ByteFrequency(c);
}

}  // namespace

SubstringFinder::SubstringFinder(std::string_view needle, bool fold_letters)
    : needle_(needle), fold_mask_(needle.size(), '\0') {
  for (size_t i = 0; i < needle_.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(needle_[i]);
    if (fold_letters && IsAsciiLetter(c)) {
      needle_[i] = static_cast<char>(c | kFoldBit);
      fold_mask_[i] = static_cast<char>(kFoldBit);
      any_fold_ = true;
    }
  }

  // The rarest byte first; the second filter byte should differ from it, since a repeated
  // byte filters little beyond what the first already did.
  auto cost = [&](size_t i) {
    return FilterCost(static_cast<unsigned char>(needle_[i]), fold_mask_[i] != 0);
  };
  first_offset_ = 0;
  for (size_t i = 1; i < needle_.size(); ++i) {
    if (cost(i) < cost(first_offset_)) first_offset_ = i;
  }
  second_offset_ = first_offset_;
  bool second_differs = false;
  for (size_t i = 0; i < needle_.size(); ++i) {
    if (i == first_offset_) continue;
    const bool differs = needle_[i] != needle_[first_offset_];
    if (second_offset_ == first_offset_ || (differs && !second_differs) ||
        (differs == second_differs && cost(i) < cost(second_offset_))) {
      second_offset_ = i;
      second_differs = differs;
    }
  }
  last_filter_offset_ = first_offset_ > second_offset_ ? first_offset_ : second_offset_;

  const Path path = g_forced_path ? *g_forced_path : PathsOnThisMachine().back();
  find_or_byte_ = &FindOrByteTwoPasses;
  switch (path) {
#if defined(__x86_64__)
    case Path::kAvx2:
      find_ = &FindAvx2;
      find_or_byte_ = &FindOrByteAvx2;
      break;
    case Path::kSse2: find_ = &FindSse2; break;
#endif
    default: find_ = &FindScalar; break;
  }
}

std::vector<SubstringFinder::Path> SubstringFinder::PathsOnThisMachine() {
  std::vector<Path> paths = {Path::kScalar};
#if defined(__x86_64__)
  paths.push_back(Path::kSse2);  // part of every x86-64
  // This has to be asked at run time: the AVX2 code is compiled in regardless of the CPU, and
  // running it on one without AVX2 would fault.
  if (__builtin_cpu_supports("avx2")) paths.push_back(Path::kAvx2);
#endif
  return paths;
}

void SubstringFinder::ForcePathForTesting(std::optional<Path> path) { g_forced_path = path; }

const char* SubstringFinder::Find(const char* begin, const char* end) const {
  // FindScalar subtracts the needle's length from `end`, so without this test a short range would
  // give a pointer before `begin`.
  if (static_cast<size_t>(end - begin) < needle_.size()) return nullptr;
  return find_(*this, begin, end);
}

const char* SubstringFinder::FindOrByte(const char* begin, const char* end, char stop) const {
  if (begin >= end) return nullptr;
  return find_or_byte_(*this, begin, end, stop);
}

const char* SubstringFinder::FindOrByteTwoPasses(const SubstringFinder& f, const char* begin,
                                                 const char* end, char stop) {
  const char* stopped =
      static_cast<const char*>(std::memchr(begin, stop, static_cast<size_t>(end - begin)));
  const char* found = f.Find(begin, stopped != nullptr ? stopped : end);
  return found != nullptr ? found : stopped;
}

bool SubstringFinder::MatchesAt(const char* p) const {
  if (!any_fold_) return std::memcmp(p, needle_.data(), needle_.size()) == 0;
  for (size_t i = 0; i < needle_.size(); ++i) {
    // The mask is set only at letters, where just the two cases OR to the stored byte. Elsewhere
    // it is 0 and the comparison is exact.
    if ((p[i] | fold_mask_[i]) != needle_[i]) return false;
  }
  return true;
}

const char* SubstringFinder::FindScalar(const SubstringFinder& f, const char* begin,
                                        const char* end) {
  // A tail handed over by FindSse2 may be shorter than the needle; `last` then lies before `begin`
  // and the loop does not run.
  const char* last = end - f.needle_.size();
  const char first_byte = f.needle_[f.first_offset_];
  const char first_mask = f.fold_mask_[f.first_offset_];
  for (const char* p = begin; p <= last; ++p) {
    if ((p[f.first_offset_] | first_mask) == first_byte && f.MatchesAt(p)) return p;
  }
  return nullptr;
}

#if defined(__x86_64__)

const char* SubstringFinder::FindSse2(const SubstringFinder& f, const char* begin,
                                      const char* end) {
  const __m128i first = _mm_set1_epi8(f.needle_[f.first_offset_]);
  const __m128i first_mask = _mm_set1_epi8(f.fold_mask_[f.first_offset_]);
  const __m128i second = _mm_set1_epi8(f.needle_[f.second_offset_]);
  const __m128i second_mask = _mm_set1_epi8(f.fold_mask_[f.second_offset_]);
  const char* p = begin;
  // The farthest byte loaded is p + last_filter_offset_ + 15. With filter offsets 0 and 4, a round
  // needs 20 bytes left.
  for (; static_cast<size_t>(end - p) >= f.last_filter_offset_ + 16; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + f.first_offset_));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + f.second_offset_));
    // Bit k of the mask stands for the start position p + k, because both loads are shifted by
    // their own filter offset.
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_mask), first),
                                        _mm_cmpeq_epi8(_mm_or_si128(b, second_mask), second))));
    const char* found = f.VerifyCandidates(p, mask, end);
    if (found != nullptr) return found == end ? nullptr : found;
  }
  // Every start before p has been ruled out, so the plain loop resumes at p without a gap or an
  // overlap.
  return FindScalar(f, p, end);
}

// Lets single functions use AVX2 while the rest of the file keeps the baseline instruction set.
// The helpers need it as well, since they use the same intrinsics.
#define TARNWICK_AVX2 __attribute__((target("avx2")))

namespace {

struct Avx2Filter {
  __m256i first;
  __m256i first_mask;
  __m256i second;
  __m256i second_mask;
  size_t first_offset;
  size_t second_offset;
};

TARNWICK_AVX2 inline Avx2Filter MakeAvx2Filter(const std::string& needle,
                                               const std::string& fold_mask, size_t first,
                                               size_t second) {
  return Avx2Filter{_mm256_set1_epi8(needle[first]),
                    _mm256_set1_epi8(fold_mask[first]),
                    _mm256_set1_epi8(needle[second]),
                    _mm256_set1_epi8(fold_mask[second]),
                    first,
                    second};
}

// All bytes where both filter positions agree with the needle, for the 32 positions at `at`.
TARNWICK_AVX2 inline __m256i FilterAvx2(const Avx2Filter& f, const char* at) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + f.first_offset));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + f.second_offset));
  return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, f.first_mask), f.first),
                          _mm256_cmpeq_epi8(_mm256_or_si256(b, f.second_mask), f.second));
}

// The bytes among the 32 at `at` that equal `byte` (a vector of one byte value).
TARNWICK_AVX2 inline __m256i BytesEqualAvx2(const char* at, __m256i byte) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), byte);
}

TARNWICK_AVX2 inline unsigned MaskAvx2(__m256i v) {
  return static_cast<unsigned>(_mm256_movemask_epi8(v));
}

}  // namespace

// Returns the match among the candidates in `mask` at `at`, nullptr when none of them is one,
// or `end` when the candidates have run past the last place the needle fits.
const char* SubstringFinder::VerifyCandidates(const char* at, unsigned mask,
                                              const char* end) const {
  // Bits are taken from the lowest up, which makes the first match found the leftmost.
  while (mask != 0) {
    const char* candidate = at + __builtin_ctz(mask);
    // The filter bytes may fit where the whole needle does not. Later candidates lie farther right
    // and cannot fit either, so the caller can stop. A real match is never at `end`, as the needle
    // is not empty.
    if (static_cast<size_t>(end - candidate) < needle_.size()) return end;
    if (MatchesAt(candidate)) return candidate;
    // Clears the lowest set bit: 10100b becomes 10000b.
    mask &= mask - 1;
  }
  return nullptr;
}

TARNWICK_AVX2 const char* SubstringFinder::FindAvx2(const SubstringFinder& f, const char* begin,
                                                    const char* end) {
  const Avx2Filter filter =
      MakeAvx2Filter(f.needle_, f.fold_mask_, f.first_offset_, f.second_offset_);
  const char* p = begin;
  // Two vectors a round: one test of their union keeps the loop short where nothing matches.
  for (; static_cast<size_t>(end - p) >= f.last_filter_offset_ + 64; p += 64) {
    const __m256i low = FilterAvx2(filter, p);
    const __m256i high = FilterAvx2(filter, p + 32);
    const __m256i either = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(either, either)) continue;
    const char* found = f.VerifyCandidates(p, MaskAvx2(low), end);
    if (found == nullptr) found = f.VerifyCandidates(p + 32, MaskAvx2(high), end);
    if (found != nullptr) return found == end ? nullptr : found;
  }
  for (; static_cast<size_t>(end - p) >= f.last_filter_offset_ + 32; p += 32) {
    const char* found = f.VerifyCandidates(p, MaskAvx2(FilterAvx2(filter, p)), end);
    if (found != nullptr) return found == end ? nullptr : found;
  }
  return FindSse2(f, p, end);
}

namespace {

// FindOrByteAvx2's loop; `fold` false when neither filter byte is folded, so the loop skips the
// two ORs (a file-name search never folds). Inlined into both of its uses, where `fold` is a
// constant.
template <typename Verify>
TARNWICK_AVX2 __attribute__((always_inline)) inline const char* StopOrCandidateAvx2(
    const Avx2Filter& filter, bool fold, size_t last_filter_offset, const char*& p, const char* end,
    char stop, Verify verify) {
  const __m256i stops = _mm256_set1_epi8(stop);
  const size_t first_offset = filter.first_offset;
  for (; static_cast<size_t>(end - p) >= last_filter_offset + 64; p += 64) {
    __m256i a_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + first_offset));
    __m256i a_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + first_offset + 32));
    __m256i b_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + filter.second_offset));
    __m256i b_high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + filter.second_offset + 32));
    // The stop bytes are looked for in the bytes loaded for the first filter byte: positions
    // p + first_offset on.
    const __m256i stop_low = _mm256_cmpeq_epi8(a_low, stops);
    const __m256i stop_high = _mm256_cmpeq_epi8(a_high, stops);
    if (fold) {
      a_low = _mm256_or_si256(a_low, filter.first_mask);
      a_high = _mm256_or_si256(a_high, filter.first_mask);
      b_low = _mm256_or_si256(b_low, filter.second_mask);
      b_high = _mm256_or_si256(b_high, filter.second_mask);
    }
    const __m256i low = _mm256_and_si256(_mm256_cmpeq_epi8(a_low, filter.first),
                                         _mm256_cmpeq_epi8(b_low, filter.second));
    const __m256i high = _mm256_and_si256(_mm256_cmpeq_epi8(a_high, filter.first),
                                          _mm256_cmpeq_epi8(b_high, filter.second));
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(low, high), _mm256_or_si256(stop_low, stop_high));
    if (_mm256_testz_si256(any, any)) continue;
    uint64_t candidates = MaskAvx2(low) | static_cast<uint64_t>(MaskAvx2(high)) << 32;
    const uint64_t stopped = MaskAvx2(stop_low) | static_cast<uint64_t>(MaskAvx2(stop_high)) << 32;
    const char* first_stop = nullptr;
    if (stopped != 0) {
      first_stop = p + first_offset + __builtin_ctzll(stopped);
      // A match that starts before the stop byte ends before it too (it holds none); one that
      // starts after it comes too late. Both cases leave only the earlier candidates.
      const size_t before = static_cast<size_t>(first_stop - p);
      if (before < 64) candidates &= (uint64_t{1} << before) - 1;
    }
    const char* found = verify(p, candidates);
    if (found != nullptr && found != end) return found;
    if (first_stop != nullptr) return first_stop;
    if (found == end) {
      // No needle fits from here on; only a stop byte can still come.
      return static_cast<const char*>(std::memchr(p, stop, static_cast<size_t>(end - p)));
    }
  }
  return end;  // not decided: the caller goes on from p
}

}  // namespace

// FindAvx2's loop that also ends at a stop byte. The stop bytes are compared in the vectors the
// first filter byte is loaded in, so the loop loads nothing more than FindAvx2's; the few
// bytes before the first filter position are looked at on their own.
TARNWICK_AVX2 const char* SubstringFinder::FindOrByteAvx2(const SubstringFinder& f,
                                                          const char* begin, const char* end,
                                                          char stop) {
  const size_t head = std::min(f.first_offset_, static_cast<size_t>(end - begin));
  const char* head_stop = std::find(begin, begin + head, stop);
  if (head_stop != begin + head) {
    // No match can reach past the stop byte, so it is enough to look before it.
    const char* found = f.Find(begin, head_stop);
    return found != nullptr ? found : head_stop;
  }
  const Avx2Filter filter =
      MakeAvx2Filter(f.needle_, f.fold_mask_, f.first_offset_, f.second_offset_);
  auto verify = [&f, end](const char* at, uint64_t candidates) {
    const char* found = f.VerifyCandidates(at, static_cast<unsigned>(candidates), end);
    if (found == nullptr) {
      found = f.VerifyCandidates(at + 32, static_cast<unsigned>(candidates >> 32), end);
    }
    return found;
  };
  const bool fold = f.fold_mask_[f.first_offset_] != 0 || f.fold_mask_[f.second_offset_] != 0;
  const char* p = begin;
  const char* result =
      fold ? StopOrCandidateAvx2(filter, true, f.last_filter_offset_, p, end, stop, verify)
           : StopOrCandidateAvx2(filter, false, f.last_filter_offset_, p, end, stop, verify);
  if (result != end) return result;
  return FindOrByteTwoPasses(f, p, end, stop);
}

#endif  // defined(__x86_64__)

}  // namespace tarnwick
