// The control panel: the debug font load, key bindings, timed text, the message ring and the
// console lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/ctrlpanel.h"
#include "panel_fixture.h"

namespace {

// Bindings take plain functions without an argument, so the calls are counted in globals that
// SetUp clears.
int calls = 0;
void countCall() { ++calls; }
int otherCalls = 0;
void countOther() { ++otherCalls; }

class Panel : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    consoleOpen = 0;
    calls = otherCalls = 0;
  }
  void TearDown() override {
    // The binding table is global, so each key code is cleared here and no test has to undo its
    // own. Unbinding a free code just returns 0.
    for (int k = 0; k < 256; ++k) CP_UnbindKey(static_cast<uint8_t>(k));
    PanelTest::TearDown();
  }
  // A slot counts as taken while it has frames left; the text in it says nothing about that.
  static int slotsInUse() {
    int n = 0;
    for (const TextSlot& t : textSlots) n += t.frames != 0;
    return n;
  }
  // The message lines from the start index on, as the overlay shows them on rows 10 to 19.
  static std::vector<std::string> shownMessages() {
    std::vector<std::string> out;
    // The ring is read from its oldest line and wraps: with start at 1, the tenth step reads line
    // (1 + 9) % 10 = 0.
    for (int i = 0; i < kMessageLines; ++i)
      out.push_back(messageLines.lines[(messageLines.start + i) % kMessageLines]);
    return out;
  }
};

TEST_F(Panel, TheDebugFontHoldsTheWholeGlyphSheet) {
  ASSERT_NE(fontFile, nullptr);
  EXPECT_EQ(fontImage.width, 256u);
  EXPECT_EQ(fontImage.height, 24u);
  EXPECT_NE(fontImage.palette, nullptr);
  // A fresh panel has just the prompt on its input line and 16 visible lines, which the console
  // tests build on.
  EXPECT_EQ(input(), ">");
  EXPECT_EQ(visibleLines, 16);
}

