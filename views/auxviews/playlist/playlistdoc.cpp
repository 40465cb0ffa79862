#include "views/auxviews/playlist/playlistdoc.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
#include <optional>

#include "app/framework/commandids.h"
#include "app/undo/undoaction.h"
#include "base/strres.h"
#include "platform/mfc/exceptions.h"
#include "platform/ui/docfile.h"

namespace {

constexpr UINT kIdEditUndo = 0xE12B;
constexpr UINT kIdEditRedo = 0xE12C;
// A list file is a few lines; a larger one is no list.
constexpr std::size_t kMaxListFileSize = 16u << 20;

bool IsDirectorySeparator(char c) { return c == '/' || c == '\\'; }

// The decimal value after the path, as far as it goes; clamped to 32 bits.
long long ReadPause(const std::string& text, std::size_t from) {
  while (from < text.size() && text[from] == ' ') ++from;
  bool negative = false;
  if (from < text.size() && (text[from] == '-' || text[from] == '+')) negative = text[from++] == '-';
  long long value = 0;
  for (; from < text.size() && text[from] >= '0' && text[from] <= '9'; ++from) {
    value = std::min<long long>(value * 10 + (text[from] - '0'), static_cast<long long>(INT_MAX) + 1);
  }
  return negative ? -value : std::min<long long>(value, INT_MAX);
}

// One step of the list's own history: the songs and indexes before and after the edit.
class CPlayListEdit final : public CUndoAction {
 public:
  struct State {
    std::vector<CPlayListDoc::CSong> songs;
    int current = 0;
    int playing = 0;
  };
  CPlayListEdit(CPlayListDoc* doc, std::string name, State before, State after)
      : m_doc(doc), m_name(std::move(name)), m_before(std::move(before)), m_after(std::move(after)) {
    m_state = kDone;
  }
  std::string GetName() override { return m_name; }
  BOOL Undo() override { return Put(m_before, kUndone); }
  BOOL Redo() override { return Put(m_after, kDone); }

 private:
  BOOL Put(const State& state, std::int32_t next) {
    m_doc->RestoreState(state.songs, state.current, state.playing);
    m_state = next;
    return TRUE;
  }
  CPlayListDoc* m_doc;
  std::string m_name;
  State m_before;
  State m_after;
};

kv::playlist::IPlayListPort*& InstalledPort() {
  static kv::playlist::IPlayListPort* port = nullptr;
  return port;
}

}  // namespace

namespace kv::playlist {

IPlayListPort& DefaultPort();

IPlayListPort& Port() { return InstalledPort() != nullptr ? *InstalledPort() : DefaultPort(); }
void InstallPort(IPlayListPort* port) { InstalledPort() = port; }

void RegisterPlayListStrings() {
  static const bool once = [] {
    static const StringTableEntry kStrings[] = {
        {373, "\nPlay List\nPlay List\nWiedergabelisten (*.SET)\n.SET\nPlayList.Document\nPlay List Document"},
        {ID_VIEW_PLAYLIST, "Die Wiedergabelistenansicht öffnen\nWiedergabelistenansicht"},
        {33038, "Wiedergabeliste aktivieren\nWiedergabeliste aktivieren [E]"},
        {33044, "Liste wiederholen\nListe wiederholen [R]"},
        {33042, "Nächster Song\nNächster Song [N]"},
        {33039, "Song hinzufügen\nSong hinzufügen [A]"},
        {33040, "Song löschen\nSong löschen [D]"},
        {33041, "Delay\nDelay [W]"},
        {33043, "Vollständige Patch-Namen anzeigen\nVollständige Patch-Namen anzeigen [F]"},
        {33412, "Immer oben\nDie Wiedergabeliste bleibt immer über anderen Ansichten [T]"},
        {16469, "Aktuell"},
        {16470, "Nächster"},
        {16765,
         "*.kvp;*.kvw;*.mid;*.mff;*.rmi;*.kvb;*.kvn^*.kvp;*.kvw;*.mid;*.mff;*.rmi;*.kvb;*.kvn^Korvanta^*.kvp;*.kvw^"
         "MIDI-Dateien^*.mid;*.mff^Bundle-Dateien^*.kvb;*.kvn"},
        {16766, "Song der Wiedergabeliste hinzufügen"},
        {16767, "kvp"},
        {16777, "%d Sekunden warten"},
        {16783, "(%d Sek. warten)"},
        {16784, "(auf Taste warten)"},
        {16785, "----- Ende -----"},
        {16793, "Nächsten Song starten"},
        {17146, "Kein Arbeitsspeicher verfügbar."},
    };
    for (const StringTableEntry& entry : kStrings) {
      if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
    }
    return true;
  }();
  (void)once;
}

CString PlayListString(UINT id) {
  RegisterPlayListStrings();
  std::string text;
  if (std::optional<std::string> found = kv::FindStringResource(nullptr, id)) text = *found;
  // A command's text is its prompt up to the tip.
  if (const std::size_t tip = text.find('\n'); tip != std::string::npos && id != 373) text.resize(tip);
  return CString(text.c_str());
}

}  // namespace kv::playlist

