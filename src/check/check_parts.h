#ifndef TARNWICK_CHECK_CHECK_PARTS_H_
#define TARNWICK_CHECK_CHECK_PARTS_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "base/door_state.h"
#include "check/check_report.h"
#include "dosfs/posix_dos_files.h"

namespace tarnwick {

// What the parts of the set-up check share: the report, the door's own file services over the
// environment the call would have, and the record the door's readers fill.
struct CheckContext {
  CheckReport& report;
  PosixDosFiles& files;
  std::function<const char*(const char*)> get_env;
  CallerReading reading;
  DoorState st;
  int16_t call_port = 0;  // the port the call has open while it searches: 0 in a local call
};

// Each part adds its lines and problems to the report.
// TARNWICK.CFG and its LISTPATH; true when the configuration was read.
bool CheckConfig(CheckContext& context);
// Each board's list, found and opened as the search finds and opens it.
void CheckBoards(CheckContext& context);
// The drop file; true when it was read into the caller record.
bool CheckDropFile(CheckContext& context, const std::string& given);
// The port the call would have open, read from the drop file without a word to the report
// (the drop file's own check says what is wrong with it): 0 for a local call.
int16_t PortOfCall(const CheckContext& context, const std::string& given);
// Port 1's line, and the port the call would use.
void CheckLine(CheckContext& context, bool drop_file_read);

// The host path DOS name `name` stands for, from the root ("" when it names nothing).
std::string HostPathOf(const CheckContext& context, const std::string& name);
// "2026-12-24 10:15" in local time.
std::string StampText(time_t when);
// "1 line", "12 lines".
std::string CountText(long long count, const char* word);

}  // namespace tarnwick

#endif  // TARNWICK_CHECK_CHECK_PARTS_H_
