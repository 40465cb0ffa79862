// What the log window shows: it follows Logs/Index.dat and takes each new line of log.txt as the
// index announces it. The window itself (caption "Log", a one-second timer, the "Clear window"
// and "Auto update" menu items) drives this object from the main thread.
//
// The first window of a run starts where the files ended when the logger was created, so it shows
// everything logged since the start; later windows (and the first, when the index was empty at
// start) start at the current ends.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vcl/classes.h"

namespace mail {

class TLogFollower {
 public:
  // logsFolder: the folder of log.txt and Index.dat.
  explicit TLogFollower(std::string logsFolder);
  TLogFollower(const TLogFollower&) = delete;
  TLogFollower& operator=(const TLogFollower&) = delete;
  ~TLogFollower();

  // The window opens: opens both files for reading and sets the read positions.
  void Show();
  // The timer: takes every complete index record that has arrived; while Auto update is on each
  // line is trimmed and added (the first line going when more than 500 are held) and the last
  // selected; otherwise the lines are passed over.
  void Timer();
  // "Clear window".
  void Clear() { fLines.Clear(); }
  // "Auto update" (on at the start).
  bool AutoUpdate = true;
  void ToggleAutoUpdate() { AutoUpdate = !AutoUpdate; }

  const vcl::TStringList& Lines() const { return fLines; }
  int Selected() const { return fLines.Count() - 1; }

  // Tests: the next Show counts as the first of the run again.
  static void ResetFirstShowForTesting();

 private:
  std::string fFolder;
  int fLog = -1;
  int fIndex = -1;
  std::int64_t fLogPos = 0;
  std::int64_t fIndexPos = 0;
  vcl::TStringList fLines;
};

}  // namespace mail
