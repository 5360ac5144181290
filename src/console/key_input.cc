// Key and line input from the local keyboard (a local call) or the caller's line.
#include <cstddef>

#include "base/door.h"
#include "doshelp/dos_helpers.h"

namespace tarnwick {
namespace {

// The most a typed line holds. A caller who types on without Enter fills it like a full input
// buffer: further keys are ignored and not echoed, and the erase keys still work.
constexpr size_t kMaxLineIn = size_t{1} << 20;

}  // namespace

void Door::WaitForInput() {
  p_.console.Refresh(p_.screen);
  // Nothing can come from a keyboard that is gone: the caller's loop acts on it instead.
  if (st.CommPort == 0 && p_.keyboard.Gone()) return;
  int line_fd = st.CommPort != 0 ? p_.serial.WaitFd() : -1;
  int timeout_ms = p_.keyboard.WaitTimeoutMs();
  const int retry_ms = p_.console.RetryMs();
  if (retry_ms >= 0 && (timeout_ms < 0 || retry_ms < timeout_ms)) timeout_ms = retry_ms;
  p_.wait.Wait(p_.keyboard.WaitFd(), line_fd, timeout_ms);
}

void Door::ReadKey() {
  for (;;) {
    CheckHangup();
    st.KeyIn = p_.keyboard.ReadNoWait();
    if (st.CommPort == 0) {
      if (st.KeyIn.empty()) {
        WaitForInput();
        continue;
      }
    } else if (SerialDataWaiting() == 0) {
      // A local key in a remote call is read and dropped; only wait once nothing is left.
      if (st.KeyIn.empty()) WaitForInput();
      continue;
    } else {
      st.KeyIn = std::string(1, static_cast<char>(p_.serial.SerialReadChar()));
    }
    if (st.AllowedKeys.empty()) return;
    UpcaseInPlace(st.KeyIn);
    if (st.AllowedKeys.find(st.KeyIn) == std::string::npos) continue;
    st.AllowedKeys.clear();
    return;
  }
}

void Door::ReadLine() {
  st.AllowedKeys.clear();
  st.LineIn.clear();
  for (;;) {
    ReadKey();
    if (st.KeyIn[0] == 127) st.KeyIn = "\b";
    const size_t n = st.LineIn.size();
    if (st.KeyIn[0] == 8) {
      if (n == 0) continue;
      st.EraseCount = 1;
      EraseChars();
      st.KeyIn.clear();
      st.LineIn.resize(n - 1);
    }
    if (st.KeyIn == "\r") {
      if (st.CommPort != 0) SerialSendString("\r\n");
      p_.screen.LineEnd();
      return;
    }
    if (!st.KeyIn.empty()) {
      if (st.LineIn.size() + st.KeyIn.size() > kMaxLineIn) continue;
      SerialSendString(st.KeyIn);
      p_.screen.Write(st.KeyIn);
      st.LineIn += st.KeyIn;
    }
  }
}

}  // namespace tarnwick
