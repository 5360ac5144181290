/*
 * Maps the DOS errors that have a fault code of their own; any other number, even 0, becomes
 * kFaultDeviceIo.
 */
#include "base/fault.h"

#include "dosfs/dos_files.h"

namespace tarnwick {

int FaultFromDosError(int dos_error) {
  switch (dos_error) {
    case kDosFileNotFound: return kFaultFileNotFound;
    case kDosPathNotFound: return kFaultPathNotFound;
    case kDosTooManyOpenFiles: return kFaultTooManyFiles;
    case kDosAccessDenied: return kFaultPathAccess;
    default: return kFaultDeviceIo;
  }
}

}  // namespace tarnwick
