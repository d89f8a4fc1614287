// The command processor: the sorted table, prefix search, the tokeniser, the built-in
// commands, and the line editor driven by key scripts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/ctrlpanel.h"
#include "core/input.h"
#include "core/objects.h"
#include "display/vidctrl.h"
#include "panel_fixture.h"
#include "platform/window.h"

namespace {

// Shared by all tests in this program, so SetUp empties it. Each run adds one string with its
// words joined by '|', which lets a test tell the single word "a b" from the two words a|b.
std::vector<std::string> ran;  // the command words the recording handler saw

// Stands in for a real handler. argv[0] is the command word as typed, so a run of "echo x" is
// recorded as "echo|x". It returns 1 because a result of 0 has a meaning of its own to the line
// editor: the input line stays in place.
uint8_t recordRun(uint32_t argc, char** argv) {
  std::string words;
  for (uint32_t i = 0; i < argc; ++i) {
    if (i) words += '|';
    words += argv[i];
  }
  ran.push_back(words);
  return 1;
}

// The commands the other subsystems register but the display's "Res", whose own handler is
// registered beside them, plus the two built-ins that load visuals and meshes (registered here
// with the recording handler).
const char* const kModuleCommands[] = {
    "visLoadVBL", "MeshLoad", "ToggleWire", "Mesh_Info", "cone", "LoopPlay_Sample",
    "Play_Sample", "Stop_Sample", "Set_Volume", "Sample_Volume", "PAUSE_SOUND", "sedSave",
    "sedLoad", "sedActive", "WEATHER", "NDROPS", "frate", "diff", "mcam", "scam", "rfrict",
    "gfrict", "rres", "gres", "recspeed", "simDMode", "simEnumerateCars"};

class Console : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    ran.clear();
  }
  // Looks for an exact, case-sensitive match by walking the table, so it does not rely on the sort
  // order or on Con_FindCommand, which the tests check. Pass the name in upper case, as the table
  // stores it; -1 means absent.
  static int slotOf(const char* upperName) {
    for (uint32_t i = 0; i < commandCount; ++i)
      if (std::strcmp(commandTable[i].name, upperName) == 0) return static_cast<int>(i);
    return -1;
  }
  // Adding a name that is already in the table swaps its handler and still returns 1. That is how
  // visLoadVBL and MeshLoad, which otherwise answer with their own usage lines, come to record
  // their words instead of loading a file.
  static void registerAll() {
    for (const char* name : kModuleCommands) ASSERT_EQ(Con_AddCommand(name, recordRun), 1) << name;
    ASSERT_EQ(Con_AddCommand("Res", Res), 1);
  }
};

TEST_F(Console, AllThirtyEightCommandsSortWithUnderscoreBeforeLetters) {
  registerAll();
  // The list above has 27 names and "Res" makes 28; the other ten are built-ins that the list does
  // not name, such as CLS and ECHO. A command added on either side changes this number.
  ASSERT_EQ(commandCount, 38u);
  EXPECT_STREQ(commandTable[0].name, "CAPTURE");
  EXPECT_STREQ(commandTable[1].name, "CLS");
  EXPECT_STREQ(commandTable[2].name, "COMMANDS");
  EXPECT_STREQ(commandTable[3].name, "CONE");
  // The underscore (0x5F) lies after 'Z' (0x5A) but before 'a' (0x61). MESH_INFO therefore comes
  // before MESHLOAD only if names are compared in lower case; comparing the stored upper-case text
  // would reverse the two.
  EXPECT_LT(slotOf("MESH_INFO"), slotOf("MESHLOAD"));
  for (uint32_t i = 1; i < commandCount; ++i) {
    std::string a = commandTable[i - 1].name, b = commandTable[i].name;
    for (char& c : a) c = static_cast<char>(std::tolower(c));
    for (char& c : b) c = static_cast<char>(std::tolower(c));
    // Strictly less, so two equal names fail here as well as two in the wrong order.
    EXPECT_LT(a, b);
    EXPECT_EQ(commandTable[i].inUse, 1);
  }
}

