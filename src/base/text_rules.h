#ifndef TARNWICK_BASE_TEXT_RULES_H_
#define TARNWICK_BASE_TEXT_RULES_H_

#include <string>
#include <string_view>

namespace tarnwick {

// Blanks are spaces only: a tab is an ordinary character in every text the door reads.
// Both return a view into `text`, which must outlive it.

// `text` without the blanks at its start.
std::string_view TrimLeadingBlanks(std::string_view text);
// `text` without the blanks at both ends.
std::string_view TrimBlanks(std::string_view text);

// A number as the door prints it: a blank (or "-") before the digits and one blank after.
std::string NumberText(long long value);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_TEXT_RULES_H_
