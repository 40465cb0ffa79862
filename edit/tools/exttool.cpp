#include "edit/tools/exttool.h"
#include "base/spawnprocess.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "app/dialogs/smalldlgs.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "edit/tools/toolstrings.h"
#include "app/shell/transportflags.h"
#include "app/undo/eventundo.h"
#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "edit/audio/audiocmds.h"
#include "platform/ui/menu.h"
#include "platform/win/registry.h"


namespace {

using kv::tools::ToolText;

constexpr const char* kToolsKey = "SOFTWARE\\Korvanta Music Software\\Tools Menu";

// The process-wide state of the Tools menu.
struct ToolState {
  std::map<UINT, std::unique_ptr<CExtTool>> tools;
  bool built = false;
  std::string tempDir;
  bool privateTempDir = false;
  // Started programs nobody waits for: reaped when the watchers are polled.
  std::vector<pid_t> unwatched;
  // Owned watchers, newest first.
  struct {
    std::vector<CWatcher*> items;
  } watchers;
  // At the very end the streams may be gone unannounced: only the files of the watchers still
  // alive are deleted (ExitTools, called while the project is open, does the whole work).
  ~ToolState() {
    for (CWatcher* w : watchers.items)
      if (auto* wave = dynamic_cast<CWaveWatcher*>(w); wave != nullptr && !wave->GetPath().IsEmpty())
        ::unlink(wave->GetPath().GetString());
    if (privateTempDir && !tempDir.empty()) ::rmdir(tempDir.c_str());
  }
};

ToolState& State() {
  static ToolState state;
  return state;
}

auto& Watchers() { return State().watchers; }

struct PollRound {
  bool running = false;
  bool reloadAll = false;
  bool reloadNone = false;
};

PollRound& Round() {
  static PollRound round;
  return round;
}

void ReapUnwatched() {
  auto& pids = State().unwatched;
  pids.erase(std::remove_if(pids.begin(), pids.end(),
                            [](pid_t pid) {
                              int status = 0;
                              const pid_t r = ::waitpid(pid, &status, WNOHANG);
                              return r == pid || (r < 0 && errno == ECHILD);
                            }),
             pids.end());
}

// A string value of type REG_SZ that fits `chars` characters with its terminator; else empty.
std::string ReadString(HKEY key, const char* name, DWORD chars) {
  std::vector<char> buffer(chars + 1, 0);
  DWORD type = 0;
  DWORD size = chars;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ || size > chars)
    return {};
  buffer[std::min<DWORD>(size, chars)] = 0;
  return buffer.data();
}

DWORD ReadDword(HKEY key, const char* name, DWORD fallback) {
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return fallback;
  return value;
}

std::unique_ptr<CExtTool> ReadTool(HKEY key, std::string* menuText) {
  const std::string type = ReadString(key, "Type", 32);
  *menuText = ReadString(key, "MenuText", 128);
  const std::string exe = ReadString(key, "ExePath", 260);
  if (type.empty() || menuText->empty() || exe.empty()) return nullptr;
  std::unique_ptr<CExtTool> tool;
  if (type == "Generic") {
    auto generic = std::make_unique<CGenericTool>();
    generic->m_strArgs = ReadString(key, "Args", 260).c_str();
    tool = std::move(generic);
  } else if (type == "WaveEditor") {
    auto wave = std::make_unique<CWaveTool>();
    wave->m_bShortFileName = static_cast<int>(ReadDword(key, "ShortFileName", 0));
    wave->m_bRegionFlag = static_cast<int>(ReadDword(key, "RegionFlag", 1));
    tool = std::move(wave);
  } else {
    return nullptr;
  }
  tool->m_strExePath = exe.c_str();
  tool->m_strCurrentDirectory = ReadString(key, "CurrentDirectory", 260).c_str();
  tool->m_strHelpFilePath = ReadString(key, "HelpFilePath", 260).c_str();
  tool->m_nHelpFileTopic = static_cast<int>(ReadDword(key, "HelpFileTopic", static_cast<DWORD>(-1)));
  tool->m_strStatusBarText = ReadString(key, "StatusBarText", 256).c_str();
  return tool;
}

