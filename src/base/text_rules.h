#ifndef TARNWICK_BASE_TEXT_RULES_H_
#define TARNWICK_BASE_TEXT_RULES_H_

#include <string>
#include <string_view>

namespace tarnwick {

// The text with the blanks (spaces only; a tab is an ordinary character) at both ends removed.
std::string TrimBlanks(std::string_view text);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_TEXT_RULES_H_
