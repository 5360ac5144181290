/*
 * Turns raw terminal output into failure messages a person can read. Control bytes are spelled
 * out, a byte offset is placed by screen, line and step of the call, and the text shown around it
 * is kept to a few lines and a bounded number of bytes. Comparing two streams shows both around
 * their first difference, while a wait that ran out shows the last screen. No state is kept here,
 * so step offsets must be offsets into the stream passed with them.
 */
#include "e2e/stream_report.h"

#include <algorithm>
#include <cstdio>

namespace tarnwick {
namespace {

constexpr size_t kLastLines = 30;
// The most a report shows of a stream around a place: a stream may hold a line of megabytes.
constexpr size_t kBytesBefore = 480;
constexpr size_t kBytesAfter = 240;
constexpr size_t kLastBytes = 4000;

// The start of the line that holds byte `at` (the byte after the line feed before it).
size_t LineStart(const std::string& stream, size_t at) {
  // A line feed belongs to the line it ends: in "ab\ncd" offset 2 gives 0 and offset 4 gives 3.
  // Offset 0 is handled apart because at - 1 would wrap.
  const size_t feed = at == 0 ? std::string::npos : stream.rfind('\n', at - 1);
  return feed == std::string::npos ? 0 : feed + 1;
}

// The start of the line `back` lines before the one holding `at`, not before `floor`.
size_t LinesBack(const std::string& stream, size_t at, int back, size_t floor) {
  size_t start = std::max(LineStart(stream, at), floor);
  // start - 1 is the line feed that ends the line above. Stopping at `floor` also keeps start - 1
  // from wrapping at 0.
  for (int i = 0; i < back && start > floor; ++i)
    start = std::max(LineStart(stream, start - 1), floor);
  return start;
}

// From `from` to the end of the line that holds byte `at`, made visible; at most kBytesBefore
// bytes before `at` and kBytesAfter after it.
std::string LinesUpTo(const std::string& stream, size_t from, size_t at) {
  if (from >= stream.size()) return "(the stream ends here)\n";
  const size_t feed = stream.find('\n', std::min(at, stream.size() - 1));
  size_t end = feed == std::string::npos ? stream.size() : feed + 1;
  std::string text;
  // The first test keeps the unsigned subtraction from wrapping. With `at` 1000 and `from` 0 the
  // text starts at 520.
  if (at > kBytesBefore && from < at - kBytesBefore) {
    from = at - kBytesBefore;
    text = "...";
  }
  const bool cut = end > at + kBytesAfter;
  if (cut) end = at + kBytesAfter;
  text += Visible(std::string_view(stream).substr(from, end - from));
  if (cut) text += "...";
  if (at >= stream.size()) text += "(the stream ends here)";
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

std::string StepAt(size_t at, const StreamSteps& steps) {
  size_t index = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    // Steps are expected in rising order of offset, so the last one at or before `at` wins.
    // `index` counts from 1, and 0 means no step yet.
    if (steps[i].offset <= at) index = i + 1;
  }
  if (index == 0) return "before the first step";
  return "after step " + std::to_string(index) + " (" + steps[index - 1].what + ")";
}

}  // namespace

std::string Visible(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control bytes; as
    // unsigned they are copied unchanged.
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\n': text += "\\n\n"; break;
      case '\r': text += "\\r"; break;
      case '\f': text += "\\f"; break;
      case '\t': text += "\\t"; break;
      case 0x1b: text += "\\e"; break;
      case '\\': text += "\\\\"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          text += hex;
        } else {
          text += c;
        }
    }
  }
  return text;
}

std::string WhereIn(const std::string& stream, size_t at, const StreamSteps& steps) {
  const size_t upto = std::min(at, stream.size());
  const auto screen = std::count(stream.begin(), stream.begin() + upto, '\f');
  const size_t screen_start = screen == 0 ? 0 : stream.rfind('\f', upto - 1) + 1;
  const auto line = std::count(stream.begin() + screen_start, stream.begin() + upto, '\n') + 1;
  return "byte " + std::to_string(at) + ", screen " + std::to_string(screen) + " line " +
         std::to_string(line) + ", " + StepAt(at, steps);
}

std::string LastScreen(const std::string& stream, const StreamSteps& steps) {
  const size_t feed = stream.rfind('\f');
  size_t from = feed == std::string::npos ? 0 : feed;
  size_t cut = stream.empty() ? 0 : LinesBack(stream, stream.size() - 1, kLastLines, from);
  // The line limit alone would not hold back very long lines. This one may start the text in the
  // middle of a line.
  if (stream.size() - cut > kLastBytes) cut = stream.size() - kLastBytes;
  std::string text = std::to_string(stream.size()) + " bytes, " + StepAt(stream.size(), steps) +
                     "; the last screen";
  if (cut > from) text += " (its end)";
  text += ":\n" + Visible(std::string_view(stream).substr(cut));
  return text;
}

::testing::AssertionResult SameStream(const std::string& got, const std::string& want,
                                      const StreamSteps& steps) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  // The streams agree up to `at`, but either may end there, so the offset is clamped to each one's
  // size before looking two lines back.
  const size_t from = LinesBack(want, std::min(at, want.size()), 2, 0);
  const size_t got_from = LinesBack(got, std::min(at, got.size()), 2, 0);
  return ::testing::AssertionFailure()
         << "the streams differ first at " << WhereIn(want, at, steps) << " (got " << got.size()
         << " bytes, want " << want.size() << ")\nwant:\n"
         << LinesUpTo(want, from, at) << "got:\n"
         << LinesUpTo(got, got_from, at);
}

::testing::AssertionResult WaitResult(bool found, const std::string& text, int count,
                                      double seconds, const std::string& stream,
                                      const StreamSteps& steps) {
  if (found) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << "waited " << seconds << " s for \"" << Visible(text) << "\"";
  if (count > 1) failure << " (" << count << " times)";
  return failure << "; got " << LastScreen(stream, steps);
}

}  // namespace tarnwick