std::string Printf(const std::string& pattern, const char* text) {
  char out[1024];
  std::snprintf(out, sizeof out, pattern.c_str(), text);
  return out;
}

bool MakePrivateFolder(const std::string& parent, std::string* out) {
  if (parent.empty()) return false;
  std::string pattern = parent + "/kvtools-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;  // mkdtemp makes it 0700
  *out = pattern;
  return true;
}

std::string CacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') return cache;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return std::string(home) + "/.cache";
  return {};
}

// The project's file and base name for the placeholders.
void ProjectNames(CSelection* selection, std::string* file, std::string* base) {
  CKorvantaDoc* document = selection != nullptr ? selection->GetDocument() : nullptr;
  if (document == nullptr && selection != nullptr) document = CKorvantaDoc::FromSeq(selection->GetSeq());
  *file = document != nullptr ? document->GetPathName().GetString() : "";
  *base = document != nullptr ? document->GetFileBaseName().GetString() : CKorvantaDoc::GetUntitledName().GetString();
}

bool ReadWriteTime(const std::string& path, struct timespec* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *out = st.st_mtim;
  return true;
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

LONG SampleRateOf(CSeq* seq) {
  LONG rate = seq != nullptr ? seq->GetSampleRate() : 0;
  if (rate <= 0 && seq != nullptr && seq->GetTimeServer() != nullptr)
    rate = static_cast<LONG>(seq->GetTimeServer()->GetSampleRate());
  return rate > 0 ? rate : 44100;
}

}  // namespace

// ---- the tools ----

std::string CExtTool::WorkingDirectory() const {
  if (!m_strCurrentDirectory.IsEmpty()) return m_strCurrentDirectory.GetString();
  const std::string exe = m_strExePath.GetString();
  const size_t slash = exe.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

void CExtTool::BuildToolsMenu(CMenu* popup) {
  ToolState& state = State();
  if (state.built) return;
  HKEY root = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kToolsKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return;
  UINT next = kv::tools::kFirstToolId;
  char name[256];
  for (DWORD index = 0; RegEnumKeyA(root, index, name, sizeof name) == ERROR_SUCCESS; ++index) {
    if (next > kv::tools::kLastToolId) break;  // the document routes no further ids
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    std::string menuText;
    std::unique_ptr<CExtTool> tool = ReadTool(key, &menuText);
    RegCloseKey(key);
    if (tool == nullptr) continue;
    if (popup != nullptr) popup->AppendMenu(MF_STRING, next, menuText.c_str());
    state.tools[next] = std::move(tool);
    ++next;
  }
  RegCloseKey(root);
  state.built = true;
}

CExtTool* CExtTool::FindTool(UINT id) {
  auto it = State().tools.find(id);
  return it != State().tools.end() ? it->second.get() : nullptr;
}

BOOL CExtTool::UpdateCommand(UINT id, CSelection* selection, BOOL playing) {
  if (g_bRecording) return FALSE;
  CExtTool* tool = FindTool(id);
  return tool != nullptr ? tool->CanRun(selection, playing) : FALSE;
}

void CExtTool::RunCommand(CSelection* selection, UINT id) {
  CExtTool* tool = FindTool(id);
  if (tool == nullptr) return;
  std::string folder;
  if (!kv::tools::GetToolTempDir(&folder)) return;
  ReapUnwatched();
  tool->Run(selection);
}

BOOL CGenericTool::Run(CSelection* selection) {
  std::string file;
  std::string base;
  ProjectNames(selection, &file, &base);
  const std::vector<std::string> args = kv::tools::ExpandToolArguments(m_strArgs.GetString(), file, base);
  const pid_t pid = kv::tools::StartToolProcess(m_strExePath.GetString(), args, WorkingDirectory());
  if (pid <= 0) return FALSE;
  State().unwatched.push_back(pid);
  return TRUE;
}

BOOL CWaveTool::CanRun(CSelection* selection, BOOL playing) {
  return !playing && CountSelectedAudioEvents(selection, nullptr) ? TRUE : FALSE;
}

BOOL CWaveTool::Run(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  m_nPass = 1;
  const BOOL checked = selection->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll);
  m_nPass = 0;
  if (!checked) return FALSE;
  return selection->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll);
}

