#include "search/substring_finder.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dosfs/ascii_case.h"

namespace tarnwick {
namespace {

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
  return 0;
}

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
  if (__builtin_cpu_supports("avx2")) paths.push_back(Path::kAvx2);
#endif
  return paths;
}

void SubstringFinder::ForcePathForTesting(std::optional<Path> path) { g_forced_path = path; }

const char* SubstringFinder::Find(const char* begin, const char* end) const {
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
    if ((p[i] | fold_mask_[i]) != needle_[i]) return false;
  }
  return true;
}

const char* SubstringFinder::FindScalar(const SubstringFinder& f, const char* begin,
                                        const char* end) {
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
  for (; static_cast<size_t>(end - p) >= f.last_filter_offset_ + 16; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + f.first_offset_));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + f.second_offset_));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_mask), first),
                                        _mm_cmpeq_epi8(_mm_or_si128(b, second_mask), second))));
    const char* found = f.VerifyCandidates(p, mask, end);
    if (found != nullptr) return found == end ? nullptr : found;
  }
  return FindScalar(f, p, end);
}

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
  while (mask != 0) {
    const char* candidate = at + __builtin_ctz(mask);
    if (static_cast<size_t>(end - candidate) < needle_.size()) return end;
    if (MatchesAt(candidate)) return candidate;
    mask &= mask - 1;
  }
  return nullptr;
}

TARNWICK_AVX2 const char* SubstringFinder::FindAvx2(const SubstringFinder& f, const char* begin,
                                                    const char* end) {
  const Avx2Filter filter{_mm256_set1_epi8(f.needle_[f.first_offset_]),
                          _mm256_set1_epi8(f.fold_mask_[f.first_offset_]),
                          _mm256_set1_epi8(f.needle_[f.second_offset_]),
                          _mm256_set1_epi8(f.fold_mask_[f.second_offset_]),
                          f.first_offset_,
                          f.second_offset_};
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

// FindAvx2's loop with a third comparison: the bytes of each round against `stop`. The rounds
// cover every position from `begin` on, so the first stop byte is found where the needle's is.
TARNWICK_AVX2 const char* SubstringFinder::FindOrByteAvx2(const SubstringFinder& f,
                                                          const char* begin, const char* end,
                                                          char stop) {
  const Avx2Filter filter{_mm256_set1_epi8(f.needle_[f.first_offset_]),
                          _mm256_set1_epi8(f.fold_mask_[f.first_offset_]),
                          _mm256_set1_epi8(f.needle_[f.second_offset_]),
                          _mm256_set1_epi8(f.fold_mask_[f.second_offset_]),
                          f.first_offset_,
                          f.second_offset_};
  const __m256i stops = _mm256_set1_epi8(stop);
  const char* p = begin;
  // Stops at the earlier of the first candidate that matches and the first stop byte among the
  // positions [at, at + 32).
  auto decide = [&f, end, stop](const char* at, unsigned candidates, unsigned stop_mask,
                          const char*& result) {
    if (stop_mask != 0) candidates &= (1u << __builtin_ctz(stop_mask)) - 1;
    const char* found = f.VerifyCandidates(at, candidates, end);
    if (found != nullptr && found != end) {
      result = found;
      return true;
    }
    if (stop_mask != 0) {
      result = at + __builtin_ctz(stop_mask);
      return true;
    }
    if (found == end) {
      // No needle fits from here on; only a stop byte can still come.
      result = static_cast<const char*>(std::memchr(at, stop, static_cast<size_t>(end - at)));
      return true;
    }
    return false;
  };
  const char* result = nullptr;
  for (; static_cast<size_t>(end - p) >= f.last_filter_offset_ + 64; p += 64) {
    const __m256i low = FilterAvx2(filter, p);
    const __m256i high = FilterAvx2(filter, p + 32);
    const __m256i stop_low = BytesEqualAvx2(p, stops);
    const __m256i stop_high = BytesEqualAvx2(p + 32, stops);
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(low, high), _mm256_or_si256(stop_low, stop_high));
    if (_mm256_testz_si256(any, any)) continue;
    if (decide(p, MaskAvx2(low), MaskAvx2(stop_low), result)) return result;
    if (decide(p + 32, MaskAvx2(high), MaskAvx2(stop_high), result)) return result;
  }
  for (; static_cast<size_t>(end - p) >= f.last_filter_offset_ + 32; p += 32) {
    if (decide(p, MaskAvx2(FilterAvx2(filter, p)), MaskAvx2(BytesEqualAvx2(p, stops)), result)) return result;
  }
  return FindOrByteTwoPasses(f, p, end, stop);
}

#endif  // defined(__x86_64__)

}  // namespace tarnwick
