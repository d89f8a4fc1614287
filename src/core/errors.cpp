/*
 * Formats each log line on the caller's stack, offers it to an optional sink, then writes it to
 * the file under a mutex.
 */
#include "core/errors.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/files.h"
#include "platform/platform.h"

uint32_t DDRVAL = 0;

namespace {
// The log may be written from the timer thread (its fatal texts), so lines are serialised.
std::mutex logMutex;
plat::files::File logFile;
std::atomic<LogSink> logSink{nullptr};
}  // namespace

uint16_t LOG_Open(const char* fileName) {
  std::lock_guard<std::mutex> lock(logMutex);
  // A second open while the file is open keeps the current file.
  if (plat::options().log && !logFile.isOpen()) logFile.open(fileName, plat::files::Mode::Write);
  return 1;
}

void LOG_Close() {
  std::lock_guard<std::mutex> lock(logMutex);
  logFile.close();
}

void LOG_SetSink(LogSink sink) { logSink.store(sink); }

void LOG_Printf(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  // Longer lines are cut to 1023 characters.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Runs before the lock is taken, so two threads can be inside the sink at once.
  if (LogSink sink = logSink.load()) sink(line);
  std::lock_guard<std::mutex> lock(logMutex);
  if (logFile.isOpen()) {
    logFile.write(line, std::char_traits<char>::length(line));
    logFile.write("\n", 1);
  }
}
