#include "mail/collector/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/vcl/classes.h"

namespace mail {

namespace {

std::atomic<TLogger*> gLogger{nullptr};
std::mutex gStartMutex;
TLogStart gStart;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::int64_t EndOf(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

const char* KindTag(TLogKind kind) {
  switch (kind) {
    case lkNone: return "[None]   ";
    case lkWarning: return "[Warning]";
    case lkError: return "[Error]  ";
    case lkInfo: return "[Info]   ";
  }
  return "";
}

const char* SourceTag(TLogSource source) {
  switch (source) {
    case lsSMTP: return "[SMTP]   ";
    case lsPOP3: return "[POP3]   ";
    case lsMPOP: return "[MPOP]   ";
  }
  return "";
}

}  // namespace

std::string FormatLogTime(std::time_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  ::localtime_r(&t, &tm);
  const long offset = tm.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return buf;
}

std::string FillPlaceholders(std::string_view line, const std::vector<TLogArg>& args) {
  // Placeholders are found in the format alone, so text put in from an argument is never taken
  // for a placeholder by the next one.
  struct Slot {
    size_t pos;
    bool text;
    const TLogArg* arg = nullptr;
  };
  std::vector<Slot> slots;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] != '%') continue;
    const char c = line[i + 1];
    if (c == 's' || c == 'S' || c == 'd' || c == 'D') {
      slots.push_back({i, c == 's' || c == 'S'});
      ++i;
    }
  }
  for (const TLogArg& arg : args) {
    const bool text = std::holds_alternative<std::string>(arg);
    for (Slot& slot : slots) {
      if (!slot.arg && slot.text == text) {
        slot.arg = &arg;
        break;
      }
    }
  }
  std::string out;
  size_t from = 0;
  for (const Slot& slot : slots) {
    if (!slot.arg) continue;
    out.append(line.substr(from, slot.pos - from));
    if (const auto* s = std::get_if<std::string>(slot.arg)) {
      // Text from outside (a peer's command, a server's reply) must not start lines of its own.
      for (char c : *s) out += (c == '\r' || c == '\n') ? ' ' : c;
    } else
      out += std::to_string(std::get<long long>(*slot.arg));
    from = slot.pos + 2;
  }
  out.append(line.substr(from));
  return out;
}

TLogger::TLogger(const std::string& logsFolder) {
  const std::string folder = vcl::IncludeTrailingPathDelimiter(vcl::ToNativePath(logsFolder));
  fLogPath = folder + "log.txt";
  fIndexPath = folder + "Index.dat";
  // The log holds the conversations of every mailbox: the owner's alone, whatever the umask, and
  // files left readable by earlier versions are closed off as well.
  vcl::ForceDirectories(folder, vcl::TFileAccess::Private);
  fLog = ::open(fLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  fIndex = ::open(fIndexPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  for (const int fd : {fLog, fIndex})
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
      // Not the owner's file: it stays as it is.
    }
  std::lock_guard<std::mutex> lock(gStartMutex);
  gStart = {EndOf(fLog), EndOf(fIndex)};
}

TLogger::~TLogger() {
  std::lock_guard<std::mutex> lock(fLock);
  if (fLog >= 0) ::close(fLog);
  if (fIndex >= 0) ::close(fIndex);
  fLog = fIndex = -1;
}

void TLogger::Log(TLogKind kind, TLogSource source, const std::vector<TLogArg>& args, std::string_view format) {
  std::lock_guard<std::mutex> lock(fLock);
  if (fLog < 0 || fIndex < 0) return;
  std::string prefix = "[";
  prefix += FormatLogTime(std::time(nullptr));
  prefix += "] ";
  prefix += KindTag(kind);
  prefix += "[";
  prefix += std::to_string(::syscall(SYS_gettid));
  prefix += "] ";
  prefix += SourceTag(source);
  vcl::TStringList lines;
  lines.SetText(format);
  if (lines.Count() == 0) lines.Add("");
  for (const std::string& line : lines) {
    const std::string entry = prefix + FillPlaceholders(line, args) + "\r\n";
    const std::int64_t offset = EndOf(fLog);
    if (!WriteAll(fLog, entry.data(), entry.size())) return;
    const auto off = static_cast<std::uint32_t>(offset);
    const auto len = static_cast<std::uint32_t>(entry.size());
    const unsigned char record[8] = {
        static_cast<unsigned char>(off),       static_cast<unsigned char>(off >> 8),
        static_cast<unsigned char>(off >> 16), static_cast<unsigned char>(off >> 24),
        static_cast<unsigned char>(len),       static_cast<unsigned char>(len >> 8),
        static_cast<unsigned char>(len >> 16), static_cast<unsigned char>(len >> 24)};
    if (!WriteAll(fIndex, reinterpret_cast<const char*>(record), sizeof record)) return;
  }
}

void TLogger::LogText(TLogKind kind, TLogSource source, std::string_view text) {
  Log(kind, source, {std::string()}, text);
}

TLogger* Logger() { return gLogger.load(); }

void SetLogger(TLogger* logger) { gLogger.store(logger); }

TLogStart LogStartPositions() {
  std::lock_guard<std::mutex> lock(gStartMutex);
  return gStart;
}

}  // namespace mail
