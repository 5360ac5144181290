#ifndef TARNWICK_SEARCH_LINE_BREAKS_H_
#define TARNWICK_SEARCH_LINE_BREAKS_H_

namespace tarnwick {

// The first CR or LF byte in [begin, end), or `end` when there is none.
const char* FindLineBreak(const char* begin, const char* end);

// The first CR, LF or `stop` byte in [begin, end), or `end` when there is none.
const char* FindLineBreakOrByte(const char* begin, const char* end, char stop);

// The last CR or LF byte in [begin, end), or nullptr when there is none.
const char* FindLastLineBreak(const char* begin, const char* end);

}  // namespace tarnwick

#endif  // TARNWICK_SEARCH_LINE_BREAKS_H_