struct PrefixCase {
  const char* typed;
  const char* runs;  // the upper-case name found
};

class PrefixSearch : public Console, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(PrefixSearch, RunsTheFirstNameProbed) {
  // The full table is needed: when several names share a prefix, the one found depends on which
  // slots the search visits, and so on how many names there are.
  registerAll();
  const int slot = Con_FindCommand(GetParam().typed);
  ASSERT_GE(slot, 0);
  EXPECT_STREQ(commandTable[slot].name, GetParam().runs);
}

// The match found need not be the first in the alphabet. "p" gives PLAY_SAMPLE although
// PAUSE_SOUND sorts before it, and "s" gives SEDLOAD although SAMPLE_VOLUME, SCAM and SEDACTIVE
// do. Adding a command can shift the slots and change these answers. "cap on" shows that the
// search stops at the end of the first word, and "Obj" that case does not matter.
INSTANTIATE_TEST_SUITE_P(Typed, PrefixSearch,
                         ::testing::Values(PrefixCase{"mesh", "MESH_INFO"}, PrefixCase{"s", "SEDLOAD"},
                                           PrefixCase{"p", "PLAY_SAMPLE"}, PrefixCase{"ECHO", "ECHO"},
                                           PrefixCase{"Obj", "OBJ_POS"}, PrefixCase{"cap on", "CAPTURE"},
                                           PrefixCase{"vis", "VISLOADVBL"}));

TEST_F(Console, UnknownWordsAndEmptyLinesRunNothing) {
  registerAll();
  EXPECT_EQ(Con_FindCommand("zz"), -1);
  EXPECT_EQ(Con_FindCommand("   "), -1) << "a line of blanks finds nothing";
  EXPECT_EQ(Con_FindCommand("\"\" x"), -1) << "nor does an empty quoted word";
  EXPECT_EQ(reply("zz top"), std::vector<std::string>{"Unknown command"});
  // A blank line counts as handled: the result is 1 and no reply is printed, so the input line
  // must not move. An unknown word, by contrast, prints a reply.
  const uint8_t before = consoleLine;
  EXPECT_EQ(Con_Execute("    "), 1);
  EXPECT_EQ(consoleLine, before);
  EXPECT_TRUE(ran.empty());
}

TEST_F(Console, RegistrationReplacesRefusesAndKeepsTheCallersText) {
  char name[] = "myCommand";
  EXPECT_EQ(Con_AddCommand(name, recordRun), 1);
  EXPECT_STREQ(name, "myCommand") << "the caller's text is not upper-cased";
  EXPECT_GE(slotOf("MYCOMMAND"), 0);
  // The second registration differs in case but hits the same entry and replaces its handler with
  // null. The name is still found afterwards, so running it returns 1 and leaves the record empty.
  EXPECT_EQ(Con_AddCommand("MYCOMMAND", nullptr), 1);
  EXPECT_EQ(Con_Execute("mycommand"), 1) << "no handler: nothing runs";
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(Con_AddCommand("abcdefghijklmnopqrstuvwxyz0123456", recordRun), 0) << "33 characters";
  EXPECT_EQ(Con_AddCommand("abcdefghijklmnopqrstuvwxyz012345", recordRun), 1) << "32 characters";
}