using kv::playlist::Port;

IMPLEMENT_DYNCREATE(CPlayListDoc, CDocument)

BEGIN_MESSAGE_MAP(CPlayListDoc, CDocument)
ON_COMMAND(ID_PLAYLIST_ACTIVE, OnActive)
ON_COMMAND(ID_PLAYLIST_REPEAT, OnRepeat)
ON_COMMAND(ID_PLAYLIST_NEXT, OnNextSong)
ON_UPDATE_COMMAND_UI(ID_PLAYLIST_ACTIVE, OnUpdateActive)
ON_UPDATE_COMMAND_UI(ID_PLAYLIST_REPEAT, OnUpdateRepeat)
ON_UPDATE_COMMAND_UI(ID_PLAYLIST_NEXT, OnUpdateNextSong)
ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateSave)
ON_COMMAND(kIdEditUndo, OnUndo)
ON_COMMAND(kIdEditRedo, OnRedo)
ON_UPDATE_COMMAND_UI(kIdEditUndo, OnUpdateUndo)
ON_UPDATE_COMMAND_UI(kIdEditRedo, OnUpdateRedo)
END_MESSAGE_MAP()

CPlayListDoc::CPlayListDoc() { kv::playlist::RegisterPlayListStrings(); }

CPlayListDoc::~CPlayListDoc() { RemoveAllSongs(); }

bool CPlayListDoc::ReadSongs(const std::string& bytes, std::vector<CSong>& songs) {
  if (bytes.size() > kMaxListFileSize || bytes.find('\0') != std::string::npos) return false;
  std::vector<CSong> read;
  std::size_t at = 0;
  while (at < bytes.size()) {
    while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n')) ++at;
    if (at >= bytes.size()) break;
    const std::size_t end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
    std::string line = bytes.substr(at, end - at);
    at = end;
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    const std::size_t dot = line.rfind('.');
    if (dot == std::string::npos) continue;
    const std::size_t space = std::min(line.find(' ', dot + 1), line.size());
    CSong song;
    song.m_strPath = line.substr(0, space);
    const long long pause = ReadPause(line, space);
    song.m_eDelayMode = pause == 0 ? CSong::kNoDelay : pause > 0 ? CSong::kWaitSeconds : CSong::kWaitKey;
    song.m_nDelay = pause >= 1 ? static_cast<std::int32_t>(pause) : 0;
    read.push_back(std::move(song));
  }
  songs = std::move(read);
  return true;
}

std::string CPlayListDoc::WriteSongs(const std::vector<CSong>& songs) {
  std::string out;
  for (const CSong& song : songs) {
    const int pause = song.m_eDelayMode == CSong::kWaitKey ? -1 : song.m_eDelayMode == CSong::kWaitSeconds ? song.m_nDelay : 0;
    out += song.m_strPath;
    out += ' ';
    out += std::to_string(pause);
    out += " 0\r\n";
  }
  return out;
}

void CPlayListDoc::Serialize(CArchive& archive) {
  CFile* file = archive.GetFile();
  if (archive.IsStoring()) {
    const std::string bytes = WriteSongs(CopySongs());
    file->Write(bytes.data(), static_cast<UINT>(bytes.size()));
    return;
  }
  const ULONGLONG length = file->GetLength();
  if (length > kMaxListFileSize) AfxThrowFileException(CFileException::invalidFile);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (!bytes.empty()) bytes.resize(file->Read(bytes.data(), static_cast<UINT>(bytes.size())));
  std::vector<CSong> songs;
  if (!ReadSongs(bytes, songs)) AfxThrowFileException(CFileException::invalidFile);
  RemoveAllSongs();
  for (const CSong& song : songs) {
    if (!InsertSong(-1, song)) AfxThrowMemoryException();
  }
}

void CPlayListDoc::DeleteContents() {
  RemoveAllSongs();
  m_undo.Clear();
  m_nCurrent = 0;
  m_nPlaying = 0;
}

BOOL CPlayListDoc::InsertSong(int index, const CSong& song) {
  std::unique_ptr<CSong> copy(new (std::nothrow) CSong(song));
  if (!copy) return FALSE;
  if (index < 0 || index > GetSongCount()) index = GetSongCount();
  m_songs.insert(m_songs.begin() + index, std::move(copy));
  return TRUE;
}

