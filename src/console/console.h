// The console command processor and its line editor: a sorted table of named commands that
// any module registers, the tokeniser and prefix search that run a typed line, and the editor
// that turns the tick's new keys into an input line with history, recall and completion.
// Replies go to the control panel's console lines.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int kMaxCommands = 128;
constexpr int kCommandNameMax = 32;  // characters of a name
constexpr int kMaxWords = 256;
constexpr int kTokenBufferSize = 88;
constexpr int kHistoryLines = 256;
constexpr int kHistoryLineLen = 81;

// A command handler: the word count and the words (word 0 is the command); a non-zero result
// makes the editor open a new console line.
using ConsoleHandler = uint8_t (*)(uint32_t argc, char** argv);

struct ConsoleCommand {
  uint8_t inUse;
  char name[kCommandNameMax + 3];  // upper case, zero-terminated
  ConsoleHandler handler;
};

// Used slots are contiguous from slot 0, sorted by name compared after mapping A-Z to a-z.
extern ConsoleCommand commandTable[kMaxCommands];
extern uint32_t commandCount;
extern uint32_t conArgc;
extern char* conArgv[kMaxWords];
extern char tokenBuffer[kTokenBufferSize];
// Console shown and taking keys. Read by the timer thread (the joystick-0 key emulation).
extern std::atomic<uint8_t> consoleOpen;
extern char commandHistory[kHistoryLines][kHistoryLineLen];
extern uint8_t historyWrite, historyPos, historyOldest, historyValid;
extern uint8_t typeRepeatTicks, eraseRepeatTicks;

// Clears the table and registers the built-in commands.
void Con_Initialise();
void Con_Close();
// 1 added, inserted or replaced; 0 refused (name too long, table full).
int Con_AddCommand(const char* name, ConsoleHandler handler);
// Runs a line: the handler's result, or 1 (no word, no handler, unknown command).
uint8_t Con_Execute(const char* line);
// The slot the line's first word would run, or -1.
int Con_FindCommand(const char* line);
// The line editor: this tick's new keys (run by the tick while the console is open).
void CP_ConsoleKeys();