TEST_F(Console, TheHundredAndTwentyNinthNameIsRefusedButReplacingStillWorks) {
  LogCapture log;
  // The count makes each name new, and a successful add raises it by one. A repeated name would
  // replace an entry, leave the count alone and keep this loop running for ever.
  while (commandCount < kMaxCommands) {
    const std::string name = std::string("c") + std::to_string(commandCount);
    ASSERT_EQ(Con_AddCommand(name.c_str(), recordRun), 1);
  }
  // "zzz" would go at the end of the sorted table and "aaa" at the front, so both the append and
  // the insert are tried on a full table.
  EXPECT_EQ(Con_AddCommand("zzz", recordRun), 0);
  EXPECT_EQ(Con_AddCommand("aaa", recordRun), 0) << "no room to insert either";
  EXPECT_TRUE(log.contains("No more room to add {ZZZ}"));
  EXPECT_TRUE(log.contains("No more room to add {AAA}"));
  // Replacing needs no free slot, so it works on a full table. The run below proves that the new
  // handler took over, since the built-in echo would not add to the record.
  EXPECT_EQ(Con_AddCommand("echo", recordRun), 1);
  EXPECT_TRUE(log.contains("Replacing command {ECHO}"));
  Con_Execute("echo x");
  EXPECT_EQ(ran, std::vector<std::string>{"echo|x"});
}

struct TokenCase {
  const char* line;
  std::vector<std::string> words;
};

class Tokens : public Console, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(Tokens, SplitTheLine) {
  // No other command in the table at this point starts with "t", so the lines below reach the
  // recording handler.
  Con_AddCommand("t", recordRun);
  Con_Execute(GetParam().line);
  ASSERT_EQ(ran.size(), 1u);
  std::string expected;
  for (size_t i = 0; i < GetParam().words.size(); ++i) expected += (i ? "|" : "") + GetParam().words[i];
  EXPECT_EQ(ran[0], expected);
}

// Quotes keep blanks inside a word, and a missing closing quote is taken as ending with the line.
// An apostrophe is dropped and the character after it is taken literally, so '" yields a plain
// quote mark. Slashes become backslashes, and "" still counts as an argument, an empty one.
INSTANTIATE_TEST_SUITE_P(
    Lines, Tokens,
    ::testing::Values(TokenCase{"t  a   b ", {"t", "a", "b"}},
                      TokenCase{"t \"a b\" c", {"t", "a b", "c"}},
                      TokenCase{"t \"open quote", {"t", "open quote"}},
                      TokenCase{"t it's", {"t", "its"}},             // the apostrophe escapes
                      TokenCase{"t '\"x", {"t", "\"x"}},
                      TokenCase{"t ab'", {"t", "ab"}},               // an escape at the end ends the word
                      TokenCase{"t obj/menu.vbl", {"t", "obj\\menu.vbl"}},
                      TokenCase{"t \"\"", {"t", ""}}));

TEST_F(Console, TheWordBufferIsBounded) {
  Con_AddCommand("t", recordRun);
  std::string longLine = "t";
  // With their terminators, "t" takes 2 bytes, word0 to word9 take 60 and word10 to word59 take
  // 350, 412 in all. That is more than the buffer holds, so later words are dropped and the count
  // stays below 60.
  for (int i = 0; i < 60; ++i) longLine += " word" + std::to_string(i);
  Con_Execute(longLine.c_str());
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_LT(conArgc, 60u);
  size_t used = 0;
  for (uint32_t i = 0; i < conArgc; ++i) used += std::strlen(conArgv[i]) + 1;
  EXPECT_LE(used, sizeof tokenBuffer);
  const std::string oneWord(300, 'x');
  Con_Execute(("t " + oneWord).c_str());
  // "t" and its terminator use 2 bytes and the long word's own terminator 1, which leaves the
  // buffer size less 3 for its characters. The word is cut to fit rather than dropped.
  EXPECT_EQ(std::strlen(conArgv[1]), sizeof tokenBuffer - 3);
}

TEST_F(Console, EchoRepliesWithTheWordsAsText) {
  EXPECT_EQ(reply("echo \"a b\" c"), std::vector<std::string>{"a b c "});
  // The words must reach the output as plain text. Used as a format string, "%s" and "%d" would
  // make the printing code read arguments that were not passed.
  EXPECT_EQ(reply("echo 100%s %d"), std::vector<std::string>{"100%s %d "});
  EXPECT_TRUE(reply("echo").empty());
}

