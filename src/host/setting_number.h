#ifndef TARNWICK_HOST_SETTING_NUMBER_H_
#define TARNWICK_HOST_SETTING_NUMBER_H_

namespace tarnwick {

// A number a setting (an environment variable) gives: decimal, fractions and an exponent
// allowed, blanks and tabs after it allowed, and nothing else; finite. False for a missing or
// empty text and for anything else, `value` then untouched. The caller checks the range.
bool SettingNumber(const char* text, double& value);

}  // namespace tarnwick

#endif  // TARNWICK_HOST_SETTING_NUMBER_H_
