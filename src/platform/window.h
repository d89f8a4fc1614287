// Window, message queue, message box, cursor and process priority: the stand-in for the
// windowing calls of the game. Message numbers keep their Windows values.
#pragma once
#include <cstdint>
#include <string>

namespace plat::window {

using Handle = uintptr_t;  // 0 = no window

namespace msg {
constexpr uint32_t Create = 0x0001;
constexpr uint32_t Destroy = 0x0002;
constexpr uint32_t Activate = 0x0006;
constexpr uint32_t Paint = 0x000F;
constexpr uint32_t Close = 0x0010;
constexpr uint32_t Quit = 0x0012;
constexpr uint32_t SysCommand = 0x0112;
constexpr uint32_t MciNotify = 0x03B9;
constexpr uint32_t User = 0x0400;
}  // namespace msg

// System-command values (first parameter of SysCommand, low four bits masked).
constexpr uintptr_t kScScreenSave = 0xF140;
constexpr uintptr_t kScMonitorPower = 0xF170;
// Activation states (low word of Activate's first parameter).
constexpr uintptr_t kWaInactive = 0, kWaActive = 1, kWaClickActive = 2;
// MCI completion flags (first parameter of MciNotify).
constexpr uintptr_t kMciNotifySuccessful = 0x0001;

struct Message {
  Handle window = 0;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

using Proc = intptr_t (*)(Handle, uint32_t, uintptr_t, intptr_t);

struct ClassDesc {
  std::string name;
  Proc proc = nullptr;
};
// Returns false when the class cannot be registered: no name or procedure, a class of that
// name already registered, or the test switch.
bool registerClass(const ClassDesc& desc);

// Creates the one game window (title shown by the SDL backend; headless keeps it in memory).
// Sends Create to the procedure, then queues an activation (kWaActive) as a shown window gets.
// Returns 0 on failure (unknown class, a window already exists, no display, or the switch).
// Under SDL the window is full-screen desktop, or 640x480 and resizable with --window; the
// position and size given are not used.
Handle createWindow(const std::string& className, const std::string& title, int x, int y,
                    int width, int height);
// Sends Destroy to the procedure (which normally posts Quit) and removes the window. Unknown
// handles, and a window already being destroyed, are ignored.
void destroyWindow(Handle w);
Handle mainWindow();
// Size of the primary screen (640x480 headless; the desktop size under SDL).
int screenWidth();
int screenHeight();
void updateWindow(Handle w);
void setFocus(Handle w);

// Takes one message without waiting; false when none is queued. Also reads the SDL event
// queue (main thread), posts the --ticks close, and in virtual time fires one timer period
// each time it finds the queue empty. In real time, when no timer period has passed since
// the last empty return, it waits (briefly, without spinning) for a period or a message first.
bool peekMessage(Message& out);
// Posts from any thread. False for a window handle that is neither 0 nor the live window.
bool postMessage(Handle w, uint32_t message, uintptr_t wParam, intptr_t lParam);
void postQuitMessage(int code);
void translateMessage(const Message& m);
intptr_t dispatchMessage(const Message& m);
intptr_t defWindowProc(Handle w, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Sends a message straight to the procedure (tests and the backend use it).
intptr_t sendMessage(Handle w, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Shows text in a box titled title (SDL's box when an SDL window exists and this is the main
// thread) and always on stderr as "<title>: <text>". Returns when the user closed it. The last
// box shown is kept for tests (read it on the main thread).
void messageBox(Handle owner, const std::string& text, const std::string& title);
struct BoxRecord {
  int count = 0;
  std::string text, title;
};
const BoxRecord& lastMessageBox();

void showCursor(bool show);
bool cursorShown();

enum class Priority { Normal, High, Idle };
// Harmless: the priority is only recorded.
void setPriority(Priority p);
Priority priority();

// Test switches.
void failNextRegisterClass();
void failNextCreateWindow();

// Back to the start: the window removed without messages, classes, queue, records and switches
// cleared (plat::shutdown and tests).
void resetAll();

}  // namespace plat::window