TEST_F(Console, VersionNamesNoPerson) {
  const std::vector<std::string> lines = reply("version");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Console Version 1.2");
  EXPECT_EQ(lines[1], "VORNEL Version 1.0j");
  EXPECT_EQ(lines[2].find(" by "), std::string::npos);
}

TEST_F(Console, CommandsListsEveryNameInLinesShorterThanEighty) {
  registerAll();
  const std::vector<std::string> lines = reply("commands");
  std::string all;
  for (const std::string& l : lines) {
    EXPECT_LT(l.size(), 80u);
    all += l;
  }
  std::string expected;
  for (uint32_t i = 0; i < commandCount; ++i) expected += std::string(commandTable[i].name) + " ";
  // Each name carries its trailing blank, so joining the reply lines gives back the table in
  // order. This catches a name lost, doubled or split where one line ends and the next begins.
  EXPECT_EQ(all, expected);
  // Makes sure the list really wrapped; with a single line the width check above would prove
  // little.
  EXPECT_GT(lines.size(), 1u);
}

// Names sorted before "CAPTURE" fill the first reply line to width; "CAPTURE " follows on it
// only while the line stays shorter than 80 columns.
struct PackCase {
  size_t lastName;  // the third name's length; the first two have 23 characters
  const char* firstWordOfLineTwo;
};
class CommandsPacking : public Console, public ::testing::WithParamInterface<PackCase> {};

TEST_P(CommandsPacking, KeepsEveryLineShorterThanEighty) {
  // Each head is 2 + 21 = 23 characters, 24 with its blank, so two of them fill 48 columns. The
  // third name then brings the line to 71 or 72. Handlers are null because the names are listed,
  // not run.
  for (const char* head : {"AA", "AB"}) ASSERT_EQ(Con_AddCommand((head + std::string(21, 'X')).c_str(), nullptr), 1);
  ASSERT_EQ(Con_AddCommand(("AC" + std::string(GetParam().lastName - 2, 'X')).c_str(), nullptr), 1);
  const std::vector<std::string> lines = reply("commands");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, lines[1].find(' ')), GetParam().firstWordOfLineTwo);
  for (const std::string& l : lines) EXPECT_LT(l.size(), 80u) << l;
}

INSTANTIATE_TEST_SUITE_P(Edge, CommandsPacking,
                         ::testing::Values(PackCase{22, "CLS"},        // 71 + "CAPTURE " = 79 columns
                                           PackCase{23, "CAPTURE"}));  // 72 + 8 would be 80

TEST_F(Console, ObjPosShowsALiveObjectOnly) {
  OBJ_ResetPool();
  WorldObject* o = OBJ_Alloc();
  ASSERT_NE(o, nullptr);
  o->position = Vec3{1.5f, -2.0f, 3.25f};
  // Angles are printed as four upper-case hex digits padded with zeros, so 0x10 shows as 0010 and
  // 0x2 as 0002.
  o->angles[ANGLE_XR] = 0x10;
  o->angles[ANGLE_YR] = 0xABCD;
  o->angles[ANGLE_ZR] = 0x2;
  const std::string n = std::to_string(o->poolIndex);
  EXPECT_EQ(reply(("Obj_Pos " + n).c_str()),
            std::vector<std::string>{"X:1.500000 Y:-2.000000 Z:3.250000 XR:0010 YR:ABCD ZR:0002"});
  // A free slot, an index past the pool, a negative number and a number with trailing text all get
  // the same reply. Only a missing argument brings the usage line.
  EXPECT_EQ(reply("Obj_Pos 511"), std::vector<std::string>{"Object not in use"});
  EXPECT_EQ(reply("Obj_Pos 512"), std::vector<std::string>{"Object not in use"});
  EXPECT_EQ(reply("Obj_Pos -1"), std::vector<std::string>{"Object not in use"});
  EXPECT_EQ(reply("Obj_Pos 1x"), std::vector<std::string>{"Object not in use"});
  EXPECT_EQ(reply("Obj_Pos"), std::vector<std::string>{"Obj_Pos [Object_Num]"});
}