void CPlayListDoc::RemoveSong(int index) {
  if (index < 0 || index >= GetSongCount()) return;
  m_songs.erase(m_songs.begin() + index);
}

void CPlayListDoc::RemoveAllSongs() {
  while (!m_songs.empty()) m_songs.pop_back();
}

void CPlayListDoc::Advance() {
  if (m_nCurrent < GetSongCount()) ++m_nCurrent;
  if (m_bRepeat && m_nCurrent >= GetSongCount()) m_nCurrent = 0;
}

CPlayListDoc::CSong* CPlayListDoc::GetSong(int index) const {
  return index >= 0 && index < GetSongCount() ? m_songs[static_cast<std::size_t>(index)].get() : nullptr;
}

std::vector<CPlayListDoc::CSong> CPlayListDoc::CopySongs() const {
  std::vector<CSong> songs;
  for (const auto& song : m_songs) songs.push_back(*song);
  return songs;
}

std::string CPlayListDoc::GetSongPath(const CSong& song) const {
  const std::string& path = song.m_strPath;
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (drive || std::any_of(path.begin(), path.end(), IsDirectorySeparator)) return path;
  std::string folder = Port().WorkFolder();
  if (!folder.empty() && !IsDirectorySeparator(folder.back())) folder += '/';
  return folder + path;
}

CDocument* CPlayListDoc::FindOpenSong(const CSong& song) const { return Port().FindOpenProject(GetSongPath(song)); }

CDocument* CPlayListDoc::OpenSong(const CSong& song, BOOL bringToFront) {
  CDocument* doc = Port().OpenFile(GetSongPath(song));
  if (doc == nullptr) return nullptr;
  Port().OrderOpenedFrames(doc);
  if (bringToFront) Port().RaiseFrames(Port().CollectFrames(doc));
  if (!Port().IsProject(doc)) return nullptr;
  Port().Rewind(doc);
  Port().SetSongState(doc, 2);
  return doc;
}

void CPlayListDoc::CloseSongIfUnused(const CSong& song) {
  CDocument* doc = FindOpenSong(song);
  if (doc == nullptr || doc->IsModified()) return;
  if (Port().IsPlaying() && Port().IsTransportDoc(doc)) return;
  if (Port().IsNextDoc(doc)) Port().SetNextDoc(nullptr);
  Port().Close(doc);
}

void CPlayListDoc::PrepareNext() {
  Port().SetNextDoc(nullptr);
  const CSong* playing = GetSong(m_nPlaying);
  const CSong* next = GetSong(m_nCurrent);
  if (next == nullptr || playing == nullptr) return;
  CDocument* playingDoc = FindOpenSong(*playing);
  if (playingDoc == nullptr) return;
  const std::vector<HWND> frames = Port().CollectFrames(playingDoc);
  CDocument* opened = OpenSong(*next, FALSE);
  Port().RaiseFrames(frames);
  if (opened != nullptr) Port().Rewind(opened);
  UpdateAllViews(nullptr);
}

void CPlayListDoc::BeginEdit() {
  m_before = CopySongs();
  m_nCurrentBefore = m_nCurrent;
  m_nPlayingBefore = m_nPlaying;
}

void CPlayListDoc::EndEdit(const std::string& name) {
  CPlayListEdit::State before{std::move(m_before), m_nCurrentBefore, m_nPlayingBefore};
  CPlayListEdit::State after{CopySongs(), m_nCurrent, m_nPlaying};
  m_before.clear();
  if (before.songs == after.songs) return;
  m_undo.Add(new CPlayListEdit(this, name, std::move(before), std::move(after)));
  SetModifiedFlag(TRUE);
}

void CPlayListDoc::RestoreState(const std::vector<CSong>& songs, int current, int playing) {
  RemoveAllSongs();
  for (const CSong& song : songs) InsertSong(-1, song);
  m_nCurrent = std::clamp(current, 0, GetSongCount());
  m_nPlaying = std::clamp(playing, 0, GetSongCount());
  SetModifiedFlag(TRUE);
  UpdateAllViews(nullptr);
}

BOOL CPlayListDoc::WaitDelay(const CSong& song, BOOL withCancel) {
  switch (song.m_eDelayMode) {
    case CSong::kWaitKey:
      return Port().AskNextSong(withCancel) || !withCancel;
    case CSong::kWaitSeconds:
      return Port().WaitSeconds(song.m_nDelay, withCancel) || !withCancel;
    default:
      return TRUE;
  }
}

