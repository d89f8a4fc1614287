// The application shell: entry, start-up order, message pump, window procedure, the normal
// exit, the fatal-error path and the release-all sequence shared by both exits.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/window.h"

extern plat::window::Handle mainWindow;
extern uintptr_t appInstance;
// Low word of the last activation: 0 inactive, 1 active, 2 activated by a click. Read by the
// timer thread.
extern std::atomic<uint16_t> appActive;
// Set non-zero by any module to make the running message pump return.
extern std::atomic<uint32_t> loopDone;

using FrameFn = void (*)();

// The user code WinMain runs after start-up; null = the game main. The network peer test
// program puts its own session here.
extern FrameFn userMain;

int WinMain(uintptr_t instance, uintptr_t prevInstance, const char* cmdLine, int showCmd);
int SYS_PumpMessages(FrameFn frame);
intptr_t SYS_WindowProc(plat::window::Handle w, uint32_t message, uintptr_t wParam, intptr_t lParam);

// DirectXVersion codes: 0, 0x100, 0x200, 0x300, 0x500, 0x501. OsPlatform: 0, 1 (95), 2 (NT).
void SYS_GetDirectXVersion(uint32_t* version, uint32_t* platform);
void SYS_ReleaseAll();
// Begins a program life: release-all may run once more. WinMain calls it first; tests that
// drive the exits without WinMain call it too.
void SYS_BeginLife();
[[noreturn]] void SYS_Exit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Any thread. On the timer thread the message is handed to the main thread, which runs the
// one fatal path (release-all, the box, exit code 1).
[[noreturn]] void SYS_FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The DirectDraw/Direct3D failure convention: logs what failed and the fatal line with the
// source file and DDRVAL, then SYS_FatalError("Error Message:\n%s", ERR_DDText(DDRVAL)).
[[noreturn]] void SYS_DirectXFatal(const char* what, long line, const char* sourceFile);