struct ReplyCase {
  const char* line;
  std::vector<std::string> replies;
};

class Replies : public Console, public ::testing::WithParamInterface<ReplyCase> {};

// Compares the whole list of replies, so an extra line fails the case just as a wrong one does.
TEST_P(Replies, AreTheCommandsOwn) { EXPECT_EQ(reply(GetParam().line), GetParam().replies); }

// Display_lines refuses 0, 61 and text that is not a number, while 1 and 60 are accepted in the
// tests below. A wrong number of arguments gives the usage line instead. The on/off word of
// Capture is matched without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Builtins, Replies,
    ::testing::Values(ReplyCase{"Display_lines 61", {"Illegal number of lines"}},
                      ReplyCase{"Display_lines 0", {"Illegal number of lines"}},
                      ReplyCase{"Display_lines many", {"Illegal number of lines"}},
                      ReplyCase{"Display_lines", {"Display_Lines [Num Lines]"}},
                      ReplyCase{"Display_lines 1 2", {"Display_Lines [Num Lines]"}},
                      ReplyCase{"Capture ON", {"Capture On"}}, ReplyCase{"capture off", {"Capture Off"}},
                      ReplyCase{"Capture maybe", {"Capture [Off/On]"}},
                      ReplyCase{"Capture", {"Capture [Off/On]"}},
                      ReplyCase{"Exec anything", {"**** Reserved command ****"}},
                      ReplyCase{"visLoadVBL", {"visLoadVBL [Filename]"}},
                      ReplyCase{"visLoadVBL a b", {"visLoadVBL [Filename]"}},
                      ReplyCase{"MeshLoad track1.d3d", {"MESH_Load [Filename.d3d] [Filename.dds] "}}));

// The input line moves up to n - 1 once it lies at or beyond line n.
struct LinesEdge {
  uint8_t at, n, after;
};
class DisplayLinesEdge : public Console, public ::testing::WithParamInterface<LinesEdge> {};

TEST_P(DisplayLinesEdge, MovesTheInputLineOnlyFromLineNOn) {
  for (int i = 0; i < GetParam().at; ++i) CP_ConsoleNewLine();
  ASSERT_EQ(consoleLine, GetParam().at);
  Con_Execute(("Display_lines " + std::to_string(GetParam().n)).c_str());
  EXPECT_EQ(consoleLine, GetParam().after);
}

// With 4 lines the valid rows are 0 to 3: an input line on row 3 stays, and one on row 4 or 5
// moves to 3. With 1 line, row 0 is the sole row left.
INSTANTIATE_TEST_SUITE_P(Edge, DisplayLinesEdge,
                         ::testing::Values(LinesEdge{3, 4, 3}, LinesEdge{4, 4, 3}, LinesEdge{5, 4, 3},
                                           LinesEdge{0, 1, 0}));

TEST_F(Console, DisplayLinesMovesTheInputLineUp) {
  for (int i = 0; i < 6; ++i) CP_ConsoleNewLine();
  ASSERT_EQ(consoleLine, 6);
  Con_Execute("Display_lines 4");
  EXPECT_EQ(visibleLines, 4);
  EXPECT_EQ(consoleLine, 3);
  // Raising the limit again does not move the input line back down; it stays where the smaller
  // limit put it.
  Con_Execute("Display_lines 60");
  EXPECT_EQ(consoleLine, 3);
}

TEST_F(Console, CaptureEchoesConsoleLinesToTheLog) {
  LogCapture log;
  Con_Execute("Capture on");
  EXPECT_EQ(captureOn, 1);
  Con_Execute("echo hello");
  EXPECT_TRUE(log.contains("[CONS]:hello "));
}

