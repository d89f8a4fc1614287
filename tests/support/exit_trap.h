// Test support: observe process exits and the diagnostic log.
// ExitTrap turns plat::exitProcess into a thrown ProcessExit, so a test can catch a normal
// exit or a fatal error and look at the code, the message box and the log.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

struct ProcessExit {
  int code;
};

class ExitTrap {
 public:
  ExitTrap();
  ~ExitTrap();
  ExitTrap(const ExitTrap&) = delete;
  ExitTrap& operator=(const ExitTrap&) = delete;
  // Text and title of the last message box, and how many boxes were shown since the trap began.
  std::string boxText() const;
  std::string boxTitle() const;
  int boxes() const;

 private:
  int boxesBefore_;
};

// Records every LOG_Printf line while alive.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::vector<std::string>& lines() const;
  bool contains(const std::string& text) const;  // some line contains text
  // Index of the first line containing text at or after from; -1 when none.
  int find(const std::string& text, int from = 0) const;
  void clear();
};

// Runs f, which must end in the fatal path (exit code 1); gives the message box text.
template <typename F>
std::string fatalText(F f) {
  ExitTrap trap;
  try {
    f();
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 1);
    return trap.boxText();
  }
  ADD_FAILURE() << "no fatal error";
  return "";
}
