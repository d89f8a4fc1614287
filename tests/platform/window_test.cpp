// The window and its message queue, headless.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/timer.h"
#include "platform/window.h"

namespace win = plat::window;

namespace {

// What the window procedure was sent, in order, and the main window seen at the time.
struct Sent {
  uint32_t message;
  uintptr_t wParam;
  win::Handle mainAtTheTime;
};
// The window procedure is a plain function with no pointer to the fixture, so its record lives at
// file scope, and start() empties it for every test.
std::vector<Sent> sent;

// Records before handing the message on, so a message sent from inside defWindowProc lands after
// the one that caused it: a dispatched Close is noted first, then the Destroy it leads to.
intptr_t recordingProc(win::Handle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  sent.push_back({message, wParam, win::mainWindow()});
  // The 7 marks this quit, so the close test can recognise it by the wParam of the Quit message it
  // peeks.
  if (message == win::msg::Destroy) win::postQuitMessage(7);
  return win::defWindowProc(w, message, wParam, lParam);
}

// Atomic, so the count holds whichever thread the timer calls back on.
std::atomic<int> timerCalls{0};
void countingTimer(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) { ++timerCalls; }

// Each test gets a freshly started headless platform with the recording class registered but no
// window; a test calls open() itself and pumps with next().
class HeadlessWindow : public ::testing::Test {
 protected:
  // With -1 no close is ever queued by a period count. Zero would not do here, since it is a real
  // count that closes before the first period.
  void SetUp() override { start(-1); }
  void TearDown() override { plat::shutdown(); }

