#ifndef TARNWICK_CONFIG_READ_CONFIG_H_
#define TARNWICK_CONFIG_READ_CONFIG_H_

#include "base/door_state.h"
#include "dos/text_input.h"

namespace tarnwick {

// Reads the configuration file's lines from `in` into the board table and the configuration
// fields of `st`. REQUIRES: those fields at their defaults, BoardCount 0. Stops at the end of
// the file or when a 19th board begins. A read error propagates as DoorFault.
void ReadConfig(TextInput& in, DoorState& st);

}  // namespace tarnwick

#endif  // TARNWICK_CONFIG_READ_CONFIG_H_