int CWaveTool::Visit(CSelection* selection, CStream* stream, int eventIndex) {
  if (stream == nullptr) return kVisitNext;
  if (m_nPass == 1) {
    if (!stream->IsGrooveClip()) return kVisitNext;
    kv::tools::ShowToolWarning(ToolText(kv::tools::kIdsGrooveClipWarning));
    return kVisitStop;
  }
  if (stream->IsGrooveClip()) return kVisitNextStream;
  int firstSample = 0;
  int lastSample = 0;
  const CEvent* event = stream->GetEventSampleRange(eventIndex, &firstSample, &lastSample);
  if (event == nullptr || event->GetKind() != CEvent::kAudio || event->GetAudEvent() == nullptr) return kVisitNext;
  const CAudEvent* clip = event->GetAudEvent();
  std::string folder;
  if (!kv::tools::GetToolTempDir(&folder)) {
    kv::tools::ShowToolWarning(ToolText(kv::tools::kIdsNoTempFile));
    return kVisitStop;
  }

  // The first free name, taken at once so that no other process can have it.
  const std::string safe = kv::tools::SafeEventName(clip->GetName());
  std::string path;
  for (int n = 1;; ++n) {
    if (n >= 0xFFFF) {
      kv::tools::ShowToolWarning(ToolText(kv::tools::kIdsNoTempFile));
      return kVisitStop;
    }
    char name[1024];
    if (m_bShortFileName) std::snprintf(name, sizeof name, "%s/TOOL%04X.wav", folder.c_str(), n);
    else std::snprintf(name, sizeof name, ToolText(kv::tools::kIdsToolCopyName).c_str(), folder.c_str(), n, safe.c_str());
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      path = name;
      break;
    }
    if (errno != EEXIST) {
      kv::tools::ShowToolWarning(ToolText(kv::tools::kIdsNoTempFile));
      return kVisitStop;
    }
  }

  CSeq* seq = stream->GetSeq();
  const LONG rate = SampleRateOf(seq);
  if (!clip->ExportRiffWave(rate, path.c_str(), 0)) {
    ::unlink(path.c_str());
    kv::tools::ShowToolWarning(ToolText(kv::tools::kIdsNoTempFile));
    return kVisitStop;
  }
  auto watcher = std::make_unique<CWaveWatcher>(path.c_str(), stream, eventIndex);

  std::vector<std::string> args{path};
  if (m_bRegionFlag) {
    CXTime start;
    CXTime end;
    selection->GetStartTime(start);
    selection->GetEndTime(end);
    const LONGLONG startSamples = start.GetSamples(nullptr, static_cast<int>(rate));
    const LONGLONG endSamples = end.GetSamples(nullptr, static_cast<int>(rate));
    char region[96];
    std::snprintf(region, sizeof region, "/REGION:%ld,%ld", static_cast<long>(startSamples - firstSample),
                  static_cast<long>(endSamples - startSamples));
    args.emplace_back(region);
  }
  const pid_t pid = kv::tools::StartToolProcess(m_strExePath.GetString(), args, WorkingDirectory());
  if (pid <= 0) {
    kv::tools::ShowToolWarning(ToolText(kv::tools::kIdsNoProcess));
    return kVisitStop;  // the watcher goes with its file
  }
  watcher->SetProcess(pid);
  auto& items = Watchers().items;
  items.insert(items.begin(), watcher.release());
  return kVisitNext;
}

// ---- watchers ----

CWaveWatcher::CWaveWatcher(const char* path, CStream* stream, int eventIndex)
    : m_pStream(stream), m_nEvent(eventIndex), m_strPath(path != nullptr ? path : "") {
  if (m_pStream != nullptr) {
    m_pStream->AdviseStreamSink(this);
    m_pStream->AdviseEventsSink(this);
  }
  m_bHaveTime = ReadWriteTime(m_strPath.GetString(), &m_lastWrite);
}

