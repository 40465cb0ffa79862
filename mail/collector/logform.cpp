#include "mail/collector/logform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "mail/collector/logging.h"

namespace mail {

namespace {

std::atomic<bool> gShownBefore{false};
constexpr int kMaxLines = 500;

std::int64_t EndOf(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

}  // namespace

void TLogFollower::ResetFirstShowForTesting() { gShownBefore = false; }

TLogFollower::TLogFollower(std::string logsFolder)
    : fFolder(vcl::IncludeTrailingPathDelimiter(vcl::ToNativePath(logsFolder))) {}

TLogFollower::~TLogFollower() {
  if (fLog >= 0) ::close(fLog);
  if (fIndex >= 0) ::close(fIndex);
}

void TLogFollower::Show() {
  if (fLog < 0) fLog = ::open((fFolder + "log.txt").c_str(), O_RDONLY | O_CLOEXEC);
  if (fIndex < 0) fIndex = ::open((fFolder + "Index.dat").c_str(), O_RDONLY | O_CLOEXEC);
  const TLogStart start = LogStartPositions();
  if (!gShownBefore.exchange(true) && start.IndexEnd != 0) {
    fLogPos = start.LogEnd;
    fIndexPos = start.IndexEnd;
  } else {
    fLogPos = EndOf(fLog);
    fIndexPos = EndOf(fIndex);
  }
  AutoUpdate = true;
}

void TLogFollower::Timer() {
  if (fLog < 0 || fIndex < 0) return;
  for (;;) {
    unsigned char record[8];
    if (::pread(fIndex, record, sizeof record, fIndexPos) != static_cast<ssize_t>(sizeof record)) return;
    const std::uint32_t length = static_cast<std::uint32_t>(record[4]) | (static_cast<std::uint32_t>(record[5]) << 8) |
                                 (static_cast<std::uint32_t>(record[6]) << 16) |
                                 (static_cast<std::uint32_t>(record[7]) << 24);
    // The line must already be in log.txt; a length beyond its end is not read (bounded by what
    // is there) and the record waits for the next tick.
    if (static_cast<std::int64_t>(length) > EndOf(fLog) - fLogPos) return;
    std::string text(length, '\0');
    if (length > 0 && ::pread(fLog, text.data(), length, fLogPos) != static_cast<ssize_t>(length)) return;
    fIndexPos += sizeof record;
    fLogPos += length;
    if (!AutoUpdate) continue;
    if (fLines.Count() > kMaxLines) fLines.Delete(0);
    fLines.Add(vcl::Trim(text));
  }
}

}  // namespace mail