  void start(int64_t ticks) {
    // TicksClose calls start() a second time on a platform SetUp has already started. Without this
    // shutdown the class name would still be taken and registerClass below would refuse it.
    plat::shutdown();
    sent.clear();
    timerCalls = 0;
    plat::Options opts;
    opts.headless = true;
    opts.ticks = ticks;
    // A failed assertion returns from start() alone, but when SetUp called it, googletest also
    // skips the test body.
    ASSERT_TRUE(plat::init(opts));
    ASSERT_TRUE(win::registerClass({"Corvanta", recordingProc}));
  }
  win::Handle open() { return win::createWindow("Corvanta", "Corvanta", 0, 0, 640, 480); }
  // One peek, as the game's pump makes it.
  static bool next(win::Message& m) { return win::peekMessage(m); }
};

TEST_F(HeadlessWindow, CreateIsSentAtOnceAndActivationQueued) {
  const win::Handle w = open();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(win::mainWindow(), w);
  // createWindow calls the procedure before it returns, so Create is on record although nothing
  // has been peeked or dispatched.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, win::msg::Create);
  EXPECT_EQ(sent[0].mainAtTheTime, w);  // the procedure can already use the window
  win::Message m;
  // This activation is at the head of the queue after open(), so tests that count peeks or expect
  // an empty queue have to take it off first.
  ASSERT_TRUE(next(m));
  EXPECT_EQ(m.window, w);
  EXPECT_EQ(m.message, win::msg::Activate);
  EXPECT_EQ(m.wParam, win::kWaActive);
  EXPECT_EQ(sent.size(), 1u);  // queued, not sent
}

TEST_F(HeadlessWindow, CreationFailures) {
  EXPECT_EQ(win::createWindow("NoSuchClass", "x", 0, 0, 1, 1), 0u);
  win::failNextCreateWindow();
  EXPECT_EQ(open(), 0u);
  // Neither the unknown class nor the armed failure got as far as sending Create.
  EXPECT_TRUE(sent.empty());
  const win::Handle w = open();  // the switch is one-shot
  EXPECT_NE(w, 0u);
  EXPECT_EQ(open(), 0u);  // only one window
  EXPECT_EQ(win::mainWindow(), w);
}

TEST_F(HeadlessWindow, RegistrationFailures) {
  EXPECT_FALSE(win::registerClass({"Corvanta", recordingProc}));  // already registered
  EXPECT_FALSE(win::registerClass({"", recordingProc}));
  EXPECT_FALSE(win::registerClass({"NoProc", nullptr}));
  // The name is unused, so the armed failure alone can refuse it. The same call succeeding next
  // shows that the switch is spent and that the failed try left no class behind.
  win::failNextRegisterClass();
  EXPECT_FALSE(win::registerClass({"Other", recordingProc}));
  EXPECT_TRUE(win::registerClass({"Other", recordingProc}));
}

TEST_F(HeadlessWindow, MessagesComeOutInPostingOrder) {
  const win::Handle w = open();
  win::Message m;
  ASSERT_TRUE(next(m));  // the activation
  // The payloads run from 0 to 4 in wParam and from 0 to -4 in lParam, so a swapped order, a
  // mixed-up pair or a lost sign would show.
  for (uintptr_t i = 0; i < 5; ++i) ASSERT_TRUE(win::postMessage(w, win::msg::User, i, -static_cast<intptr_t>(i)));
  // The quit takes its place in line behind the five posts. It belongs to no window, so it comes
  // out with window 0 and the exit code in wParam.
  win::postQuitMessage(3);
  for (uintptr_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(next(m));
    EXPECT_EQ(m.message, win::msg::User);
    EXPECT_EQ(m.wParam, i);
    EXPECT_EQ(m.lParam, -static_cast<intptr_t>(i));
  }
  ASSERT_TRUE(next(m));
  EXPECT_EQ(m.window, 0u);
  EXPECT_EQ(m.message, win::msg::Quit);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(next(m));
}

TEST_F(HeadlessWindow, PostsFromAnotherThreadArriveWholeAndInOrder) {
  const win::Handle w = open();
  constexpr uintptr_t kCount = 2000;
  std::thread poster([w] {
    for (uintptr_t i = 0; i < kCount; ++i) win::postMessage(w, win::msg::User, i, 0);
  });
  uintptr_t expected = 0;
  win::Message m;
  while (expected < kCount) {
    // Skips empty peeks, when the poster has fallen behind, and the activation queued ahead of the
    // posts. A lost or reordered post fails the comparison below, because wParam must rise by
    // exactly one.
    if (!next(m) || m.message != win::msg::User) continue;
    ASSERT_EQ(m.wParam, expected);
    ++expected;
  }
  poster.join();
  // Peeked after the join, when nothing more can be posted, so a message here would be a
  // duplicate.
  EXPECT_FALSE(next(m));
}

TEST_F(HeadlessWindow, PostingToAStaleWindowFails) {
  const win::Handle w = open();
  win::destroyWindow(w);
  EXPECT_FALSE(win::postMessage(w, win::msg::User, 0, 0));
  // A handle that was never given out is refused just like one whose window is gone.
  EXPECT_FALSE(win::postMessage(w + 100, win::msg::User, 0, 0));
  EXPECT_TRUE(win::postMessage(0, win::msg::User, 0, 0));  // thread messages need no window
}

TEST_F(HeadlessWindow, CloseThroughTheDefaultProcedureDestroysTheWindow) {
  const win::Handle w = open();
  win::Message m;
  ASSERT_TRUE(next(m));
  ASSERT_TRUE(win::postMessage(w, win::msg::Close, 0, 0));
  ASSERT_TRUE(next(m));
  // One dispatch runs the whole chain: the procedure records Close, the default procedure destroys
  // the window, Destroy is sent from inside that call and the procedure posts its quit. With
  // Create that makes three records.
  win::dispatchMessage(m);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].message, win::msg::Close);
  EXPECT_EQ(sent[2].message, win::msg::Destroy);
  EXPECT_EQ(sent[2].mainAtTheTime, w);  // still there while Destroy runs
  EXPECT_EQ(win::mainWindow(), 0u);
  ASSERT_TRUE(next(m));  // the procedure's quit
  EXPECT_EQ(m.message, win::msg::Quit);
  EXPECT_EQ(m.wParam, 7u);
  win::destroyWindow(w);  // gone: nothing more is sent
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(HeadlessWindow, MessagesForAGoneWindowGoToTheDefaultProcedure) {
  const win::Handle w = open();
  // Posted while the window is alive, so the post succeeds and the message carries a handle that
  // is dead by the time it is dispatched.
  ASSERT_TRUE(win::postMessage(w, win::msg::User, 1, 0));
  win::destroyWindow(w);
  // Counted after destroyWindow, so the Destroy it sent is already included and whatever the pump
  // dispatches must add nothing.
  const size_t before = sent.size();
  win::Message m;
  while (next(m)) win::dispatchMessage(m);
  EXPECT_EQ(sent.size(), before);
}

TEST_F(HeadlessWindow, EachEmptyPeekFiresOneVirtualPeriod) {
  const win::Handle w = open();
  // The fixture leaves the timer on virtual time, where this 33 ms period passes through empty
  // peeks and not through waiting.
  ASSERT_NE(plat::timer::setEvent(33, 0, countingTimer, 0), 0u);
  win::Message m;
  ASSERT_TRUE(next(m));  // a message: no period
  EXPECT_EQ(timerCalls, 0);
  EXPECT_FALSE(next(m));
  EXPECT_EQ(timerCalls, 1);
  win::postMessage(w, win::msg::User, 0, 0);
  EXPECT_TRUE(next(m));
  EXPECT_EQ(timerCalls, 1);
  EXPECT_FALSE(next(m));
  EXPECT_FALSE(next(m));
  EXPECT_EQ(timerCalls, 3);
  // Three empty peeks of 33 ms each make 99; the two peeks that returned a message added no time.
  EXPECT_EQ(plat::timer::timeGetTime(), 99u);
}

