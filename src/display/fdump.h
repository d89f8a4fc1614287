// The frame dump: log lines written only while the frame-dump flag is set, and a readable dump of
// an execute buffer. The frame loop clears the flag at the start and the end of every frame;
// nothing sets it, so the dump is there for a debugging session to switch on.
#pragma once
#include <cstddef>
#include <cstdint>

struct D3DEXECUTEDATA;

extern uint8_t frameDumpOn;

// Clear the flag: the frame loop's first and last steps.
void FDump_Begin();
void FDump_End();
// One log line, formatted like the log call into 1024 bytes, only while the flag is set.
void FDump_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Dumps the execute buffer of size bytes through FDump_Printf: its data's vertices (D3DVERTEX,
// or D3DTLVERTEX when transformed) and then its instructions with their operands, by their
// Direct3D names. What the data names outside the buffer is not read; the dump stops there.
void FDump_ExecuteBuffer(const void* buffer, size_t size, const D3DEXECUTEDATA& data, bool transformed);
