// Outside programs the tests run (sox, python3, xdotool...): before a command line or a program is
// started, each program it names is looked up (testing/programlookup.h), and one that cannot be
// started fails the test with its name and the Debian package that brings it, instead of leaving
// the test to fail later on an empty output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/programlookup.h"

namespace kvtest {

// Fails the test, naming the program and its package, when `program` cannot be started; whether
// it can.
inline bool ExpectCanStart(const std::string& program) {
  if (CanStartProgram(program)) return true;
  ADD_FAILURE() << CannotStartMessage(program);
  return false;
}

// Fails the test for each program of the command line that cannot be started; whether all can.
inline bool ExpectCanStartCommand(const std::string& command) {
  bool all = true;
  for (const std::string& program : ProgramsOfCommand(command)) all = ExpectCanStart(program) && all;
  return all;
}

// std::system and popen for tests: a program of the command line that cannot be started fails the
// test by name. The command runs all the same, so the test's own checks still see its outcome.
inline int System(const std::string& command) {
  ExpectCanStartCommand(command);
  return std::system(command.c_str());
}
inline FILE* Popen(const std::string& command, const char* mode = "r") {
  ExpectCanStartCommand(command);
  return ::popen(command.c_str(), mode);
}

}  // namespace kvtest
