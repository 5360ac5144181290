/*
 * Pins down the behaviour of the fake line: what it ignores while closed, how bytes pass through
 * it, and at which call a lost carrier becomes visible. The cases that need an open line use one
 * helper on port 1, then push input or set a loss condition and watch the counters and flags.
 */
#include "fakes/fake_serial_kit.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// irq is a reference because a FOSSIL open may overwrite it.
void Open(FakeSerialKit& kit, int16_t& irq, int16_t fossil = 0) {
  kit.SerialOpen(1, irq, 8, 0, 0, 19200, 2, fossil);
}

TEST(FakeSerialKit, FollowsTheNotOpenRules) {
  FakeSerialKit kit;
  kit.PushReceived("x");
  EXPECT_EQ(kit.SerialSendChar('a'), 1);
  kit.SerialSendString("hello");
  kit.SerialFlushInput();
  EXPECT_EQ(kit.SerialDataWaiting(), 0);
  EXPECT_EQ(kit.sent(), "");
  // The flush on a closed kit must leave the pushed byte in place.
  EXPECT_EQ(kit.received_left(), 1u);

  int16_t irq = 0;
  // Port 0 leaves the kit closed, so even a FOSSIL request gets no answer in irq, yet the call is
  // still recorded.
  kit.SerialOpen(0, irq, 8, 0, 0, 19200, 0, 1);
  EXPECT_FALSE(kit.is_open());
  EXPECT_EQ(irq, 0);
  ASSERT_EQ(kit.open_calls().size(), 1u);
  EXPECT_EQ(kit.open_calls()[0].fossil, 1);
}

TEST(FakeSerialKit, RecordsAndHandsOutBytes) {
  FakeSerialKit kit;
  int16_t irq = 4;
  Open(kit, irq);
  EXPECT_EQ(irq, 4);
  kit.PushReceived(std::string("a\xff", 2));
  ASSERT_EQ(kit.SerialDataWaiting(), 1);
  EXPECT_EQ(kit.SerialReadChar(), 'a');
  ASSERT_EQ(kit.SerialDataWaiting(), 1);
  // A byte above 7Fh must come back as 255 here, not as a negative char.
  EXPECT_EQ(kit.SerialReadChar(), 0xff);
  EXPECT_EQ(kit.SerialDataWaiting(), 0);
  kit.SerialSendString("hi");
  EXPECT_EQ(kit.SerialSendChar('!'), 1);
  EXPECT_EQ(kit.sent(), "hi!");
  kit.SerialClose();
  EXPECT_EQ(kit.close_count(), 1);
  EXPECT_FALSE(kit.CarrierLostRaised());
}

TEST(FakeSerialKit, AnswersFossilWhenTold) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer);
    FakeSerialKit kit;
    kit.SetAnswerFossil(answer);
    int16_t irq = 3;
    Open(kit, irq, 1);
    EXPECT_EQ(irq, answer ? 0x1954 : 3);
    EXPECT_EQ(kit.open_calls()[0].irq, 3);
  }
}

TEST(FakeSerialKit, LosesCarrierAfterBytesSent) {
  FakeSerialKit kit;
  int16_t irq = 0;
  Open(kit, irq);
  kit.SerialSendString("ab");
  // The count starts from the two bytes already sent, so the limit is 5 and "fg" never goes out.
  kit.LoseCarrierAfterSent(3);
  kit.SerialSendString("cdefg");
  EXPECT_EQ(kit.sent(), "abcde");
  EXPECT_TRUE(kit.CarrierLostRaised());

  FakeSerialKit by_char;
  Open(by_char, irq);
  by_char.LoseCarrierAfterSent(1);
  EXPECT_EQ(by_char.SerialSendChar('a'), 1);
  // The carrier fell right after 'a', but a single-character send only returns 0; the next
  // SerialDataWaiting raises the loss.
  EXPECT_EQ(by_char.SerialSendChar('b'), 0);
  EXPECT_FALSE(by_char.CarrierLostRaised());
  EXPECT_EQ(by_char.SerialDataWaiting(), 0);
  EXPECT_TRUE(by_char.CarrierLostRaised());
}

TEST(FakeSerialKit, LosesCarrierWhenInputRunsOut) {
  FakeSerialKit kit;
  int16_t irq = 0;
  Open(kit, irq);
  kit.LoseCarrierWhenInputRunsOut();
  kit.PushReceived("y");
  ASSERT_EQ(kit.SerialDataWaiting(), 1);
  EXPECT_EQ(kit.SerialReadChar(), 'y');
  EXPECT_FALSE(kit.CarrierLostRaised());
  EXPECT_EQ(kit.SerialDataWaiting(), 0);
  EXPECT_TRUE(kit.CarrierLostRaised());
}

TEST(FakeSerialKit, FlushDiscardsThenLetsTheTestType) {
  FakeSerialKit kit;
  int16_t irq = 0;
  Open(kit, irq);
  kit.PushReceived("old");
  kit.SetOnFlush([&kit] { kit.PushReceived("n"); });
  kit.SerialFlushInput();
  EXPECT_EQ(kit.flush_count(), 1);
  ASSERT_EQ(kit.SerialDataWaiting(), 1);
  EXPECT_EQ(kit.SerialReadChar(), 'n');
  EXPECT_EQ(kit.SerialDataWaiting(), 0);
}

}  // namespace
}  // namespace tarnwick
