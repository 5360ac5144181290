#ifndef TARNWICK_BASE_DOOR_STATE_H_
#define TARNWICK_BASE_DOOR_STATE_H_

#include <array>
#include <cstdint>
#include <string>

#include "base/board.h"
#include "base/dir_record.h"

namespace tarnwick {

constexpr const char* kVersionText = "4.02";
constexpr const char* kProgramName = "Tarnwick";
constexpr const char* kConfigFileName = "TARNWICK.CFG";

// The one record of the call. Every routine reads and writes its own fields here; all flags
// start false, numbers 0 and texts empty. Field names are the door's vocabulary, so they keep
// their CamelCase.
struct DoorState {
  // Start-up outcome.
  bool ConfigMissing = false;
  bool ConfigBadFormat = false;
  bool DropFileMissing = false;
  bool FossilInitFailed = false;
  std::string DropFileName;
  int16_t FileError = 0;

  // Configuration.
  BoardTable Boards;
  int16_t BoardCount = 0;
  std::string BbsName;
  std::string ListPath;
  int16_t CtsMode = 0;
  bool UseFossil = false;

  // Caller record, from the drop file.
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

  // Dual console.
  std::string OutText;
  std::string ColorPrefix;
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

  // Serial link.
  int16_t CommPort = 0;
  int16_t PortIrq = 0;

  // File-list search.
  BoardEntry SelectedBoard;
  bool ListUnavailable = false;
  bool MatchFound = false;
  std::string SearchText;
  bool FileNameMode = false;
  std::string ListDate;
  std::string ListTime;
  int16_t ListHandle = 0;
  DirRecordArray DirRecords;
};

}  // namespace tarnwick

#endif  // TARNWICK_BASE_DOOR_STATE_H_
