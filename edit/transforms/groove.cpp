#include "edit/transforms/groove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "app/framework/userpath.h"
#include "base/strres.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"
#include "platform/win/path.h"
#include "projfile/midifile.h"

namespace {

constexpr char kMagic[16] = {'K', 'o', 'r', 'v', 'a', 'n', 't', 'a', ' ', 'G', 'r', 'o', 'o', 'v', 'e', 0x1A};
constexpr std::size_t kLegacySize = 66;
constexpr std::size_t kLegacySteps = 56;
constexpr int kMaxDepth = 16;

std::string Text(UINT id, const char* fallback) { return kv::FindStringResource(nullptr, id).value_or(fallback); }

void Warn(const std::string& text) { AfxMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION); }

bool Ask(const std::string& text) { return AfxMessageBox(text.c_str(), MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK; }

// A text with one "%s" filled in.
std::string WithPath(UINT id, const char* fallback, const std::string& path) {
  std::string text = Text(id, fallback);
  if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
  return text;
}

bool AskNewerVersion(const std::string& path) {
  return Ask(WithPath(16431,
                      "Die Datei '%s' wurde mit einer neueren Korvanta-Version erstellt. Soll die Datei im alten Format "
                      "überschrieben werden?",
                      path));
}

void WarnNotModifiable(const std::string& path) {
  Warn(WithPath(16433, "Die Datei '%s' kann nicht modifiziert werden (sie ist vielleicht schreibgeschützt).", path));
}

std::uint32_t Le16(const unsigned char* p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }

void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

bool ReadExact(CGrvFile& file, void* buffer, std::size_t size) { return file.Read(buffer, size) == size; }

// The pattern grid of a record: a beat at the record's timebase.
std::int64_t Grid(const CGroove* g) {
  return g->m_beatUnit != 0 ? static_cast<std::int64_t>(g->m_timebase) * 4 / g->m_beatUnit : 0;
}

std::uint32_t ToDelta(std::int64_t v) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, UINT32_MAX));
}

// Deltas from one timebase to another, rounding errors carried on so the total keeps its length.
void ConvertDeltas(CGroove* g, std::int64_t to, std::int64_t from) {
  std::int64_t acc = 0, done = 0;
  for (SGrooveStep& step : g->m_steps) {
    acc += static_cast<std::int64_t>(step.delta) * to;
    const std::int64_t delta = (acc - done) / from;
    done += delta * from;
    step.delta = ToDelta(delta);
  }
}

// The old records' step bytes of the groove (at 192 per quarter); false when it cannot be one.
bool LegacyBytes(const CGroove* g, unsigned char (&bytes)[kLegacySteps]) {
  std::memset(bytes, 0, sizeof bytes);
  if (g->m_beats == 0 || g->m_beats > 255 || g->m_beatUnit == 0 || g->m_beatUnit > 255) return false;
  if (g->m_stepCount < 0 || g->m_stepCount > static_cast<std::int32_t>(kLegacySteps) || g->m_timebase == 0) return false;
  std::int64_t acc = 0, done = 0, sum = 0;
  for (std::int32_t i = 0; i < g->m_stepCount; ++i) {
    acc += static_cast<std::int64_t>(g->m_steps[i].delta) * 192;
    const std::int64_t value = (acc - done) / g->m_timebase;
    if (value > 255) return false;
    done += value * g->m_timebase;
    bytes[i] = static_cast<unsigned char>(value);
    sum += value;
  }
  // A record that does not add up to its pattern would end every later reading of the file.
  return sum > 0 && sum == static_cast<std::int64_t>(g->m_beats) * 768 / g->m_beatUnit;
}

CGroove* ReadAny(CGrvFile& file, bool tagged, std::uint32_t timebase) {
  return tagged ? GrvReadRecord(file, timebase) : GrvReadLegacyRecord(file, timebase);
}

bool WriteAny(CGrvFile& file, const CGroove* groove, bool tagged) {
  if (!tagged) return GrvWriteLegacyRecord(file, groove);
  CGroove copy = *groove;
  return GrvWriteRecord(file, &copy);
}

