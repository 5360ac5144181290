#include "search/line_breaks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {
namespace {

inline bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Lines in a list are short, so most scans end within a few vectors; SSE2 is part of every
// x86-64 and needs no dispatch. With `kStop`, the byte `stop` ends the scan as a break does.
template <bool kStop>
inline const char* FindBreak(const char* begin, const char* end, char stop) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i stops = _mm_set1_epi8(stop);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf));
    if (kStop) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, stops));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; p < end; ++p) {
    if (IsLineBreak(*p) || (kStop && *p == stop)) return p;
  }
  return end;
}

}  // namespace

const char* FindLineBreak(const char* begin, const char* end) {
  return FindBreak<false>(begin, end, 0);
}

const char* FindLineBreakOrByte(const char* begin, const char* end, char stop) {
  return FindBreak<true>(begin, end, stop);
}

const char* FindLastLineBreak(const char* begin, const char* end) {
  const char* p = end;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; p - begin >= 16; p -= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 16));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (mask != 0) return p - 16 + (31 - __builtin_clz(static_cast<unsigned>(mask)));
  }
#endif
  while (p > begin) {
    --p;
    if (IsLineBreak(*p)) return p;
  }
  return nullptr;
}

}  // namespace tarnwick
