/*
 * Diverts process exits and log lines into the test. The exit hook throws ProcessExit, so code
 * that would end the process unwinds to a catch in the test instead. The log sink appends to one
 * vector that all LogCapture objects share. Both destructors set their slot to null and do not put
 * back an earlier hook or sink.
 */
#include "support/exit_trap.h"

#include <mutex>

#include "core/errors.h"
#include "platform/platform.h"
#include "platform/window.h"

namespace {
[[noreturn]] void throwExit(int code) { throw ProcessExit{code}; }
void throwingHook(int code) { throwExit(code); }

std::mutex logMutex;
std::vector<std::string> logLines;
void recordLine(const char* line) {
  std::lock_guard<std::mutex> lock(logMutex);
  logLines.emplace_back(line);
}
}  // namespace

// The baseline for boxes(): with 3 boxes shown before the trap and 5 now, it gives 2.
ExitTrap::ExitTrap() : boxesBefore_(plat::window::lastMessageBox().count) {
  plat::setExitHook(throwingHook);
}
ExitTrap::~ExitTrap() { plat::setExitHook(nullptr); }
std::string ExitTrap::boxText() const { return plat::window::lastMessageBox().text; }
std::string ExitTrap::boxTitle() const { return plat::window::lastMessageBox().title; }
int ExitTrap::boxes() const { return plat::window::lastMessageBox().count - boxesBefore_; }

LogCapture::LogCapture() {
  clear();
  LOG_SetSink(recordLine);
}
LogCapture::~LogCapture() { LOG_SetSink(nullptr); }
const std::vector<std::string>& LogCapture::lines() const { return logLines; }
bool LogCapture::contains(const std::string& text) const { return find(text) >= 0; }
int LogCapture::find(const std::string& text, int from) const {
  std::lock_guard<std::mutex> lock(logMutex);
  for (int i = from < 0 ? 0 : from; i < static_cast<int>(logLines.size()); ++i)
    if (logLines[i].find(text) != std::string::npos) return i;
  return -1;
}
void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(logMutex);
  logLines.clear();
}