std::string Posix(const char* path) { return kv::path::ToPosix(path != nullptr ? path : ""); }

std::unique_ptr<CUserPath>& FolderSlot() {
  static std::unique_ptr<CUserPath> folder;
  return folder;
}

bool IsGrooveFileName(const char* name) {
  const std::size_t n = std::strlen(name);
  return n > 4 && kv::path::EqualNoCase(std::string_view(name + n - 4, 4), ".grv");
}

void FindFiles(const std::string& folder, const std::string& relative, int depth, std::vector<std::string>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> subFolders;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const std::string full = folder + "/" + name;
    struct stat info{};
    // Links are not followed: a link back up would list the same folders for ever.
    if (::lstat(full.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    const std::string shown = relative.empty() ? std::string(name) : relative + "\\" + name;
    if (S_ISDIR(info.st_mode)) {
      subFolders.push_back(name);
    } else if (S_ISREG(info.st_mode) && IsGrooveFileName(name)) {
      out.push_back(shown);
    }
  }
  ::closedir(dir);
  if (depth >= kMaxDepth) return;
  for (const std::string& sub : subFolders) {
    FindFiles(folder + "/" + sub, relative.empty() ? sub : relative + "\\" + sub, depth + 1, out);
  }
}

std::string ComboText(HWND combo) {
  char text[261] = {};
  ::GetWindowTextA(combo, text, sizeof text);
  return text;
}

}  // namespace

// ---- the groove ---------------------------------------------------------------------------------

CGroove* CGroove::Create(std::uint32_t timebase, std::uint32_t beats, std::uint32_t beatUnit, std::int32_t stepCount,
                         const char* name, const char* description) {
  try {
    auto groove = std::make_unique<CGroove>();
    groove->m_timebase = timebase;
    groove->m_beats = beats;
    groove->m_beatUnit = beatUnit;
    groove->m_flags = kCreatedFlags;
    groove->m_stepCount = std::max(stepCount, 0);
    if (stepCount > 0) groove->m_steps.resize(static_cast<std::size_t>(stepCount));
    groove->m_resolution = static_cast<std::int32_t>(beatUnit != 0 ? static_cast<std::int64_t>(timebase) * 4 / beatUnit
                                                                    : timebase / 4);
    groove->m_name = name != nullptr ? name : "";
    groove->m_description = description != nullptr ? description : "";
    return groove.release();
  } catch (const std::bad_alloc&) {
    GrooveFileError = 3;
    return nullptr;
  } catch (const std::length_error&) {
    GrooveFileError = 3;
    return nullptr;
  }
}

void GrvReportError() {
  switch (GrooveFileError) {
    case 1: Warn(Text(16419, "Datei kann nicht gelesen werden.")); break;
    case 2: Warn(Text(16420, "Datei kann nicht gespeichert werden -- evtl. ist die Festplatte voll.")); break;
    case 3: Warn(Text(17146, "Kein Arbeitsspeicher verfügbar.")); break;
    default: break;
  }
  GrooveFileError = 0;
}

// ---- the file -----------------------------------------------------------------------------------

bool CGrvFile::OpenRead(const std::string& path) {
  Close();
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  m_path = path;
  struct stat info{};
  if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(m_fd);
    m_fd = -1;
  }
  return m_fd >= 0;
}

