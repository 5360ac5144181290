#ifndef TARNWICK_DOSFS_TEXT_INPUT_H_
#define TARNWICK_DOSFS_TEXT_INPUT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// Thrown when reading a text file fails (a directory, a device error). The door treats it as a
// device I/O fault.
struct TextReadError {};

// Sequential line input from a text file, as the door reads its configuration, drop file and
// lists. A line ends at CR (an LF right after it belongs to the same line end) or at an LF
// alone; a byte 1Ah ends the file; the last line needs no line end. Lines have no length limit
// and may hold any byte; a reader that uses only part of a line keeps only that (ReadLine with
// a count, SkipLine, ReadLinePieces). A read error throws TextReadError.
class TextInput {
 public:
  // Bytes asked of the file per read.
  static constexpr size_t kBufferBytes = 64 * 1024;

  // Takes ownership of `fd` (closed by the destructor).
  explicit TextInput(int fd);
  ~TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // True when no line is left to read.
  bool AtEnd();
  // Reads the next line into `line`, without its line end. Returns false (and empties `line`)
  // at the end of the file.
  bool ReadLine(std::string& line);
  // The same, keeping only the first `keep` bytes of the line: the rest is read and dropped,
  // so a line the reader uses little of never costs more memory than that.
  bool ReadLine(std::string& line, size_t keep);
  // Reads past the next line without keeping any of it; false at the end of the file.
  bool SkipLine();
  // Reads the next line and hands its bytes to `piece` as they come, in one or more pieces
  // (none for an empty line), without its line end; `piece` may be empty, which drops them.
  // False at the end of the file. Memory stays at the buffer's size whatever the line's length.
  bool ReadLinePieces(const std::function<void(std::string_view)>& piece);

 private:
  bool Fill();  // reads more bytes; false at end of data

  int fd_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool eof_ = false;      // no more bytes from the file, or a Ctrl-Z was met
  bool skip_lf_ = false;  // the last line ended in CR: an LF first thing belongs to it
};

}  // namespace tarnwick

#endif  // TARNWICK_DOSFS_TEXT_INPUT_H_
