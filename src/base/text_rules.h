#ifndef TARNWICK_BASE_TEXT_RULES_H_
#define TARNWICK_BASE_TEXT_RULES_H_

#include <string_view>

namespace tarnwick {

// Blanks are spaces only: a tab is an ordinary character in every text the door reads.
// Both return a view into `text`, which must outlive it.

// `text` without the blanks at its start.
std::string_view TrimLeadingBlanks(std::string_view text);
// `text` without the blanks at both ends.
std::string_view TrimBlanks(std::string_view text);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_TEXT_RULES_H_