CWaveWatcher::~CWaveWatcher() {
  if (m_pStream != nullptr) {
    m_pStream->UnadviseEventsSink(this);
    m_pStream->UnadviseStreamSink(this);
  }
  if (!m_strPath.IsEmpty()) ::unlink(m_strPath.GetString());
  if (m_process > 0) {
    // The editor runs on; it is reaped once it ends.
    int status = 0;
    if (::waitpid(m_process, &status, WNOHANG) == 0) State().unwatched.push_back(m_process);
  }
}

void CWaveWatcher::OnStreamDestroyed(CStream* stream) {
  if (stream != m_pStream) return;
  m_pStream = nullptr;
  m_nEvent = -1;
}

void CWaveWatcher::OnEventsInserted(CStream* stream, int index, int count) {
  if (stream != m_pStream || m_nEvent < 0) return;
  if (index <= m_nEvent) m_nEvent += count;
}

void CWaveWatcher::OnEventsRemoved(CStream* stream, int index, int count) {
  if (stream != m_pStream || m_nEvent < 0) return;
  if (index == m_nEvent) m_nEvent = -1;
  else if (index < m_nEvent) m_nEvent -= count;
}

void CWaveWatcher::OnEventsSwapped(CStream* stream, int a, int b) {
  if (stream != m_pStream || m_nEvent < 0) return;
  if (m_nEvent == a) m_nEvent = b;
  else if (m_nEvent == b) m_nEvent = a;
}

void CWaveWatcher::Load(const CEvent& original) {
  CEvent copy(original);
  CAudEvent* clip = copy.GetAudEvent();
  CSeq* seq = m_pStream->GetSeq();
  if (clip == nullptr || !clip->DeleteAll() ||
      !clip->ImportRiffWave(seq != nullptr ? seq->m_pAudDoc : nullptr, m_strPath.GetString(), nullptr, 0, 1, 0, nullptr))
    return;  // the event stays as it was
  m_pStream->UnadviseEventsSink(this);
  CModifyEvent::ModifyUndoable(m_pStream, m_nEvent, m_pStream, copy, nullptr);
  m_pStream->AdviseEventsSink(this);
  if (CKorvantaDoc* document = CKorvantaDoc::FromSeq(seq))
    document->NotifyViews(nullptr, kv::hint::kTrackContentChanged, static_cast<LONG>(-1));
}

BOOL CWaveWatcher::Poll() {
  if (m_pStream == nullptr || m_nEvent < 0) return FALSE;
  struct timespec now {};
  if (ReadWriteTime(m_strPath.GetString(), &now) && (!m_bHaveTime || Later(now, m_lastWrite))) {
    m_lastWrite = now;
    m_bHaveTime = true;
    const CEvent original = m_pStream->GetEventCopy(m_nEvent);
    const CAudEvent* clip = original.GetAudEvent();
    const std::string name = clip != nullptr ? clip->GetName() : "";
    const std::string caption = Printf(ToolText(kv::tools::kIdsEventChangedCaption), name.c_str());
    const std::string text = Printf(ToolText(kv::tools::kIdsEventChangedText), name.c_str());
    PollRound& round = Round();
    if (!round.reloadNone) {
      bool load = round.reloadAll;
      if (!load) {
        switch (AskYesNoAll(text.c_str(), caption.c_str())) {
          case IDYES: load = true; break;
          case CYesNoAllDlg::kYesToAll:
            round.reloadAll = true;
            load = true;
            break;
          case CYesNoAllDlg::kNoToAll: round.reloadNone = true; break;
          default: break;
        }
      }
      // The question's own message loop may have seen the event go.
      if (load && m_pStream != nullptr && m_nEvent >= 0) Load(original);
    }
  }
  if (m_process <= 0) return TRUE;
  int status = 0;
  const pid_t r = ::waitpid(m_process, &status, WNOHANG);
  if (r == 0) return TRUE;  // still running
  if (r < 0 && errno != ECHILD) return TRUE;
  m_process = -1;  // ended (and reaped)
  return FALSE;
}

