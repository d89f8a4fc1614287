// Diagnostics and DirectX result texts: the one log call every module uses, the result
// global of the DirectDraw/Direct3D calls and the table that turns a result into text.
#pragma once
#include <cstdint>

// Opens the diagnostic log; returns 1. The log is written only when the program was started
// with --log (into the named file below the data root); otherwise every log call is silent.
uint16_t LOG_Open(const char* fileName);
void LOG_Close();
// One printf-style diagnostic line ("+ MODULE: text", "! MODULE: problem", ...).
void LOG_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Tests can watch the log lines (called for every line, whether or not a file is open).
using LogSink = void (*)(const char* line);
void LOG_SetSink(LogSink sink);

// Result of the last DirectDraw or Direct3D call whose failure the program tests.
extern uint32_t DDRVAL;

// The text of a DirectDraw or Direct3D result; "Unrecognized error value." for unknown codes.
const char* ERR_DDText(uint32_t result);