TEST_F(Console, ClsEmptiesTheLinesAboveAndKeepsTheInputLine) {
  Con_Execute("echo one");
  Con_Execute("echo two");
  // The two echoes have moved the input line down, so there are filled rows above it for the loop
  // below to check.
  const uint8_t at = consoleLine;
  EXPECT_EQ(Con_Execute("cls"), 0);
  EXPECT_EQ(consoleLine, at);
  for (int i = 0; i < at; ++i) EXPECT_EQ(line(i), "") << i;
}

TEST_F(Console, ExitClosesTheConsoleAndQuitPostsTheClose) {
  Con_Execute("exit");
  EXPECT_EQ(consoleOpen.load(), 0);
  Con_Execute("quit");
  // Quit does not close anything by itself here: it puts a close message in the window's queue,
  // and the test takes it out to look at it.
  plat::window::Message m;
  ASSERT_TRUE(plat::window::peekMessage(m));
  EXPECT_EQ(m.message, plat::window::msg::Close);
}

// ---- The line editor ----

TEST_F(Console, TypingAndReturnRunTheLine) {
  type("echo Hi!");
  EXPECT_EQ(input(), ">echo Hi!");
  // The prompt holds column 0, so the 8 typed characters put the cursor at 9, and an empty line
  // has it at 1.
  EXPECT_EQ(consoleCursor, 9);
  tap(dik::Return);
  EXPECT_EQ(line(0), ">echo Hi!");
  EXPECT_EQ(line(1), "Hi! ");
  // The typed line stays on row 0, the reply takes row 1 and a fresh prompt opens on row 2.
  EXPECT_EQ(consoleLine, 2);
  EXPECT_EQ(input(), ">");
  EXPECT_EQ(consoleCursor, 1);
  EXPECT_STREQ(commandHistory[0], "echo Hi!");
}

TEST_F(Console, ReturnTurnsSlashesIntoBackslashesInTheLineItself) {
  type("echo a/b");
  tap(dik::Return);
  EXPECT_EQ(line(0), ">echo a\\b") << "the line shows what ran";
  EXPECT_EQ(line(1), "a\\b ");
  // The history copy has to be taken before the slashes are changed; otherwise recalling the line
  // would bring back a\b.
  EXPECT_STREQ(commandHistory[0], "echo a/b") << "the history keeps what was typed";
}

TEST_F(Console, AnEmptyLineOpensANewLineAndRunsNothing) {
  tap(dik::Return);
  EXPECT_EQ(consoleLine, 1);
  EXPECT_EQ(historyValid, 0);
}

TEST_F(Console, AResultOfZeroKeepsTheInputLineInPlace) {
  type("cls");
  tap(dik::Return);
  // cls returns 0, so Return writes a new prompt on the same row instead of opening another one.
  EXPECT_EQ(consoleLine, 0);
  EXPECT_EQ(input(), ">");
}

TEST_F(Console, BackspaceAndTheLineLimit) {
  tap(dik::Backspace);
  EXPECT_EQ(input(), ">") << "nothing to erase";
  type("ab");
  tap(dik::Backspace);
  EXPECT_EQ(input(), ">a");
  // 0x1E is the key code for 'a'. Ninety presses are more than the line can take, so the surplus
  // ones must be ignored without moving the cursor.
  for (int i = 0; i < 90; ++i) tap(0x1E);
  EXPECT_EQ(input().size(), 79u) << "78 characters after the prompt";
  EXPECT_EQ(consoleCursor, 79);
}

TEST_F(Console, HeldKeysRepeatAtTheirIntervals) {
  // Held for ticks 0 to 8, the key types at 0, 4 and 8, which gives three letters. Backspace held
  // for ticks 0 to 6 erases at 0, 3 and 6, which removes all three. The empty tick after each loop
  // releases the key.
  for (int t = 0; t < 9; ++t) tick({0x1E});  // 'a': typed at once, then every 4 ticks
  tick({});
  EXPECT_EQ(input(), ">aaa");
  for (int t = 0; t < 7; ++t) tick({dik::Backspace});  // erased at once, then every 3 ticks
  tick({});
  EXPECT_EQ(input(), ">");
}

