/*
 * Checks which fault each DOS error code from a failed open becomes.
 */
#include "base/fault.h"

#include <gtest/gtest.h>

#include "dosfs/dos_files.h"

namespace tarnwick {
namespace {

TEST(FaultFromDosError, MapsOpenFailures) {
  EXPECT_EQ(FaultFromDosError(kDosFileNotFound), kFaultFileNotFound);
  EXPECT_EQ(FaultFromDosError(kDosAccessDenied), kFaultPathAccess);
  // 99, passed as a bare number, must still give a device fault.
  EXPECT_EQ(FaultFromDosError(99), kFaultDeviceIo);
}

}  // namespace
}  // namespace tarnwick
