/*
 * Turns a tick's new keys into edits of the current console line and, on Return, into a command
 * call. CP_ConsoleKeys hands the keys to editKey; enterLine stores the text in the history ring
 * and passes that copy to Con_Execute, which splits it into words and calls the handler found by
 * bisection. Tab goes through the same split and search, so both paths overwrite the shared
 * conArgc, conArgv and tokenBuffer. The bisection relies on Con_AddCommand keeping the table
 * sorted, and Con_Initialise must come before any other registration because it empties the table.
 */
#include "console/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/sound.h"
#include "console/ctrlpanel.h"
#include "core/errors.h"
#include "core/input.h"
#include "core/objects.h"
#include "core/shell.h"
#include "visual/d3dmesh.h"
#include "visual/vbl.h"
#include "visual/visual.h"

ConsoleCommand commandTable[kMaxCommands];
uint32_t commandCount = 0;
uint32_t conArgc = 0;
// Pointers into tokenBuffer, good only until the next line is split; a handler that runs or looks
// up another line loses its own words.
char* conArgv[kMaxWords];
char tokenBuffer[kTokenBufferSize];
std::atomic<uint8_t> consoleOpen{0};
char commandHistory[kHistoryLines][kHistoryLineLen];
// The 8-bit indices wrap from 255 to 0 by themselves, which matches the 256 history lines; another
// ring size would need explicit wrapping.
uint8_t historyWrite = 0, historyPos = 0, historyOldest = 0, historyValid = 0;
uint8_t typeRepeatTicks = 4, eraseRepeatTicks = 3;

