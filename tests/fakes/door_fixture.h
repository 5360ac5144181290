#ifndef TARNWICK_TESTS_FAKES_DOOR_FIXTURE_H_
#define TARNWICK_TESTS_FAKES_DOOR_FIXTURE_H_

#include <map>
#include <string>
#include <vector>

#include "base/door.h"
#include "fakes/caller_record_editor.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_console.h"
#include "fakes/fake_dos_files.h"
#include "fakes/fake_input_wait.h"
#include "fakes/fake_keyboard.h"
#include "fakes/fake_serial_kit.h"
#include "screen/console.h"
#include "screen/screen_model.h"

namespace tarnwick {

// A door on fake parts: a keyboard and a caller's line the test types into, a clock it sets,
// files it declares, an environment it fills. A wait for input with nothing left to read
// throws WaitedTooOften, so a test can never hang.
struct DoorFixture {
  explicit DoorFixture(DoorOptions options = {});

  // Makes the call remote: the line is open on port 1 and CommPort is 1, with the carrier
  // exit armed as OpenLink arms it.
  void MakeRemote();
  // Gives the caller colour, with the prefixes the drop file would set up.
  void GiveColour();

  // A screen row without its trailing blanks.
  std::string Row(int row) const;
  // The rows from `first` to `last`, each trimmed, joined with '\n'.
  std::string Rows(int first, int last) const;

  ScreenModel screen;
  FakeConsole console;
  FakeKeyboard keyboard;
  FakeSerialKit serial;
  FakeClock clock;
  FakeDosFiles files;
  FakeInputWait wait;
  std::map<std::string, std::string> env;
  // The signal that asks the door to end (true stands for SIGHUP); 0 while none.
  int hangup = 0;
  // The session log's notes the door wrote, in order.
  std::vector<std::string> notes;
  Platform platform;
  Door door;
  DoorState& st;
  // The caller record of st, to set up as a drop file would.
  CallerRecord& caller;
};

}  // namespace tarnwick

#endif  // TARNWICK_TESTS_FAKES_DOOR_FIXTURE_H_
