/*
 * Queues each byte of a text as its own key and counts reads, empty ones included.
 */
#include "fakes/fake_keyboard.h"

namespace tarnwick {

void FakeKeyboard::Type(std::string_view text) {
  for (char c : text) Push(std::string(1, c));
}

std::string FakeKeyboard::ReadNoWait() {
  ++reads_;
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

}  // namespace tarnwick