BOOL CPlayListDoc::OnTransportEvent(int event, IPlayListWindow& window) {
  if (!m_bActive) {
    Port().SetNextDoc(nullptr);
    return FALSE;
  }
  switch (event) {
    case 0: {
      if (!m_bStartedByList) {
        // Without a selected line the run starts at the first song.
        const int line = std::clamp(window.GetSelectedLine(), 0, GetSongCount());
        m_nCurrent = m_nPlaying = line;
        const CSong* song = GetSong(line);
        if (song != nullptr) {
          if (CDocument* doc = FindOpenSong(*song)) Port().SetActiveDoc(doc);
        }
        Advance();
        if (song != nullptr) WaitDelay(*song, FALSE);
      }
      m_bStartedByList = FALSE;
      break;
    }
    case 1:
      m_bBusy = TRUE;
      PrepareNext();
      m_bBusy = FALSE;
      if (m_bPendingEnd) {
        m_bPendingEnd = FALSE;
        return OnTransportEvent(3, window);
      }
      window.Reactivate();
      break;
    case 2:
      break;
    case 3:
      if (m_bBusy) {
        m_bPendingEnd = TRUE;
        return TRUE;
      }
      if (!StartNext(window)) StopRun(window);
      break;
    case 4:
      StopRun(window);
      break;
    default:
      break;
  }
  return TRUE;
}

BOOL CPlayListDoc::StartNext(IPlayListWindow& window) {
  const CSong* next = GetSong(m_nCurrent);
  if (next == nullptr) return FALSE;
  const int previousIndex = m_nPlaying;
  const CSong* previousSong = GetSong(previousIndex);
  const CSong previous = previousSong != nullptr ? *previousSong : CSong{};
  CDocument* doc = OpenSong(*next, TRUE);
  if (doc == nullptr || !WaitDelay(*next, TRUE)) return FALSE;
  Port().SetActiveDoc(doc);
  m_bStartedByList = TRUE;
  // The indexes move on before the start: the transport's start reports (events 0 and 1) may
  // come within it, and their preparing of the next song must see the new playing one.
  m_nPlaying = m_nCurrent;
  Advance();
  Port().Play();
  window.SelectSong(m_nPlaying, FALSE);
  PrepareNext();
  if (previousSong != nullptr && previousIndex != m_nPlaying) CloseSongIfUnused(previous);
  window.Reactivate();
  return TRUE;
}

void CPlayListDoc::StopRun(IPlayListWindow& window) {
  if (const CSong* song = GetSong(m_nCurrent)) CloseSongIfUnused(*song);
  window.SelectSong(m_nPlaying, TRUE);
  m_nCurrent = GetSongCount();
  window.Redraw();
}

void CPlayListDoc::ToggleRepeat() {
  m_bRepeat = !m_bRepeat;
  if (Port().IsPlaying()) {
    if (m_bRepeat && m_nCurrent == GetSongCount()) {
      m_nCurrent = 0;
      PrepareNext();
    } else if (!m_bRepeat && m_nCurrent == 0) {
      Port().SetNextDoc(nullptr);
      if (const CSong* first = GetSong(0)) CloseSongIfUnused(*first);
      m_nCurrent = GetSongCount();
    }
  }
  UpdateAllViews(nullptr);
}

void CPlayListDoc::ToggleActive() {
  m_bActive = !m_bActive;
  if (Port().IsPlaying()) {
    if (m_bActive) {
      m_nCurrent = m_nPlaying;
      Advance();
      PrepareNext();
    } else {
      Port().SetNextDoc(nullptr);
      if (const CSong* song = GetSong(m_nCurrent)) {
        CloseSongIfUnused(*song);
        m_nCurrent = GetSongCount();
      }
    }
  }
  UpdateAllViews(nullptr);
}

void CPlayListDoc::OnActive() { ToggleActive(); }
void CPlayListDoc::OnRepeat() { ToggleRepeat(); }

void CPlayListDoc::OnNextSong() {
  if (Port().IsPlaying() && m_bActive) Port().EndCurrentSong();
}

void CPlayListDoc::OnUpdateActive(CCmdUI* ui) { ui->SetCheck(m_bActive ? 1 : 0); }
void CPlayListDoc::OnUpdateRepeat(CCmdUI* ui) { ui->SetCheck(m_bRepeat ? 1 : 0); }
void CPlayListDoc::OnUpdateNextSong(CCmdUI* ui) { ui->Enable(m_nCurrent < GetSongCount()); }
void CPlayListDoc::OnUpdateSave(CCmdUI* ui) { ui->Enable(TRUE); }

void CPlayListDoc::OnUndo() {
  if (m_undo.CanUndo()) m_undo.Undo();
}
void CPlayListDoc::OnRedo() {
  if (m_undo.CanRedo()) m_undo.Redo();
}
void CPlayListDoc::OnUpdateUndo(CCmdUI* ui) { ui->Enable(m_undo.CanUndo()); }
void CPlayListDoc::OnUpdateRedo(CCmdUI* ui) { ui->Enable(m_undo.CanRedo()); }
