#ifndef TARNWICK_BASE_FAULT_H_
#define TARNWICK_BASE_FAULT_H_

#include <string>

namespace tarnwick {

// Fault codes shown by ErrorTrap as "Error type: <code> has occurred." They follow the
// numbering DOS-era BASIC programs used, so a sysop who knows those recognises them.
constexpr int kFaultInternal = 51;  // an unexpected failure inside the door
constexpr int kFaultOutOfMemory = 7;
constexpr int kFaultFileNotFound = 53;
constexpr int kFaultDeviceIo = 57;    // a read from a file failed
constexpr int kFaultPathAccess = 75;  // a directory, a device or an unreadable file
constexpr int kFaultPathNotFound = 76;
constexpr int kFaultTooManyFiles = 67;

// An unexpected fault: abandons the running operation and ends the call through ErrorTrap
// (or the list-open handler while a list file is being opened).
struct DoorFault {
  int code;
  // What is at fault, for the session record ("" when the code says it all): the file that
  // cannot be read, with its host path and the system's reason.
  std::string cause = "";
};

// Turns a DOS error number from the file services into the fault code a failed open gives.
int FaultFromDosError(int dos_error);

}  // namespace tarnwick

#endif  // TARNWICK_BASE_FAULT_H_