bool CGrvFile::CreateBeside(const std::string& path) {
  Close();
  std::string folder = kv::path::FolderOf(path);
  std::string pattern = kv::path::Join(folder.empty() ? "." : folder, "GRVXXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  m_fd = ::mkstemp(name.data());
  m_path = m_fd >= 0 ? std::string(name.data()) : std::string();
  if (m_fd < 0) return false;
  // The replacement keeps the rights the groove file had (mkstemp gives the owner's alone).
  struct stat info{};
  ::fchmod(m_fd, ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0644);
  return true;
}

std::size_t CGrvFile::Read(void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (m_fd >= 0 && done < size) {
    const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool CGrvFile::Write(const void* data, std::size_t size) {
  std::size_t done = 0;
  while (m_fd >= 0 && done < size) {
    const ssize_t n = ::write(m_fd, static_cast<const char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == size;
}

std::int64_t CGrvFile::Tell() const { return m_fd >= 0 ? ::lseek(m_fd, 0, SEEK_CUR) : -1; }

bool CGrvFile::Seek(std::int64_t position) { return m_fd >= 0 && ::lseek(m_fd, position, SEEK_SET) == position; }

bool CGrvFile::Close() {
  if (m_fd < 0) return true;
  const int fd = m_fd;
  m_fd = -1;
  return ::close(fd) == 0;
}

// ---- records ------------------------------------------------------------------------------------

bool GrvReadHeader(CGrvFile& file, int* version) {
  const std::int64_t at = file.Tell();
  unsigned char head[20];
  if (ReadExact(file, head, sizeof head) && std::memcmp(head, kMagic, sizeof kMagic) == 0) {
    std::vector<unsigned char> extra(Le16(head + 18));
    if (ReadExact(file, extra.data(), extra.size())) {
      if (version != nullptr) *version = static_cast<int>(Le16(head + 16));
      return true;
    }
  }
  file.Seek(at);
  if (version != nullptr) *version = 0;
  return false;
}

bool GrvWriteHeader(CGrvFile& file) {
  std::string out(kMagic, sizeof kMagic);
  Put16(out, 1);
  Put16(out, 0);
  if (file.Write(out.data(), out.size())) return true;
  GrooveFileError = 2;
  return false;
}

CGroove* GrvReadLegacyRecord(CGrvFile& file, std::uint32_t timebase) {
  unsigned char r[kLegacySize];
  const std::size_t got = file.Read(r, sizeof r);
  if (got != sizeof r) {
    if (got != 0) GrooveFileError = 1;
    return nullptr;
  }
  const std::uint32_t beats = r[0], unit = r[1];
  std::string raw(reinterpret_cast<const char*>(r + 2), 8);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.pop_back();
  if (beats == 0 || unit == 0 || r[2] == 0 || raw.empty()) return nullptr;
  int count = 0, sum = 0;
  for (std::size_t i = 0; i < kLegacySteps; ++i) {
    sum += r[10 + i];
    if (r[10 + i] != 0) count = static_cast<int>(i) + 1;
  }
  if (count == 0 || sum != static_cast<int>(beats * 768 / unit)) return nullptr;
  const std::uint32_t t = timebase != 0 ? timebase : 192;
  const std::string name = MidiTextToUtf8(raw.data(), raw.size(), false);
  CGroove* g = CGroove::Create(t, beats, unit, count, name.c_str(), nullptr);
  if (g == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) g->m_steps[i].delta = r[10 + i];
  if (t != 192) ConvertDeltas(g, t, 192);
  return g;
}

CGroove* GrvReadRecord(CGrvFile& file, std::uint32_t timebase) {
  unsigned char two[2];
  const std::size_t got = file.Read(two, 2);
  if (got != 2) {
    if (got == 1) GrooveFileError = 1;
    return nullptr;
  }
  const int nameLength = static_cast<std::int16_t>(Le16(two));
  if (nameLength < 0 || nameLength > 127) {
    GrooveFileError = 1;
    return nullptr;
  }
  char name[128];
  unsigned char fixed[22];
  if (!ReadExact(file, name, static_cast<std::size_t>(nameLength)) || !ReadExact(file, fixed, 10)) {
    GrooveFileError = 1;
    return nullptr;
  }
  const std::uint32_t tb = Le16(fixed), flags = Le16(fixed + 6);
  if ((flags & CGroove::kSettings) != 0 && !ReadExact(file, fixed + 10, 12)) {
    GrooveFileError = 1;
    return nullptr;
  }
  // A beat unit or timebase of 0 would divide by zero on the way in and when applied.
  if (tb == 0 || Le16(fixed + 4) == 0) return nullptr;
  const std::string text = MidiTextToUtf8(name, static_cast<std::size_t>(nameLength), false);
  std::unique_ptr<CGroove, void (*)(CGroove*)> g(
      CGroove::Create(tb, Le16(fixed + 2), Le16(fixed + 4), static_cast<std::int32_t>(Le16(fixed + 8)), text.c_str(),
                      nullptr),
      &CGroove::Free);
  if (!g) return nullptr;
  g->m_flags = flags;
  if ((flags & CGroove::kSettings) != 0) {
    g->m_resolution = static_cast<std::int32_t>(Le16(fixed + 10));
    g->m_window = static_cast<std::int32_t>(Le16(fixed + 12));
    g->m_mode = static_cast<std::int32_t>(Le16(fixed + 14));
    g->m_timeStrength = static_cast<std::int32_t>(Le16(fixed + 16));
    g->m_durationStrength = static_cast<std::int32_t>(Le16(fixed + 18));
    g->m_velocityStrength = static_cast<std::int32_t>(Le16(fixed + 20));
  }
  const bool wideTimes = (flags & CGroove::kTwoByteTimes) != 0, offsets = (flags & CGroove::kGridOffsets) != 0;
  const bool durations = (flags & CGroove::kDurations) != 0, wideDurations = (flags & CGroove::kTwoByteDurations) != 0;
  const bool velocities = (flags & CGroove::kVelocities) != 0;
  const std::int64_t grid = Grid(g.get());
  for (std::int32_t i = 0; i < g->m_stepCount; ++i) {
    unsigned char b[2];
    SGrooveStep& step = g->m_steps[i];
    if (!ReadExact(file, b, wideTimes ? 2 : 1)) return nullptr;
    std::int64_t value = wideTimes ? (offsets ? static_cast<std::int16_t>(Le16(b)) : static_cast<std::int64_t>(Le16(b)))
                                   : (offsets ? static_cast<std::int8_t>(b[0]) : static_cast<std::int64_t>(b[0]));
    if (offsets) value += i * grid;
    step.delta = ToDelta(value);
    if (durations) {
      if (!ReadExact(file, b, wideDurations ? 2 : 1)) return nullptr;
      step.duration = wideDurations ? Le16(b) : b[0];
    }
    if (velocities) {
      if (!ReadExact(file, b, 1)) return nullptr;
      step.velocity = b[0];
    }
  }
  if (!ReadExact(file, two, 2)) return nullptr;
  const int descriptionLength = static_cast<std::int16_t>(Le16(two));
  if (descriptionLength < 0) return nullptr;
  if (descriptionLength > 0) {
    std::string description(static_cast<std::size_t>(descriptionLength), '\0');
    if (!ReadExact(file, description.data(), description.size())) return nullptr;
    g->m_description = MidiTextToUtf8(description.data(), description.size(), false);
  }
  if (timebase != 0 && timebase != tb) {
    ConvertDeltas(g.get(), timebase, tb);
    // Durations follow the deltas, so that a groove's notes keep their share of the pattern.
    for (SGrooveStep& step : g->m_steps) {
      step.duration = static_cast<std::uint32_t>(static_cast<std::uint64_t>(step.duration) * timebase / tb);
    }
    g->m_resolution = static_cast<std::int32_t>((static_cast<std::int64_t>(g->m_resolution) * timebase + tb / 2) / tb);
    g->m_timebase = timebase;
  }
  return g.release();
}

bool GrvWriteLegacyRecord(CGrvFile& file, const CGroove* groove) {
  if (groove == nullptr) return false;
  unsigned char bytes[kLegacySteps];
  if (!LegacyBytes(groove, bytes)) return false;
  unsigned char r[kLegacySize];
  r[0] = static_cast<unsigned char>(groove->m_beats);
  r[1] = static_cast<unsigned char>(groove->m_beatUnit);
  std::string name = Utf8ToMidiText(groove->m_name);
  name.resize(8, ' ');
  std::memcpy(r + 2, name.data(), 8);
  std::memcpy(r + 10, bytes, sizeof bytes);
  if (file.Write(r, sizeof r)) return true;
  GrooveFileError = 2;
  return false;
}

bool GrvCheckLegacyFit(const CGroove* groove) {
  unsigned char bytes[kLegacySteps];
  if (groove == nullptr || !LegacyBytes(groove, bytes)) {
    Warn(Text(16422,
              "Dieser Groove ist zu groß, um im ausgewählten Groove-Dateiformat gespeichert zu werden. Verwenden Sie das "
              "Korvanta-Format."));
    return false;
  }
  const bool extra = std::any_of(groove->m_steps.begin(), groove->m_steps.end(),
                                 [](const SGrooveStep& s) { return s.duration != 0 || s.velocity != 0; });
  if (extra && !Ask(Text(16423,
                         "Tondauer und Tonstärke können nicht im ausgewählten Dateiformat gespeichert werden. Speichern "
                         "Sie diese Informationen im Korvanta-Format."))) {
    return false;
  }
  return true;
}

bool GrvComputeFlags(CGroove* g) {
  g->m_flags &= ~(CGroove::kTwoByteTimes | CGroove::kDurations | CGroove::kTwoByteDurations | CGroove::kVelocities);
  const bool offsets = (g->m_flags & CGroove::kGridOffsets) != 0;
  if (offsets && g->m_beatUnit == 0) return false;
  const std::int64_t grid = Grid(g);
  std::uint32_t flags = 0;
  for (std::int32_t i = 0; i < g->m_stepCount; ++i) {
    const SGrooveStep& step = g->m_steps[i];
    const std::int64_t value = offsets ? static_cast<std::int64_t>(step.delta) - i * grid : step.delta;
    if (offsets) {
      if (value < -32768 || value > 32767) return false;
      if (value < -128 || value > 127) flags |= CGroove::kTwoByteTimes;
    } else {
      if (value > 65535) return false;
      if (value > 255) flags |= CGroove::kTwoByteTimes;
    }
    // A duration has two bytes at most: a longer one cannot be stored.
    if (step.duration > 65535) return false;
    if (step.duration != 0) flags |= CGroove::kDurations;
    if (step.duration > 255) flags |= CGroove::kTwoByteDurations;
    if (step.velocity != 0) flags |= CGroove::kVelocities;
  }
  g->m_flags |= flags;
  return true;
}

bool GrvWriteRecord(CGrvFile& file, CGroove* g) {
  if (g == nullptr || g->m_stepCount > 65535 || g->m_timebase > 65535 || g->m_beats > 65535 || g->m_beatUnit > 65535) {
    return false;
  }
  g->m_flags |= CGroove::kSettings | CGroove::kWritten | CGroove::kGridOffsets;
  if (!GrvComputeFlags(g)) {
    g->m_flags &= ~CGroove::kGridOffsets;
    if (!GrvComputeFlags(g)) return false;
  }
  std::string name = Utf8ToMidiText(g->m_name);
  if (name.size() > 127) name.resize(127);
  std::string description = Utf8ToMidiText(g->m_description);
  if (description.size() > 32767) description.resize(32767);
  std::string out;
  Put16(out, static_cast<std::uint32_t>(name.size()));
  out += name;
  for (std::uint32_t v : {g->m_timebase, g->m_beats, g->m_beatUnit, g->m_flags & 0xFFFF,
                          static_cast<std::uint32_t>(g->m_stepCount)}) {
    Put16(out, v);
  }
  for (std::int32_t v : {g->m_resolution, g->m_window, g->m_mode, g->m_timeStrength, g->m_durationStrength,
                         g->m_velocityStrength}) {
    Put16(out, static_cast<std::uint32_t>(v));
  }
  const std::int64_t grid = Grid(g);
  for (std::int32_t i = 0; i < g->m_stepCount; ++i) {
    const SGrooveStep& step = g->m_steps[i];
    const std::int64_t value =
        (g->m_flags & CGroove::kGridOffsets) != 0 ? static_cast<std::int64_t>(step.delta) - i * grid : step.delta;
    if ((g->m_flags & CGroove::kTwoByteTimes) != 0) {
      Put16(out, static_cast<std::uint32_t>(value));
    } else {
      out += static_cast<char>(value & 0xFF);
    }
    if ((g->m_flags & CGroove::kDurations) != 0) {
      if ((g->m_flags & CGroove::kTwoByteDurations) != 0) {
        Put16(out, step.duration);
      } else {
        out += static_cast<char>(step.duration);
      }
    }
    if ((g->m_flags & CGroove::kVelocities) != 0) out += static_cast<char>(step.velocity);
  }
  Put16(out, static_cast<std::uint32_t>(description.size()));
  out += description;
  if (file.Write(out.data(), out.size())) return true;
  GrooveFileError = 2;
  return false;
}

// ---- the library --------------------------------------------------------------------------------

CGroove* GrvFindGroove(const char* path, const char* name, std::uint32_t timebase) {
  CGrvFile file;
  if (name == nullptr || !file.OpenRead(Posix(path))) return nullptr;
  const bool tagged = GrvReadHeader(file, nullptr);
  CGroove* found = nullptr;
  while (CGroove* g = ReadAny(file, tagged, timebase)) {
    if (g->m_name == name) {
      found = g;
      break;
    }
    CGroove::Free(g);
  }
  file.Close();
  GrvReportError();
  return found;
}

namespace {

// A groove file rewritten through a new file beside it, which replaces it in one step at the
// end: a failure on the way leaves the library as it was.
struct Rewrite {
  // False when the old file is missing but must exist, when a newer version is not to be
  // overwritten, or when the new file cannot be made (reported).
  bool Begin(const char* path, bool mustExist) {
    shown = path;
    target = Posix(path);
    struct stat info{};
    if (old.OpenRead(target)) {
      int version = 0;
      oldTagged = GrvReadHeader(old, &version);
      if (oldTagged && version >= 2 && !AskNewerVersion(shown)) return false;
    } else if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      // A groove file that is there but cannot be read is not replaced by one without its grooves.
      GrooveFileError = 1;
      GrvReportError();
      return false;
    } else if (mustExist) {
      GrooveFileError = 2;
      GrvReportError();
      return false;
    }
    if (out.CreateBeside(target)) return true;
    GrooveFileError = 2;
    GrvReportError();
    return false;
  }
  // The old file's next record; null at its end. A record that cannot be read before the end
  // marks the old file damaged (a read error): the records after it would be lost with it.
  CGroove* NextOld() {
    const std::int64_t at = old.Tell();
    CGroove* g = ReadAny(old, oldTagged, 0);
    if (g != nullptr || damaged) return g;
    unsigned char byte = 0;
    if (!old.Seek(at) || old.Read(&byte, 1) != 0) {
      damaged = true;
      if (GrooveFileError == 0) GrooveFileError = 1;
    }
    return nullptr;
  }
  // The new file replaces the old one, or with `keep` false the groove file goes; the new file
  // is removed whenever it is not kept. The pending error is reported.
  bool Finish(bool ok, bool keep) {
    old.Close();
    if (!out.Close() && ok) {
      GrooveFileError = 2;
      ok = false;
    }
    if (ok && (keep ? ::rename(out.GetPath().c_str(), target.c_str()) : ::unlink(target.c_str())) != 0) {
      WarnNotModifiable(shown);
      ok = false;
    }
    if (!ok || !keep) ::unlink(out.GetPath().c_str());
    GrvReportError();
    return ok;
  }
  CGrvFile old;
  CGrvFile out;
  bool oldTagged = false;
  bool damaged = false;
  std::string target;
  std::string shown;
};

}  // namespace

bool GrvSaveGroove(const char* path, const CGroove* groove, bool tagged) {
  if (path == nullptr || *path == '\0' || groove == nullptr) return false;
  Rewrite file;
  if (!file.Begin(path, false)) return false;
  bool ok = !tagged || GrvWriteHeader(file.out);
  bool written = false;
  while (ok && file.old.IsOpen()) {
    CGroove* g = file.NextOld();
    if (g == nullptr) break;
    const bool same = g->m_name == groove->m_name;
    ok = WriteAny(file.out, same ? groove : g, tagged);
    written = written || same;
    CGroove::Free(g);
  }
  ok = ok && !file.damaged;
  if (ok && !written) ok = WriteAny(file.out, groove, tagged);
  return file.Finish(ok, true);
}

bool GrvDeleteGroove(const char* path, const char* name) {
  if (path == nullptr || name == nullptr) return false;
  Rewrite file;
  if (!file.Begin(path, true)) return false;
  bool ok = !file.oldTagged || GrvWriteHeader(file.out);
  bool met = false;
  int copied = 0;
  while (ok) {
    CGroove* g = file.NextOld();
    if (g == nullptr) break;
    if (g->m_name == name) {
      met = true;
    } else if (!g->m_name.empty()) {
      ok = WriteAny(file.out, g, file.oldTagged);
      ++copied;
    }
    CGroove::Free(g);
  }
  // A file left without grooves goes.
  return file.Finish(ok && met && !file.damaged, copied > 0);
}

void GrvFileInfo(const char* path, const char* name, bool* exists, bool* tagged, bool* hasName) {
  bool e = false, t = false, h = false;
  CGrvFile file;
  if (file.OpenRead(Posix(path))) {
    e = true;
    t = GrvReadHeader(file, nullptr);
    while (!h && name != nullptr) {
      CGroove* g = ReadAny(file, t, 0);
      if (g == nullptr) break;
      h = g->m_name == name;
      CGroove::Free(g);
    }
  }
  GrooveFileError = 0;
  if (exists != nullptr) *exists = e;
  if (tagged != nullptr) *tagged = t;
  if (hasName != nullptr) *hasName = h;
}

std::vector<std::string> GrvFindFiles(const std::string& folder) {
  std::vector<std::string> out;
  FindFiles(kv::path::ToPosix(folder), {}, 0, out);
  return out;
}

int GrvListPatterns(HWND combo, const char* path) {
  const std::string keep = ComboText(combo);
  ::SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  auto reselect = [&] {
    const LRESULT at = ::SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(keep.c_str()));
    ::SendMessageA(combo, CB_SETCURSEL, at >= 0 ? static_cast<WPARAM>(at) : 0, 0);
  };
  const std::string given = path != nullptr ? path : "";
  if (kv::path::EqualNoCase(given, GrooveClipboardEntry().GetString())) {
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(""));
    reselect();
    return 1;
  }
  CGrvFile file;
  if (!file.OpenRead(Posix(path))) {
    reselect();
    GrooveFileError = 0;
    return 0;
  }
  const bool tagged = GrvReadHeader(file, nullptr);
  int count = 0;
  while (CGroove* g = ReadAny(file, tagged, 0)) {
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g->m_name.c_str()));
    ++count;
    CGroove::Free(g);
  }
  reselect();
  GrooveFileError = 0;
  return count;
}