TEST_F(Console, TabCompletesTheFirstWordAndDropsTheRest) {
  registerAll();
  type("vis foo");
  tap(dik::Tab);
  EXPECT_EQ(input(), ">VISLOADVBL ");
  // One column for the prompt, ten for VISLOADVBL and one for the blank added after it.
  EXPECT_EQ(consoleCursor, 12);
  CP_SetInputLine("");
  tap(dik::Tab);
  EXPECT_EQ(input(), ">");
  type("   ");
  tap(dik::Tab);
  EXPECT_EQ(input(), ">   ") << "blanks complete to nothing";
}

TEST_F(Console, HistoryRecallBrowsesAndF3TakesTheLastLine) {
  for (const char* l : {"echo 1", "echo 2", "echo 3"}) {
    type(l);
    tap(dik::Return);
  }
  tap(dik::F3);
  EXPECT_EQ(input(), ">echo 3");
  CP_SetInputLine("");
  // Up still starts at the newest line, so F3 copied that line without moving the place from which
  // the history is browsed.
  tap(dik::Up);
  EXPECT_EQ(input(), ">echo 3");
  tap(dik::Up);
  tap(dik::Up);
  EXPECT_EQ(input(), ">echo 1");
  tap(dik::Up);
  EXPECT_EQ(input(), ">echo 1") << "stops at the oldest";
  tap(dik::Down);
  EXPECT_EQ(input(), ">echo 2");
  tap(dik::Down);
  tap(dik::Down);
  EXPECT_EQ(input(), ">") << "past the newest the line is empty";
  tap(dik::Down);
  EXPECT_EQ(input(), ">");
}

// Every slot of the history holds text, so a step past the newest line would show.
TEST_F(Console, DownOnTheNewestPositionEmptiesTheLine) {
  // After one command the write position is slot 1, which now holds "stale 1". If Down read the
  // slot instead of emptying the line, that text would appear.
  for (int i = 0; i < 256; ++i) std::snprintf(commandHistory[i], sizeof commandHistory[i], "stale %d", i);
  type("echo 1");
  tap(dik::Return);
  ASSERT_EQ(historyPos, historyWrite);
  type("abc");
  tap(dik::Down);
  EXPECT_EQ(input(), ">");
  EXPECT_EQ(historyPos, historyWrite);
  tap(dik::Up);
  EXPECT_EQ(input(), ">echo 1");
  tap(dik::Down);
  EXPECT_EQ(input(), ">") << "stepping onto the newest position empties the line";
}

TEST_F(Console, WithoutHistoryUpDoesNothingAndDownEmpties) {
  type("abc");
  tap(dik::Up);
  EXPECT_EQ(input(), ">abc");
  tap(dik::F3);
  EXPECT_EQ(input(), ">abc");
  // Down clears typed text even with no history, while Up and F3 leave it alone because there is
  // nothing to recall.
  tap(dik::Down);
  EXPECT_EQ(input(), ">");
}

TEST_F(Console, AfterTwoHundredFiftySixLinesTheOldestIsDropped) {
  for (int i = 0; i < 256; ++i) {
    std::string line = "e";
    line += std::to_string(i);  // appended: building it with + trips a false restrict warning of GCC 12
    CP_SetInputLine(line.c_str());
    tap(dik::Return);
  }
  // The 256th line fills the last slot and the write position wraps to 0. That slot, which held
  // e0, is next to be overwritten and no longer counts, so 255 lines, e1 to e255, can be recalled.
  EXPECT_EQ(historyWrite, 0);
  EXPECT_EQ(historyOldest, 1);
  // More steps than there are lines, to show that browsing stops at the oldest one and does not
  // wrap round to the newest.
  for (int i = 0; i < 300; ++i) tap(dik::Up);
  EXPECT_EQ(input(), ">e1") << "e0 was dropped";
}

}  // namespace
