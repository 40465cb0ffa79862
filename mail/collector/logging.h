// The collector's log: one line per event in Logs/log.txt, and in Logs/Index.dat one 8-byte
// record per line (32-bit offset of the line in log.txt, 32-bit length with its CR LF), so the
// log window can follow the file line by line.
//
// A line: "[" date "] " kind tag "[" thread id "] " source tag text, the tags nine characters wide.
// Any thread may log; one lock makes a line and its index record one unit. When the folder or the
// files cannot be opened, logging does nothing.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mail {

enum TLogKind : int { lkNone = 0, lkWarning = 1, lkError = 2, lkInfo = 4 };
enum TLogSource : int { lsSMTP = 1, lsPOP3 = 2, lsMPOP = 4 };

// A text fills the next "%s", a number the next "%d" (letter case ignored).
using TLogArg = std::variant<std::string, long long>;

class TLogger {
 public:
  // logsFolder: the "Logs" folder (created when missing). Records where both files end, for the
  // log window's first opening.
  explicit TLogger(const std::string& logsFolder);
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;
  ~TLogger();

  // One line per line of the format, each with the arguments put into its placeholders;
  // placeholders without an argument stay, surplus arguments are dropped.
  void Log(TLogKind kind, TLogSource source, const std::vector<TLogArg>& args, std::string_view format);
  // The text as format with one empty text argument (so its first "%s" disappears).
  void LogText(TLogKind kind, TLogSource source, std::string_view text);

  const std::string& LogPath() const { return fLogPath; }
  const std::string& IndexPath() const { return fIndexPath; }

 private:
  std::string fLogPath;
  std::string fIndexPath;
  std::mutex fLock;
  int fLog = -1;
  int fIndex = -1;
};

// The process's logger (not owned); null when the program has none.
TLogger* Logger();
void SetLogger(TLogger* logger);

// Where log.txt and Index.dat ended when the last logger was created.
struct TLogStart {
  std::int64_t LogEnd = 0;
  std::int64_t IndexEnd = 0;
};
TLogStart LogStartPositions();

// The time stamp of a line: "Wed, 16 Dec 2026 05:00:00 +0100", local time.
std::string FormatLogTime(std::time_t t);
// One format line with its arguments put in.
std::string FillPlaceholders(std::string_view line, const std::vector<TLogArg>& args);

}  // namespace mail
