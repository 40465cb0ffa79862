#include "mail/collector/mailbox.h"

#include <chrono>
#include <climits>
#include <cstdio>

#include "mail/common/coollections.h"
#include "mail/common/programfolder.h"
#include "platform/vcl/inifiles.h"

namespace mail {

namespace {

// Lines split at LF (a CR before it belongs to the line break); a final line break adds no line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    const size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    if (lf != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

}  // namespace

std::string MessageFileName(std::int32_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "mf%010d.msg", number);
  return name;
}

void TMailBox::SetFolder(std::string_view path) {
  fFolder = std::string(path);
  if (!fFolder.empty() && fFolder.back() != '\\' && fFolder.back() != '/') fFolder += '/';
}

std::string TMailBox::Path() const { return vcl::IncludeTrailingPathDelimiter(ResolveStoredPath(fFolder)); }

void TMailBox::Scan() {
  fMessages.clear();
  fTotalSize = 0;
  if (fFolder.empty()) return;
  const std::string folder = Path();
  for (const std::string& name : vcl::FindFiles(folder, "*.msg")) {
    TStatMailRec rec;
    rec.FileName = name;
    const auto size = vcl::FileSizeOf(folder + name);
    rec.Size = static_cast<std::int32_t>(std::min<std::int64_t>(size.value_or(0), INT32_MAX));
    rec.Time = vcl::FileAge(folder + name);
    fTotalSize += rec.Size;
    fMessages.push_back(std::move(rec));
  }
}

std::string TMailBox::ReadMessage(int n) const {
  std::string data;
  if (!vcl::ReadFileBytes(Path() + Message(n).FileName, data)) data.clear();
  return data;
}

std::string TMailBox::MessageText(int n) const {
  const std::string data = ReadMessage(n);
  std::string out;
  out.reserve(data.size() + 8);
  for (std::string_view line : SplitLines(data)) {
    out += line;
    out += "\r\n";
  }
  out += ".\r\n";
  return out;
}

std::string TMailBox::TopText(int n, int k) const {
  const std::string data = ReadMessage(n);
  const std::vector<std::string_view> lines = SplitLines(data);
  size_t end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      end = std::min(lines.size(), i + 1 + static_cast<size_t>(k < 0 ? 0 : k));
      break;
    }
  }
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    out += lines[i];
    out += "\r\n";
  }
  out += ".\r\n";
  return out;
}

std::string TMailBox::UniqueId(int n) const {
  const TStatMailRec& rec = Message(n);
  std::string name = rec.FileName;
  for (char& c : name)
    if (c == '.') c = ':';
  return name + ":" + std::to_string(rec.Size) + ":" + std::to_string(rec.Time);
}

void TMailBox::MarkDeleted(int n) { fMessages.at(static_cast<size_t>(n - 1)).Deleted = true; }

void TMailBox::ClearDeleteMarks() {
  for (TStatMailRec& rec : fMessages) rec.Deleted = false;
}

bool TMailBox::CommitDeletes() {
  bool ok = true;
  const std::string folder = Path();
  for (const TStatMailRec& rec : fMessages)
    if (rec.Deleted && !vcl::DeleteFile(folder + rec.FileName)) ok = false;
  return ok;
}

bool TMailBox::StoreMessage(std::string_view text, bool intoDeleted) {
  std::lock_guard<std::mutex> guard(fStoreGuard);
  if (fFolder.empty()) return false;
  const std::string target = Path() + (intoDeleted ? "Deleted/" : "");
  if (!vcl::ForceDirectories(target, vcl::TFileAccess::Private)) return false;
  vcl::TIniFile counter(target + "counter.mf", vcl::TFileAccess::Private);
  std::int32_t k = std::max(0, counter.ReadInteger("Highest", "Count", 0));
  do {
    if (k == INT32_MAX) return false;
    ++k;
  } while (vcl::FileExists(target + MessageFileName(k)));
  try {
    counter.WriteInteger("Highest", "Count", k);
  } catch (const vcl::EIniFileException&) {
    return false;
  }
  std::string content;
  content.reserve(text.size() + 2);
  for (std::string_view line : SplitLines(text)) {
    content += line;
    content += "\r\n";
  }
  return vcl::WriteFileAtomic(target + MessageFileName(k), content, vcl::TFileAccess::Private);
}

bool TMailBox::Lock(bool wait) {
  if (wait) return LockWithin(LockTimeoutMs);
  std::lock_guard<std::mutex> lock(fLockMutex);
  fLockFree = true;
  fLockFreed.notify_one();
  return true;
}

bool TMailBox::LockWithin(int ms) {
  std::unique_lock<std::mutex> lock(fLockMutex);
  if (!fLockFreed.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return fLockFree; })) return false;
  fLockFree = false;
  return true;
}

void TMailBox::SaveToStream(vcl::TStream& stream) const {
  WriteMfdString(stream, fFolder, false);
  WriteMfdByte(stream, SaveFiltered ? 1 : 0);
}

void TMailBox::LoadFromStream(vcl::TStream& stream) {
  SetFolder(ReadMfdString(stream, false));
  SaveFiltered = ReadMfdByte(stream) != 0;
}

}  // namespace mail
