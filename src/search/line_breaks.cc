#include "search/line_breaks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick {
namespace {

inline bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// Lines in a list are short, so most scans end within a few vectors; SSE2 is part of every
// x86-64 and needs no dispatch.
const char* FindLineBreak(const char* begin, const char* end) {
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; p < end; ++p) {
    if (IsLineBreak(*p)) return p;
  }
  return end;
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