void PollWatchers() {
  PollRound& round = Round();
  if (round.running) return;
  round.running = true;
  round.reloadAll = false;
  round.reloadNone = false;
  ReapUnwatched();
  auto& items = Watchers().items;
  for (size_t i = 0; i < items.size();) {
    CWatcher* watcher = items[i];
    if (watcher->Poll()) {
      ++i;
      continue;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    delete watcher;
  }
  round.running = false;
}

// ---- helpers ----

namespace kv::tools {

BOOL GetToolTempDir(std::string* folder) {
  ToolState& state = State();
  if (state.tempDir.empty()) {
    CString configured;
    if (CBaseApp* app = GetBaseApp()) app->GetIniString(configured, "ToolTempFileDir", "");
    std::string chosen = configured.GetString();
    while (chosen.size() > 1 && (chosen.back() == '/' || chosen.back() == '\\')) chosen.pop_back();
    if (!chosen.empty()) {
      state.tempDir = chosen;
    } else {
      const char* tmp = std::getenv("TMPDIR");
      std::string system = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
      while (system.size() > 1 && system.back() == '/') system.pop_back();
      std::string made;
      if (MakePrivateFolder(system, &made)) {
        state.tempDir = made;
        state.privateTempDir = true;
      } else {
        const std::string cache = CacheFolder();
        if (!cache.empty()) {
          ::mkdir(cache.c_str(), 0700);
          const std::string mine = cache + "/korvanta";
          ::mkdir(mine.c_str(), 0700);
          if (MakePrivateFolder(mine, &made)) {
            state.tempDir = made;
            state.privateTempDir = true;
          }
        }
      }
    }
  }
  if (state.tempDir.empty()) return FALSE;
  if (folder != nullptr) *folder = state.tempDir;
  return TRUE;
}

std::vector<std::string> ExpandToolArguments(const std::string& templ, const std::string& file,
                                             const std::string& fileBase) {
  // Split first: blanks separate, double quotes group.
  struct Piece {
    std::string text;
    bool quoted = false;
  };
  std::vector<Piece> pieces;
  Piece current;
  bool inPiece = false;
  bool inQuotes = false;
  for (const char c : templ) {
    if (c == '"') {
      inQuotes = !inQuotes;
      inPiece = true;
      current.quoted = true;
    } else if (!inQuotes && (c == ' ' || c == '\t')) {
      if (inPiece) pieces.push_back(current);
      current = Piece{};
      inPiece = false;
    } else {
      current.text.push_back(c);
      inPiece = true;
    }
  }
  if (inPiece) pieces.push_back(current);

  std::vector<std::string> args;
  for (const Piece& piece : pieces) {
    std::string out;
    const std::string& s = piece.text;
    for (size_t i = 0; i < s.size();) {
      if (s.compare(i, 2, "$(") != 0) {
        out.push_back(s[i++]);
        continue;
      }
      const std::string rest = s.substr(i + 2);
      if (::strncasecmp(rest.c_str(), "FILEBASE", 8) == 0) out += fileBase;
      else if (::strncasecmp(rest.c_str(), "FILE", 4) == 0) out += file;
      const size_t close = s.find(')', i + 2);
      i = close == std::string::npos ? s.size() : close + 1;
    }
    if (!out.empty() || piece.quoted) args.push_back(out);
  }
  return args;
}

std::string SafeEventName(const std::string& name) {
  static const char kKept[] = " !#$%&()-@^_{}~`";
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    const bool keep = u < 128 && (std::isalnum(u) || std::strchr(kKept, c) != nullptr) && c != 0;
    out.push_back(keep ? c : '_');
  }
  return out.empty() ? "Audio Event" : out;
}

pid_t StartToolProcess(const std::string& exe, const std::vector<std::string>& args, const std::string& folder) {
  return kv::SpawnProcess(exe, args, folder);
}

std::vector<CWatcher*> GetWatchers() { return Watchers().items; }

void ExitTools() {
  auto& items = Watchers().items;
  for (CWatcher* w : items) delete w;
  items.clear();
  ToolState& state = State();
  if (state.privateTempDir && !state.tempDir.empty()) ::rmdir(state.tempDir.c_str());
  state.tempDir.clear();
  state.privateTempDir = false;
}

void ResetToolsForTesting() {
  ExitTools();
  ToolState& state = State();
  state.tools.clear();
  state.built = false;
  ReapUnwatched();
}

}  // namespace kv::tools
