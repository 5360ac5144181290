/*
 * Wires a door to the fixture's own fakes and sets up its caller, local or remote, plain or in
 * colour. The platform's callbacks hold `this` and a reference to env, so the fixture must stay
 * where it was built.
 */
#include "fakes/door_fixture.h"

#include <utility>

#include "base/door_state.h"
#include "fakes/ansi_colors.h"
#include "fakes/env_lookup.h"

namespace tarnwick {

DoorFixture::DoorFixture(DoorOptions options)
    : platform{screen, console,       keyboard,
               serial, clock,         files,
               wait,   LookUpIn(env), [this] { return hangup; },
               [this](const std::string& note) { notes.push_back(note); }},
      door(platform, std::move(options)),
      st(door.st),
      caller(CallerRecordEditor::Of(door.st)) {
  // With a limit of 0 the first Wait() already throws; pauses still pass and sleep on the fake
  // clock.
  wait.SetLimit(0);
  wait.SetClock(&clock);
}

void DoorFixture::MakeRemote() {
  caller.DataBits = 8;
  caller.PortText = "REMOTE";
  env["WCPORTID"] = "1";
  env["WCIRQID"] = "4";
  door.OpenLink();
}

void DoorFixture::GiveColour() {
  caller.AnsiEnabled = true;
  caller.AnsiGreen = kGreen;
  caller.AnsiCyan = kCyan;
  caller.AnsiRed = kRed;
  caller.AnsiYellow = kYellow;
  caller.AnsiWhite = kWhite;
  st.ColorPrefix = caller.AnsiYellow;
}

std::string DoorFixture::Row(int row) const {
  std::string text = screen.RowText(row);
  const size_t end = text.find_last_not_of(' ');
  // "  ab  " gives "  ab": leading blanks stay, and a row of blanks gives "".
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::string DoorFixture::Rows(int first, int last) const {
  std::string text;
  for (int row = first; row <= last; ++row) {
    if (row > first) text += '\n';
    text += Row(row);
  }
  return text;
}

}  // namespace tarnwick
