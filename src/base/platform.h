#ifndef TARNWICK_BASE_PLATFORM_H_
#define TARNWICK_BASE_PLATFORM_H_

#include <functional>
#include <string>

#include "dosfs/dos_files.h"
#include "host/clock.h"
#include "line/input_wait.h"
#include "line/serial_kit.h"
#include "screen/console.h"
#include "screen/keyboard.h"
#include "screen/screen_model.h"

namespace tarnwick {

// Everything the door uses of the machine. RunDoor (launch/run_door.cc) builds the real pieces;
// tests build fakes.
// The door does not own them; they outlive it.
struct Platform {
  ScreenModel& screen;
  ConsoleOutput& console;
  Keyboard& keyboard;
  SerialKit& serial;
  Clock& clock;
  DosFiles& files;
  InputWait& wait;
  // The environment, as getenv reads it (nullptr = unset).
  std::function<const char*(const char*)> get_env;
  // The signal that asked the process to end (SIGTERM, SIGHUP and the like), 0 while none.
  std::function<int()> ending_signal;
  // Writes one note to the session log, for the sysop (empty: notes go nowhere).
  std::function<void(const std::string&)> note = nullptr;
};

}  // namespace tarnwick

#endif  // TARNWICK_BASE_PLATFORM_H_