namespace {

// Running a line turns '/' into '\', so a backslash must stay an ordinary path character there and
// the apostrophe escapes instead.
constexpr char kExecuteEscape = '\'';
constexpr char kFindEscape = '\\';
constexpr int kMaxLineText = 78;  // characters after the prompt

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares at most n characters after mapping A-Z to a-z, as unsigned bytes.
int compareNames(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// Splits the line into words in tokenBuffer. A word starting with a double quote runs to the
// next double quote; the escape character takes the next character literally.
void tokenise(const char* line, char escape, bool slashToBackslash) {
  conArgc = 0;
  size_t out = 0, pos = 0;
  auto at = [&](size_t i) { return slashToBackslash && line[i] == '/' ? '\\' : line[i]; };
  for (;;) {
    while (line[pos] == ' ') ++pos;
    // Mended: the words stop where the buffer (or the word table) is full.
    if (line[pos] == 0 || conArgc == kMaxWords || out + 1 >= sizeof tokenBuffer) break;
    const bool quoted = line[pos] == '"';
    if (quoted) ++pos;
    conArgv[conArgc++] = tokenBuffer + out;
    for (; line[pos] != 0; ++pos) {
      char c = at(pos);
      // A quote ends only a word that began with one, so ab"c stays one word, while "a b"c gives
      // two: a b and c.
      if (quoted ? c == '"' : c == ' ') {
        if (quoted) ++pos;
        break;
      }
      if (c == escape) {
        // Mended: an escape character at the end of the line ends the word.
        if (line[pos + 1] == 0) {
          ++pos;
          break;
        }
        c = at(++pos);
      }
      // Characters that do not fit are dropped but still read, and the last byte stays free for
      // the terminator.
      if (out + 1 < sizeof tokenBuffer) tokenBuffer[out++] = c;
    }
    tokenBuffer[out++] = 0;
  }
}

// Bisection for the first word as a prefix of a name; the first name probed that begins with
// it wins.
int search() {
  // Mended: an empty first word (a lone pair of quotes) matches no command.
  if (conArgc == 0 || conArgv[0][0] == 0) return -1;
  const char* word = conArgv[0];
  const size_t len = std::strlen(word);
  // With just the 12 built-in commands, "e" probes slot 6 first and finds EXIT, though ECHO and
  // EXEC also begin with it; "exe" goes on through slots 3 and 4 to EXEC in slot 5.
  uint32_t low = 0, high = commandCount;
  for (;;) {
    const uint32_t middle = (low + high) / 2;
    // Stops an empty table, where the first middle is already 0.
    if (middle >= commandCount) return -1;
    const int cmp = compareNames(commandTable[middle].name, word, len);
    if (cmp == 0) return static_cast<int>(middle);
    if (cmp > 0) {
      // A bound that no longer moves means the range is used up; without this test, and its twin
      // below, an unknown word would loop for ever.
      if (high == middle) return -1;
      high = middle;
    } else {
      if (low == middle) return -1;
      low = middle;
    }
  }
}

// A word as a whole decimal number.
bool parseNumber(const char* word, long& out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  out = std::strtol(word, &end, 10);
  return end != word && *end == 0 && errno == 0;
}

// ---- Built-in commands ----

uint8_t conQuit(uint32_t, char**) {
  plat::window::postMessage(mainWindow, plat::window::msg::Close, 0, 0);
  return 1;
}

uint8_t conVersion(uint32_t, char**) {
  CP_ConsolePrintf("Console Version 1.2");
  CP_ConsolePrintf("VORNEL Version 1.0j");
  CP_ConsolePrintf("Command processor of the Corvanta engine");
  return 1;
}

uint8_t conExit(uint32_t, char**) {
  consoleOpen = 0;
  return 1;
}

uint8_t conCommands(uint32_t, char**) {
  std::string line;
  for (uint32_t i = 0; i < commandCount; ++i) {
    const std::string word = std::string(commandTable[i].name) + " ";
    if (line.size() + word.size() >= kConsoleColumns) {
      CP_ConsolePrintf("%s", line.c_str());
      line.clear();
    }
    line += word;
  }
  if (!line.empty()) CP_ConsolePrintf("%s", line.c_str());
  return 1;
}

uint8_t conEcho(uint32_t argc, char** argv) {
  if (argc < 2) return 1;
  std::string reply;
  for (uint32_t i = 1; i < argc; ++i) reply += std::string(argv[i]) + " ";
  CP_ConsolePrintf("%s", reply.c_str());
  return 1;
}

uint8_t conObjPos(uint32_t argc, char** argv) {
  if (argc != 2) {
    CP_ConsolePrintf("Obj_Pos [Object_Num]");
    return 1;
  }
  long n = 0;
  // The range tests must stand before the alive test, which indexes the pool with n.
  if (!parseNumber(argv[1], n) || n < 0 || n >= MAX_OBJECTS || !objectPool[n].alive) {
    CP_ConsolePrintf("Object not in use");
    return 1;
  }
  const WorldObject& o = objectPool[n];
  char where[kConsoleLineLen];
  std::snprintf(where, sizeof where, "X:%f Y:%f Z:%f", double(o.position.x), double(o.position.y),
                double(o.position.z));
  CP_ConsolePrintf("%s XR:%04X YR:%04X ZR:%04X", where, unsigned(o.angles[ANGLE_XR]),
                   unsigned(o.angles[ANGLE_YR]), unsigned(o.angles[ANGLE_ZR]));
  return 1;
}

uint8_t conCls(uint32_t, char**) {
  // Blanks only the lines above the input line; the zero result then keeps enterLine from opening
  // a new line, so the prompt stays on its row.
  for (int i = 0; i < consoleLine; ++i) consoleLines[i][0] = 0;
  return 0;
}

uint8_t conDisplayLines(uint32_t argc, char** argv) {
  if (argc != 2) {
    CP_ConsolePrintf("Display_Lines [Num Lines]");
    return 1;
  }
  long n = 0;
  if (!parseNumber(argv[1], n) || n < 1 || n > kConsoleLines) {
    CP_ConsolePrintf("Illegal number of lines");
    return 1;
  }
  visibleLines = static_cast<int32_t>(n);
  if (consoleLine >= n) consoleLine = static_cast<uint8_t>(n - 1);
  return 1;
}

uint8_t conCapture(uint32_t argc, char** argv) {
  // The counts 3 and 4 include the terminator, so "one" is not taken for "on".
  const bool on = argc == 2 && compareNames(argv[1], "on", 3) == 0;
  const bool off = argc == 2 && compareNames(argv[1], "off", 4) == 0;
  if (!on && !off) {
    CP_ConsolePrintf("Capture [Off/On]");
    return 1;
  }
  // Set before the reply, so "Capture On" reaches the log and "Capture Off" does not.
  captureOn = on ? 1 : 0;
  CP_ConsolePrintf(on ? "Capture On" : "Capture Off");
  return 1;
}

uint8_t conExec(uint32_t, char**) {
  CP_ConsolePrintf("**** Reserved command ****");
  return 1;
}

uint8_t conVisLoadVbl(uint32_t argc, char** argv) {
  if (argc != 2) {
    CP_ConsolePrintf("visLoadVBL [Filename]");
    return 1;
  }
  const uint16_t loaded = visLoadVBL(argv[1]);
  if (loaded == 0) CP_ConsolePrintf("Error no objects loaded");
  CP_ConsolePrintf("%d Objects Loaded", int(loaded));
  return 1;
}

uint8_t conMeshLoad(uint32_t argc, char** argv) {
  if (argc != 3) {
    CP_ConsolePrintf("MESH_Load [Filename.d3d] [Filename.dds] ");
    return 1;
  }
  visFlush();
  MESH_Load(argv[1], argv[2], 1);
  visReloadVBL();
  return 1;
}

// ---- The line editor ----

char* inputText() { return consoleLines[consoleLine] + 1; }
// Cursor 1 is the place just after the '>' prompt.
bool lineHasText() { return consoleCursor > 1; }
void rearm(uint8_t key, uint8_t ticks) { keyRepeat[key] = ticks; }

void enterLine() {
  if (captureOn) LOG_Printf("[CONS]:%s", consoleLines[consoleLine]);
  uint8_t result = 1;
  if (lineHasText()) {
    std::snprintf(commandHistory[historyWrite], kHistoryLineLen, "%s", inputText());
    if (++historyWrite == historyOldest) ++historyOldest;
    historyPos = historyWrite;
    historyValid = 1;
    // The line shows what ran: its '/' become '\' as it is read, the history keeps the text typed.
    for (char* c = inputText(); *c; ++c)
      if (*c == '/') *c = '\\';
    // The cast matters after a wrap: historyWrite 0 minus 1 is -1 as an int, but 255 as an 8-bit
    // index.
    result = Con_Execute(commandHistory[static_cast<uint8_t>(historyWrite - 1)]);
  }
  if (result != 0) CP_ConsoleNewLine();
  CP_SetInputLine("");
  rearm(dik::Return, typeRepeatTicks);
}

void historyBack() {
  if (!historyValid) return;
  // At the oldest line the input stays as it is.
  if (historyPos != historyOldest) CP_SetInputLine(commandHistory[--historyPos]);
  rearm(dik::Up, typeRepeatTicks);
}

void historyForward() {
  if (historyValid && historyPos != historyWrite && ++historyPos != historyWrite)
    CP_SetInputLine(commandHistory[historyPos]);
  else
    CP_SetInputLine("");
  rearm(dik::Down, typeRepeatTicks);
}

// Replaces the whole input with the upper-case name and a blank, so words typed after the command
// are lost: "e" can become "EXIT ".
void complete() {
  if (!lineHasText()) return;
  const int slot = Con_FindCommand(inputText());
  if (slot < 0) return;
  const std::string text = std::string(commandTable[slot].name) + " ";
  CP_SetInputLine(text.c_str());
}

void erase() {
  if (!lineHasText()) return;
  consoleLines[consoleLine][--consoleCursor] = 0;
  rearm(dik::Backspace, eraseRepeatTicks);
}

void typeKey(uint8_t key) {
  const uint8_t c = INP_KeyToAscii(key);
  // The last character goes in column 78 and its terminator in 79, the same limit CP_SetInputLine
  // applies to recalled text.
  if (c == 0 || consoleCursor >= kMaxLineText + 1) return;
  char* line = consoleLines[consoleLine];
  line[consoleCursor++] = static_cast<char>(c);
  line[consoleCursor] = 0;
  rearm(key, typeRepeatTicks);
}

// The typing sound of a key: Return its own, Tab, Backspace and a blank the space sound, the
// other keys with a character and F3, Up and Down the click; 0 for a key the editor ignores.
int16_t keySound(uint8_t key) {
  switch (key) {
    case dik::Return: return SAMPLE_KEY_RETURN;
    case dik::Tab:
    case dik::Backspace: return SAMPLE_KEY_SPACE;
    case dik::F3:
    case dik::Up:
    case dik::Down: return SAMPLE_KEY_CLICK;
    default: {
      const uint8_t c = INP_KeyToAscii(key);
      return c == 0 ? 0 : c == ' ' ? SAMPLE_KEY_SPACE : SAMPLE_KEY_CLICK;
    }
  }
}

void editKey(uint8_t key) {
  // The sound depends on the key alone, so it also plays when the edit changes nothing, as on a
  // full line.
  if (const int16_t sound = keySound(key)) Snd_Play(sound, 0, 0, 0, -1, 0);
  switch (key) {
    case dik::Return: return enterLine();
    case dik::F3:
      // Recalls the last line without moving historyPos, so Up and Down carry on from where they
      // were.
      if (historyValid) CP_SetInputLine(commandHistory[static_cast<uint8_t>(historyWrite - 1)]);
      return;
    case dik::Up: return historyBack();
    case dik::Down: return historyForward();
    case dik::Tab: return complete();
    case dik::Backspace: return erase();
    default: return typeKey(key);
  }
}

}  // namespace

void Con_Initialise() {
  LOG_Printf("Starting the command processor");
  for (ConsoleCommand& c : commandTable) c = ConsoleCommand{};
  commandCount = 0;
  Con_AddCommand("quit", conQuit);
  Con_AddCommand("version", conVersion);
  Con_AddCommand("exit", conExit);
  Con_AddCommand("commands", conCommands);
  Con_AddCommand("echo", conEcho);
  Con_AddCommand("Obj_Pos", conObjPos);
  Con_AddCommand("cls", conCls);
  Con_AddCommand("Display_lines", conDisplayLines);
  Con_AddCommand("Capture", conCapture);
  Con_AddCommand("Exec", conExec);
  Con_AddCommand("visLoadVBL", conVisLoadVbl);
  Con_AddCommand("MeshLoad", conMeshLoad);
}

void Con_Close() { LOG_Printf("Closing the command processor"); }

// Finds the first name not below the new one and inserts there. With COMMANDS, EXIT, QUIT and
// VERSION present, "echo" takes slot 1 and the last three move up one.
int Con_AddCommand(const char* name, ConsoleHandler handler) {
  if (std::strlen(name) > kCommandNameMax) {
    LOG_Printf("Command too long {%s}", name);
    return 0;
  }
  // Mended: the table takes an upper-case copy; the caller's text is left as it was.
  char upper[kCommandNameMax + 3] = {};
  for (size_t i = 0; name[i] != 0; ++i)
    upper[i] = (name[i] >= 'a' && name[i] <= 'z') ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
  uint32_t slot = 0;
  for (; slot < commandCount; ++slot) {
    const int cmp = compareNames(commandTable[slot].name, upper, sizeof upper);
    // Tested before the room check, so a handler can still be replaced in a full table.
    if (cmp == 0) {
      commandTable[slot].handler = handler;
      LOG_Printf("Replacing command {%s}", upper);
      return 1;
    }
    if (cmp > 0) break;
  }
  if (commandCount == kMaxCommands) {
    LOG_Printf("No more room to add {%s}", upper);
    return 0;
  }
  const bool append = slot == commandCount;
  // Runs from the top down, so no entry is overwritten before it has been copied.
  for (uint32_t i = commandCount; i > slot; --i) commandTable[i] = commandTable[i - 1];
  commandTable[slot].inUse = 1;
  std::memcpy(commandTable[slot].name, upper, sizeof upper);
  commandTable[slot].handler = handler;
  ++commandCount;
  LOG_Printf(append ? "Adding command {%s}" : "Inserting command {%s}", upper);
  return 1;
}

uint8_t Con_Execute(const char* line) {
  // Every '/' reads as '\', so file names may be typed either way.
  tokenise(line, kExecuteEscape, true);
  if (conArgc == 0) return 1;
  const int slot = search();
  if (slot < 0) {
    CP_ConsolePrintf("Unknown command");
    return 1;
  }
  const ConsoleHandler handler = commandTable[slot].handler;
  return handler ? handler(conArgc, conArgv) : 1;
}

int Con_FindCommand(const char* line) {
  tokenise(line, kFindEscape, false);
  return search();
}

void CP_ConsoleKeys() {
  for (uint32_t i = 0; i < currentKeys.newKeyCount && i < kMaxNewKeys; ++i) editKey(currentKeys.newKeys[i]);
}
