#ifndef TARNWICK_BASE_DOOR_STATE_H_
#define TARNWICK_BASE_DOOR_STATE_H_

#include <cstdint>
#include <string>

#include "base/board.h"
#include "base/dir_record.h"

namespace tarnwick {

constexpr const char* kVersionText = "4.02";
constexpr const char* kProgramName = "Tarnwick";
constexpr const char* kConfigFileName = "TARNWICK.CFG";

class TextInput;
struct LocalTime;
class CallerRecordEditor;

// The record of the call, grouped by the subsystem that owns each field: the owner writes its
// fields, the others only read them. Field names are the door's vocabulary, so they keep their
// CamelCase. All flags start false, numbers 0 and texts empty.

// The start-up order's outcome (program control).
struct StartupFields {
  bool ConfigMissing = false;
  bool DropFileMissing = false;
  bool LineUnusable = false;  // a DOOR32.SYS remote call whose line the door cannot have
  std::string DropFileName;
};

// What ReadConfig takes from TARNWICK.CFG.
struct ConfigFields {
  bool ConfigBadFormat = false;
  BoardTable Boards;
  int16_t BoardCount = 0;
  std::string BbsName;
  std::string ListPath;
  int16_t CtsMode = 0;
  bool UseFossil = false;
};

// The caller record: what ReadDropFile takes from the drop file and works out from it. It is
// filled once, at start-up, and only read afterwards: DoorState hands it on as const.
struct CallerRecord {
  std::string CallerName;
  std::string BaudText;
  int32_t SecurityLevel = 0;
  int32_t MinutesLeft = 0;
  std::string GraphicsMode;
  int32_t PageLength = 0;
  int16_t DataBits = 0;
  int16_t Parity = 0;
  std::string PortText;
  std::string PortName;
  std::string DteRate;
  std::string AuthUntil;
  std::string FirstName;
  bool AnsiEnabled = false;
  std::string AnsiGreen;
  std::string AnsiCyan;
  std::string AnsiRed;
  std::string AnsiYellow;
  std::string AnsiWhite;
};

// How the drop file is read, from the command line (--alias, --stdio).
struct CallerReading {
  bool use_alias = false;  // the alias, where the drop file has one, is the caller's name
  bool remote = false;     // the call is remote whatever the drop file says of the port
};

// The dual console: output, input, paging and the time limit.
struct ConsoleFields {
  std::string OutText;
  std::string ColorPrefix;  // its first value comes with the caller record
  int16_t LineCount = 0;
  int16_t EraseCount = 0;
  int16_t ClearTopRow = 0;
  int16_t ClearBottomRow = 0;
  std::string KeyIn;
  std::string LineIn;
  std::string AllowedKeys;
  bool NonStop = false;
  bool StopListing = false;
  bool TimeExpired = false;
};

// The serial link, as OpenLink sets it up.
struct LinkFields {
  int16_t CommPort = 0;
  int16_t PortIrq = 0;
  bool FossilInitFailed = false;
};

// The board menu, the search-mode menu and the list search.
struct SearchFields {
  BoardEntry SelectedBoard;
  bool ListUnavailable = false;
  bool MatchFound = false;
  std::string SearchText;
  bool FileNameMode = false;
  std::string ListDate;
  std::string ListTime;
  int16_t ListHandle = 0;
  int16_t FileError = 0;  // a DOS file routine's error on the list: the call ends
  DirRecordArray DirRecords;
  int32_t SearchCount = 0;  // searches run in this call, for the session record
};

// The one record of the call. Every routine reads and writes its own fields here, as
// st.OutText, st.CommPort and so on; the caller record is reached read-only, as
// st.caller().CallerName.
struct DoorState : StartupFields, ConfigFields, ConsoleFields, LinkFields, SearchFields {
  const CallerRecord& caller() const { return caller_; }

 private:
  // The drop-file reader is the caller record's one writer.
  friend void ReadDropFile(TextInput& in, const LocalTime& now, const CallerReading& how,
                           DoorState& st);
  // Tests set a caller up as a drop file would, without one (tests/fakes/door_fixture.h).
  friend class CallerRecordEditor;
  CallerRecord caller_;
};

}  // namespace tarnwick

#endif  // TARNWICK_BASE_DOOR_STATE_H_
