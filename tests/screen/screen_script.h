#ifndef TARNWICK_TESTS_SCREEN_SCREEN_SCRIPT_H_
#define TARNWICK_TESTS_SCREEN_SCREEN_SCRIPT_H_

#include <string>
#include <vector>

#include "screen/screen_model.h"

namespace tarnwick {
namespace script {

// One step of a script that tests run on a screen model.
struct Op {
  enum Kind { kWrite, kLineEnd, kLocate, kWindow } kind;
  std::string text;
  int a = 0;
  int b = 0;
};
inline Op W(std::string text) { return {Op::kWrite, std::move(text)}; }
inline Op E() { return {Op::kLineEnd, ""}; }
inline Op L(int row, int col) { return {Op::kLocate, "", row, col}; }
inline Op Win(int top, int bottom) { return {Op::kWindow, "", top, bottom}; }

inline std::string Rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// The door's local erase of one character.
inline const std::string kErase = "\x1d \x1d";

inline void Run(ScreenModel& screen, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::kWrite: screen.Write(op.text); break;
      case Op::kLineEnd: screen.LineEnd(); break;
      case Op::kLocate: screen.Locate(op.a, op.b); break;
      case Op::kWindow: screen.SetWindow(op.a, op.b); break;
    }
  }
}

// What the door's ClearRows does to the local screen: 79 blanks from column 1 of each row.
inline std::vector<Op> ClearRows(int top, int bottom) {
  std::vector<Op> ops;
  for (int row = top; row <= bottom; ++row) {
    ops.push_back(L(row, 1));
    ops.push_back(W(Rep(' ', 79)));
  }
  return ops;
}

inline std::vector<Op> Concat(std::vector<std::vector<Op>> parts) {
  std::vector<Op> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace script
}  // namespace tarnwick

#endif  // TARNWICK_TESTS_SCREEN_SCREEN_SCRIPT_H_