TEST_F(Panel, AFontTooSmallForTheGlyphsIsTheLoadError) {
  CP_Shutdown();
  DdsfImage small = makeDebugFont();
  // Cuts the sheet from 24 to 16 texel rows, one glyph row short. The texels are cut to match, so
  // the file itself is well formed and only its size can be refused.
  small.height = 16;
  small.texels.resize(size_t(small.width) * small.height);
  writeGameFile(dataDir, kDebugFontName, writeDdsf({small}));
  // The exit is caught by hand because the exit code is checked as well, which EXPECT_THROW cannot
  // do.
  try {
    CP_Init();
    FAIL() << "a cut font was taken";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  // rfind from position 0 tests for a prefix, so the file size that follows in the message is left
  // open.
  EXPECT_EQ(trap.boxText().rfind("Load Error (File {debug\\font.dds}", 0), 0u) << trap.boxText();
}

TEST_F(Panel, AMissingFontIsTheLoadError) {
  CP_Shutdown();
  std::filesystem::remove_all(dataDir / "debug");
  EXPECT_THROW(CP_Init(), ProcessExit);
  EXPECT_EQ(trap.boxText(), "Load Error (File {debug\\font.dds} of size 0 bytes)");
}

TEST_F(Panel, TextTwiceAtOneCellUsesOneSlotAndTheSecondText) {
  // A slot is matched by its column and row. The second call overwrites the first text, while
  // another column on the same row takes a new slot.
  EXPECT_EQ(CP_TextAt(3, 4, "first %d", 1), 1);
  EXPECT_EQ(CP_TextAt(3, 4, "second %d", 2), 1);
  EXPECT_EQ(slotsInUse(), 1);
  EXPECT_STREQ(textSlots[0].text, "second 2");
  EXPECT_EQ(textSlots[0].frames, 1);
  EXPECT_EQ(CP_TextAt(5, 4, "other"), 1);
  EXPECT_EQ(slotsInUse(), 2);
}

TEST_F(Panel, TimedTextKeepsItsFramesAndFullSlotsDropText) {
  EXPECT_EQ(CP_TextAtTimed(0, 0, 30, "timed"), 1);
  EXPECT_EQ(textSlots[0].frames, 30);
  EXPECT_EQ(CP_TextAt(0, 0, "again"), 1);
  EXPECT_EQ(textSlots[0].frames, 30) << "a matching slot keeps its count";
  // Takes the remaining slots with a different column each, so that none of them matches an
  // earlier one.
  for (int i = 1; i < kTextSlots; ++i) ASSERT_EQ(CP_TextAt(i, 1, "x"), 1);
  EXPECT_EQ(CP_TextAt(0, 2, "no room"), 0);
  const std::string longText(400, 'y');
  // A text for a cell that already has a slot is taken even when the table is full. It is cut to
  // 255 characters, with the terminator as the 256th.
  EXPECT_EQ(CP_TextAt(0, 0, "%s", longText.c_str()), 1);
  EXPECT_EQ(std::string(textSlots[0].text).size(), 255u);
}

TEST_F(Panel, WithTheOverlayTextOffNothingIsStored) {
  overlayTextOn = 0;
  // Returns 1 although nothing is kept, so the result only reports a full table and not whether
  // the text will be seen.
  EXPECT_EQ(CP_TextAt(1, 1, "hidden"), 1);
  CP_Message("hidden");
  EXPECT_EQ(slotsInUse(), 0);
  EXPECT_EQ(messageLines.write, 0u);
}

TEST_F(Panel, TheEleventhMessagePushesOutTheFirst) {
  for (int i = 1; i <= 10; ++i) CP_Message("message %d", i);
  EXPECT_EQ(shownMessages().front(), "message 1");
  // The tenth message marks the ring as wrapped while message 1 is still shown first. From the
  // eleventh on, each new one overwrites the oldest line and moves the start along.
  EXPECT_EQ(messageLines.wrapped, 1);
  CP_Message("message %d", 11);
  const std::vector<std::string> shown = shownMessages();
  EXPECT_EQ(shown.front(), "message 2") << "oldest of the newest ten at row 10";
  EXPECT_EQ(shown.back(), "message 11");
  CP_Message("message %d", 12);
  EXPECT_EQ(shownMessages().front(), "message 3");
}

TEST_F(Panel, BeforeTheRingFillsTheEmptyLinesFollow) {
  CP_Message("only");
  const std::vector<std::string> shown = shownMessages();
  EXPECT_EQ(shown[0], "only");
  EXPECT_EQ(shown[1], "");
}

TEST_F(Panel, AHeldBindingRunsEveryTickAOneShotOncePerPress) {
  ASSERT_EQ(CP_BindKey(0x1E, kBindHeld, countCall), 1);
  ASSERT_EQ(CP_BindKey(0x1F, kBindOneShot, countOther), 1);
  for (int t = 0; t < 4; ++t) {
    tick({0x1E, 0x1F});
    // The mark must not stop the held binding, nor make the one-shot take the next tick for a new
    // press.
    KeyState[0x1E] |= 0x80;  // a consumer marks the held key handled
  }
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(otherCalls, 1);
  // A tick with no key down ends the press, so the next tick with 0x1F counts as a new one.
  tick({});
  tick({0x1F});
  EXPECT_EQ(otherCalls, 2);
  EXPECT_EQ(calls, 4);
}

TEST_F(Panel, WithTheConsoleOverTheTextOnlyConsoleBindingsRun) {
  CP_BindKey(0x1E, kBindOneShot, countCall);
  CP_BindKey(0x1F, kBindOneShot | kBindConsole, countOther);
  // Bindings are held back only while the console is open and the overlay text is on. Then
  // kBindConsole decides, as the 0 and 1 below show.
  consoleOpen = 1;
  tick({0x1E, 0x1F});
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(otherCalls, 1);
  tick({});
  overlayTextOn = 0;  // nothing shown over: every binding runs
  tick({0x1E});
  EXPECT_EQ(calls, 1);
}

TEST_F(Panel, BindingsAreReplacedRefusedWhenFullAndUnbound) {
  LogCapture log;
  EXPECT_EQ(CP_BindKey(0x10, kBindOneShot, countCall), 1);
  // Binding a code again replaces both function and mode in place, so the count stays 1. The log
  // writes the code in hex, 0x10 as "10".
  EXPECT_EQ(CP_BindKey(0x10, kBindHeld, countOther), 1);
  EXPECT_TRUE(log.contains("Replacement Function bound to KeyCode 10"));
  EXPECT_EQ(bindingCount, 1);
  tick({0x10});
  tick({0x10});
  EXPECT_EQ(otherCalls, 2) << "the new function in held mode";
  // Starting at 0x40 keeps the filler codes clear of 0x10 and 0x11, which are needed afterwards.
  for (int k = 0x40; bindingCount < kMaxBindings; ++k)
    ASSERT_EQ(CP_BindKey(uint8_t(k), kBindHeld, countCall), 1);
  EXPECT_EQ(CP_BindKey(0x11, kBindHeld, countCall), 0);
  EXPECT_TRUE(log.contains("FAILED to bind function to KeyCode 11"));
  EXPECT_EQ(CP_UnbindKey(0x10), 1);
  EXPECT_EQ(CP_UnbindKey(0x10), 0);
  EXPECT_EQ(bindingCount, kMaxBindings - 1);
  EXPECT_EQ(CP_BindKey(0x11, kBindHeld, countCall), 1) << "the freed binding is taken";
}

TEST_F(Panel, TheWalkReachesABindingAfterAFreedOne) {
  CP_BindKey(0x10, kBindHeld, countOther);
  CP_BindKey(0x11, kBindHeld, countCall);
  // Leaves a hole in front of the second binding; a walk that stopped at the first free entry
  // would miss 0x11.
  CP_UnbindKey(0x10);
  tick({0x11});
  EXPECT_EQ(calls, 1);
}

TEST_F(Panel, ConsoleLinesScrollAtTheLastVisibleLine) {
  visibleLines = 3;
  CP_ConsolePrintf("one");
  CP_ConsolePrintf("two");
  EXPECT_EQ(consoleLine, 2);
  std::snprintf(consoleLines[59], kConsoleLineLen, "bottom");
  CP_ConsolePrintf("three");
  EXPECT_EQ(consoleLine, 2);
  EXPECT_EQ(line(0), "one");
  EXPECT_EQ(line(1), "two");
  EXPECT_EQ(line(2), "three");
  EXPECT_EQ(line(58), "bottom");
  EXPECT_EQ(line(59), "bottom") << "the last line keeps its text";
}

TEST_F(Panel, ConsoleRepliesAreCutToEightyCharacters) {
  const std::string longText(120, 'z');
  CP_ConsolePrintf("%s", longText.c_str());
  EXPECT_EQ(input().size(), 80u);
}

TEST_F(Panel, TheInputLineIsCutToTheLine) {
  const std::string longText(100, 'q');
  CP_SetInputLine(longText.c_str());
  // The 79 characters include the prompt, so 78 of the 100 are kept and the cursor stands on the
  // last column, 79.
  EXPECT_EQ(input().size(), 79u);
  EXPECT_EQ(consoleCursor, 79);
}

TEST_F(Panel, ShutdownFreesTheFontOnce) {
  LogCapture log;
  const uint32_t held = memBlocksHeld;
  CP_Shutdown();
  CP_Shutdown();
  // Two shutdowns give back one block, so the font is not freed twice.
  EXPECT_EQ(memBlocksHeld, held - 1);
  EXPECT_EQ(log.find("Control Panel Shutdown", log.find("Control Panel Shutdown") + 1), -1);
  EXPECT_TRUE(log.contains("Closing the command processor"));
  CP_Init();  // for the fixture's own shutdown
}

}  // namespace