// SetUp first starts the platform without a close, then the test body starts it again with the
// count given as parameter.
class TicksClose : public HeadlessWindow, public ::testing::WithParamInterface<int64_t> {};

// Runs a pump as the game does; the close comes after exactly N periods, once.
TEST_P(TicksClose, ComesOnceAfterThatManyPeriods) {
  const int64_t ticks = GetParam();
  start(ticks);
  ASSERT_NE(open(), 0u);
  ASSERT_NE(plat::timer::setEvent(33, 0, countingTimer, 0), 0u);
  // The -1 cannot equal a count of calls, so with a parameter of 0 a close before the first period
  // is told apart from no close at all.
  int closes = 0, callsAtClose = -1;
  win::Message m;
  // Five periods need only a handful of peeks, and the rest of the 50 would show a second close.
  // The close is counted but not dispatched, so the window stays open throughout.
  for (int i = 0; i < 50; ++i) {
    if (!next(m) || m.message != win::msg::Close) continue;
    ++closes;
    callsAtClose = timerCalls;
  }
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(callsAtClose, ticks);
}

INSTANTIATE_TEST_SUITE_P(Counts, TicksClose, ::testing::Values(0, 1, 5));

TEST_F(HeadlessWindow, NoTicksCloseWithoutTheOption) {
  ASSERT_NE(open(), 0u);
  win::Message m;
  for (int i = 0; i < 20; ++i) {
    // The message is judged only when a peek returned one; an empty peek has nothing to look at.
    if (next(m)) {
      EXPECT_NE(m.message, win::msg::Close);
    }
  }
}

TEST_F(HeadlessWindow, MessageBoxIsRecordedAndPrinted) {
  // Compared against the count so far, so boxes shown by earlier tests do not matter.
  const int before = win::lastMessageBox().count;
  ::testing::internal::CaptureStderr();
  win::messageBox(0, "Interrupt init failed", "Error");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Interrupt init failed\n");
  EXPECT_EQ(win::lastMessageBox().count, before + 1);
  EXPECT_EQ(win::lastMessageBox().text, "Interrupt init failed");
  EXPECT_EQ(win::lastMessageBox().title, "Error");
}

TEST_F(HeadlessWindow, HeadlessScreenIs640By480) {
  EXPECT_EQ(win::screenWidth(), 640);
  EXPECT_EQ(win::screenHeight(), 480);
}

// Real time: an empty peek waits for a period or a message, never forever.
class RealTimeWindow : public HeadlessWindow {
 protected:
  void SetUp() override {
    // The base has to come first: it starts the platform, and that start is what puts the timer on
    // virtual time.
    HeadlessWindow::SetUp();
    plat::timer::setVirtual(false);
  }
};

TEST_F(RealTimeWindow, AMessagePostedDuringTheWaitIsTaken) {
  const win::Handle w = open();
  win::Message m;
  ASSERT_TRUE(next(m));
  EXPECT_FALSE(next(m));  // no timer, no message: the wait ends by itself
  std::thread poster([w] { win::postMessage(w, win::msg::User, 99, 0); });
  bool got = false;
  // The post may land before or during any of these waits, so an empty peek just tries again.
  // Stopping at the first success leaves that message in m for the check below.
  for (int i = 0; i < 200 && !got; ++i) got = next(m);
  // Joined before the assertion, which returns on failure; destroying a thread that is still
  // joinable would end the whole program.
  poster.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(m.wParam, 99u);
}

TEST_F(RealTimeWindow, EmptyPeeksFollowTheTimer) {
  ASSERT_NE(open(), 0u);
  const uint32_t id = plat::timer::setEvent(1, 0, countingTimer, 0);
  ASSERT_NE(id, 0u);
  win::Message m;
  // Stops as soon as three periods have been delivered. The limit of 200 peeks turns a dead timer
  // into a failure instead of a hang.
  for (int i = 0; i < 200 && plat::timer::periodsDelivered() < 3; ++i) {
    if (next(m)) {
      EXPECT_EQ(m.message, win::msg::Activate);
    }
  }
  EXPECT_GE(plat::timer::periodsDelivered(), 3u);
  EXPECT_TRUE(plat::timer::killEvent(id));
}

}  // namespace
