/*
 * Bytes from the door are rewritten as UTF-8, then fed to a libvterm emulator whose screen and
 * cursor the const methods read back. The emulator's replies gather in answers_ during that write,
 * and the same Receive call returns them.
 */
#include "e2e/caller_terminal.h"

#include <vterm.h>

#include "line/cp437_unicode.h"

namespace tarnwick {
namespace {

void KeepAnswer(const char* bytes, size_t len, void* user) {
  static_cast<std::string*>(user)->append(bytes, len);
}

}  // namespace

CallerTerminal::CallerTerminal(const Options& options) : options_(options) {
  vt_ = vterm_new(options.rows, options.cols);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this pointer to answers_, so the object must stay at one address; the deleted
  // copies ensure it.
  vterm_output_set_callback(vt_, KeepAnswer, &answers_);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

CallerTerminal::~CallerTerminal() { vterm_free(vt_); }

std::string CallerTerminal::Receive(std::string_view bytes) {
  answers_.clear();
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '\f' && options_.clears_on_form_feed) {
      // ESC[2J leaves the cursor where it is, so ESC[H homes it.
      text += "\x1b[H\x1b[2J";
    } else if (byte >= 0x80 && options_.cp437) {
      // Byte 82h, for example, becomes é, the two bytes C3 A9.
      AppendUtf8(Cp437ToUnicode(byte), text);
    } else {
      text += c;
    }
  }
  vterm_input_write(vt_, text.data(), text.size());
  return answers_;
}

std::vector<std::string> CallerTerminal::Rows() const {
  std::vector<std::string> rows;
  for (int row = 0; row < options_.rows; ++row) {
    std::string text;
    for (int col = 0; col < options_.cols; ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
      const uint32_t c = cell.chars[0];
      // An empty cell holds 0; a space keeps later columns in place.
      if (c == 0) {
        text += ' ';
      } else {
        AppendUtf8(c, text);
      }
    }
    // On a blank row npos + 1 wraps to 0, so the whole row is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

std::string CallerTerminal::Screen() const {
  std::string text;
  for (const std::string& row : Rows()) text += row + "\n";
  return text;
}

int CallerTerminal::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int CallerTerminal::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

}  // namespace tarnwick
