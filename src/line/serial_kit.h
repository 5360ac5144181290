#ifndef TARNWICK_LINE_SERIAL_KIT_H_
#define TARNWICK_LINE_SERIAL_KIT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "line/line_facts.h"
#include "line/line_wait_hook.h"

namespace tarnwick {

// The eight operations the door uses to talk to the caller's modem. Loss of carrier is raised
// as an event: the kit only records it (CarrierLostRaised); the door decides whether it has
// been enabled and acts on it right after the kit call returns.
class SerialKit {
 public:
  virtual ~SerialKit() = default;
  // port: 1-4 or an I/O base address; 0 opens nothing. irq: by reference; with fossil 1 and a
  // port other than 0 the driver's answer is written into it (1954h = a driver answered).
  // stop_bits: 0 = one. speed: bits per second, 0 keeps the present speed and framing.
  // handshake: 0 none, 1 XON/XOFF, 2 RTS/CTS.
  virtual void SerialOpen(int16_t port, int16_t& irq, int16_t data_bits, int16_t parity,
                          int16_t stop_bits, int32_t speed, int16_t handshake, int16_t fossil) = 0;
  // Gives the port back as it was before SerialOpen.
  virtual void SerialClose() = 0;
  // Discards every received byte not yet read. Does nothing while the kit is not open.
  virtual void SerialFlushInput() = 0;
  // 1 when a received byte waits, else 0; finding the carrier gone it raises the event.
  virtual int SerialDataWaiting() = 0;
  // The next received byte (0-255). REQUIRES: SerialDataWaiting returned 1.
  virtual int SerialReadChar() = 0;
  // 1 when the byte went out (or the kit is not open), 0 when the carrier was lost while it
  // waited to send. Raises no event.
  virtual int SerialSendChar(uint8_t byte) = 0;
  // Sends the bytes in order; when one cannot be sent, or the carrier is gone after one, raises
  // the event and sends no more. Does nothing while the kit is not open. The kit may gather the
  // bytes and write them later, in larger pieces; SerialSendPending writes them out.
  virtual void SerialSendString(std::string_view text) = 0;
  // Adds `first`, then `second`, to what the kit has gathered when that is all two
  // SerialSendString calls would do with them: nothing written, nothing to look at on the line
  // between them. False, with nothing added, otherwise (and always, in a kit that gathers
  // nothing): they must then be sent one by one.
  virtual bool SerialGather(std::string_view first, std::string_view second) {
    (void)first;
    (void)second;
    return false;
  }
  // Writes out every byte SerialSendString has gathered, waiting as flow control demands, and
  // raises the event as SerialSendString would when they cannot be sent. The door calls it
  // before every wait (for a key, for a pause), so nothing the caller should see is held back
  // while it waits. Does nothing while the kit is not open.
  virtual void SerialSendPending() = 0;
  // The kit's one-line banner.
  virtual std::string SerialBanner() = 0;

  // True once the kit has raised the carrier-lost event.
  virtual bool CarrierLostRaised() const = 0;
  // Why the line is lost, for the session record: the far end hung up (or dropped DCD), or the
  // line took no output for the send stall bound.
  enum class Loss { kNone, kHangUp, kStalled };
  virtual Loss LossCause() const { return CarrierLostRaised() ? Loss::kHangUp : Loss::kNone; }
  // Looks at the line without taking input and without raising the event: true when the
  // carrier is gone. Bytes that have arrived stay for SerialReadChar. False while not open. A
  // kit that cannot look without reading answers whether it has raised the event.
  virtual bool LineLost() { return CarrierLostRaised(); }
  // A descriptor that becomes readable when a byte (or a hang-up) may be waiting; -1 when none.
  virtual int WaitFd() const = 0;
  // The longest a wait for input may block before SerialDataWaiting must be asked again (for
  // news that makes no descriptor readable, such as a drop of DCD), in milliseconds; -1 for no
  // limit.
  virtual int WaitTimeoutMs() const { return -1; }
  // While the kit waits on the line (a send the line takes no output of, the connection of a
  // tcp: line, the close's drain), the hook runs as LineWaitHook says, so the door can keep the
  // sysop's console up to date and hear the sysop's keys behind a stalled caller. A kit whose
  // waits are all short may ignore it.
  virtual void SetWaitHook(LineWaitHook hook) { (void)hook; }
  // What the line knows of the caller's terminal (window size, character set); the defaults
  // for a line that knows nothing.
  virtual LineFacts CallerLineFacts() const { return {}; }
  // The door says whether the caller has colour (ANSI), after SerialOpen: a filter of the line
  // may carry the door's bytes differently for such a caller (the clearing form feed).
  virtual void SetCallerColour(bool ansi) { (void)ansi; }
};

}  // namespace tarnwick

#endif  // TARNWICK_LINE_SERIAL_KIT_H_