std::string GrvEntryName(const char* fileName) {
  std::string name = fileName != nullptr ? fileName : "";
  if (name.empty()) return name;
  const std::size_t dot = name.find_last_of('.'), folder = name.find_last_of("\\/");
  if (dot != std::string::npos && (folder == std::string::npos || dot > folder)) name.resize(dot);
  return name + ".grv";
}

void GrvMakePath(CString& buffer, const char* fileName) {
  std::string path = GrooveFolder().GetWorkingPath().GetString();
  if (path.empty() || !kv::path::IsSeparator(path.back())) path += '/';
  std::string name = GrvEntryName(fileName);
  // Entries of sub-folders are listed as Windows shows them: "sub\file.grv".
  std::replace(name.begin(), name.end(), '\\', '/');
  path += name;
  buffer = path.c_str();
}

CUserPath& GrooveFolder() {
  if (!FolderSlot()) FolderSlot() = std::make_unique<CUserPath>(0, "GrooveFolder", nullptr);
  return *FolderSlot();
}

void ReloadGrooveFolder() { FolderSlot().reset(); }

RememberedGroove& GrooveRemembered() {
  static RememberedGroove remembered;
  return remembered;
}

CString GrooveClipboardEntry() { return Text(16426, "< Zwischenablage >").c_str(); }
