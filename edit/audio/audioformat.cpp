#include "edit/audio/audioformat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/base/auddocument.h"
#include "audio/base/audevent.h"
#include "audio/engine/audfiltergraph.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/media/mmio.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/messages.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr const char* kConfirmText =
    "Warnung: Dieser Befehl l\xC3\xB6scht die Zwischenablage und das R\xC3\xBC" "ckg\xC3\xA4ngig-Protokoll und kann nicht "
    "r\xC3\xBC" "ckg\xC3\xA4ngig gemacht werden.\n\nM\xC3\xB6" "chten Sie fortfahren?";
constexpr const char* kDiskFullText = "Kann Ausgabedatei nicht schrieben. Eventuell ist die Audio-Festplatte voll.";
constexpr const char* kNoMemoryText = "Kein Arbeitsspeicher verf\xC3\xBC" "gbar.";
constexpr const char* kMissingAudioText =
    "Bitte l\xC3\xB6schen Sie Events mit fehlenden Audiodaten, bevor Sie als Bundle speichern.";
constexpr int kSaveOk = 21;
constexpr unsigned kDetailWriteFailed = 262;

IAudioFormatHost* g_host = nullptr;
// The last pass ended because the user cancelled its progress window.
bool g_passCancelled = false;

// The wait cursor for the length of a scope.
class WaitCursor {
 public:
  WaitCursor() : m_previous(::SetCursor(::LoadCursorA(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { ::SetCursor(m_previous); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR m_previous;
};

void Warn(const char* text) { AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, 0); }

bool Confirmed() { return AfxMessageBox(kConfirmText, MB_OKCANCEL | MB_ICONEXCLAMATION, 0) == IDOK; }

// Calls fn for each audio clip of the sequence in track, stream and event order; stops when fn
// gives false.
template <class Fn>
bool ForEachAudioClip(CSeq* seq, Fn fn) {
  for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    if (track == nullptr) continue;
    KVArray<CStream*>* streams = track->GetStreams();
    for (int s = 0; s < streams->GetCount(); ++s) {
      CStream* stream = streams->GetItem(s);
      if (stream == nullptr || stream->GetAudioEventCount() <= 0) continue;
      for (int e = 0; e < stream->GetEventCount(); ++e) {
        CEvent* event = stream->GetChildAt(e);
        if (event == nullptr || event->GetKind() != CEvent::kAudio) continue;
        if (!fn(event->GetAudEvent())) return false;
      }
    }
  }
  return true;
}

// Two new names in the project's data folder; the reserved files that no pass filled go again.
struct TempNames {
  CString name[2];
  bool Make(CSeq* seq) {
    for (CString& n : name) {
      if (FAILED(AudMakeTempName(seq->m_pAudDoc, n, nullptr, nullptr, "WRK"))) return false;
    }
    return true;
  }
  ~TempNames() {
    for (const CString& n : name) {
      struct stat st {};
      if (!n.IsEmpty() && ::stat(n.GetString(), &st) == 0 && st.st_size == 0) ::unlink(n.GetString());
    }
  }
};

}  // namespace

void SetAudioFormatHost(IAudioFormatHost* host) { g_host = host; }

int CompactProjectAudio(CSeq* seq) {
  kv::audio::IAudClipServices& engine = kv::audio::AudClipServices();
  WaitCursor wait;
  g_passCancelled = false;
  const bool all = ForEachAudioClip(seq, [&](const CAudEvent* clip) { return engine.CompactorWrite(clip) != 0; });
  if (!all) {
    // A refused clip ends the pass: nothing was copied yet.
    engine.CompactorAbort();
    return 0;
  }
  if (engine.CompactorClose()) return 1;
  unsigned code = 0;
  const AudStatus status = AudGetLastError(&code, nullptr);
  if (status == kAudAborted) {
    g_passCancelled = true;
    return 0;
  }
  Warn(status == kAudEngineFailure && code == kDetailWriteFailed ? kDiskFullText : kNoMemoryText);
  return 0;
}

int ConsolidateAudioData(CSeq* seq) {
  if (seq == nullptr) return 0;
  if (!Confirmed()) return 1;
  if (g_host != nullptr) g_host->ClearHistoryAndClipboard(seq);
  TempNames names;
  if (!names.Make(seq)) return 0;
  if (!kv::audio::AudClipServices().CompactorCreateFiles(names.name[0].GetString(), 0, names.name[1].GetString())) return 0;
  const int result = CompactProjectAudio(seq);
  if (g_host != nullptr) g_host->NotifyAudioRewritten(seq);
  return result;
}

int ChangeAudioBitDepth(CSeq* seq) {
  if (seq == nullptr) return 0;
  CChangeAudioFormatDlg dialog;
  dialog.m_bDither = 1;
  dialog.m_nBitDepth = seq->m_pAudDoc != nullptr && seq->m_pAudDoc->GetBitDepth() == 16 ? 1 : 0;
  if (dialog.DoModal() != IDOK) return 1;
  if (!Confirmed()) return 1;
  if (g_host != nullptr) g_host->ClearHistoryAndClipboard(seq);
  const int bits = dialog.m_nBitDepth > 0 ? 24 : 16;
  TempNames names;
  if (!names.Make(seq)) return 0;
  if (!kv::audio::AudClipServices().CompactorCreateForBitDepth(names.name[0].GetString(), bits, dialog.m_bDither,
                                                                 names.name[1].GetString())) {
    return 0;
  }
  const int result = CompactProjectAudio(seq);
  if (seq->m_pAudDoc != nullptr) {
    // Only audio that was converted changes the project's depth.
    if (result != 0) seq->m_pAudDoc->SetBitDepth(bits, 1);
    if (KVComPtr<IAudFilterGraph> graph = seq->m_pAudDoc->GetFilterGraph()) graph->Invalidate();
  }
  if (g_host != nullptr) g_host->NotifyAudioRewritten(seq);
  return result;
}

bool FindAudioWithoutFormat(CSeq* seq) {
  if (seq == nullptr) return false;
  return !ForEachAudioClip(seq, [](const CAudEvent* clip) {
    tWAVEFORMATEX format{};
    return clip != nullptr && clip->GetWaveFormat(&format, sizeof(format)) != 0 && format.wFormatTag != 0;
  });
}

int SaveBundle(CSeq* seq, const char* path, bool* done) {
  if (done != nullptr) *done = false;
  if (seq == nullptr || path == nullptr) return 0;
  CTransportEditGuard guard(seq);
  if (FindAudioWithoutFormat(seq)) {
    Warn(kMissingAudioText);
    return 0;
  }
  const std::string current = g_host != nullptr ? g_host->GetPathName(seq) : std::string();
  const auto dot = current.rfind('.');
  const bool isBundle = dot != std::string::npos && strcasecmp(current.c_str() + dot, ".kvb") == 0;
  if (!isBundle && g_host != nullptr && !g_host->SaveModified(seq)) return 1;
  kv::audio::IAudClipServices& engine = kv::audio::AudClipServices();
  if (!engine.CompactorCreateBundle(path)) {
    Warn(kNoMemoryText);
    return 0;
  }
  const std::string work = engine.CompactorBundleWorkPath();
  if (!CompactProjectAudio(seq)) {
    // The user's own cancel is no full disk.
    if (!g_passCancelled) Warn(kDiskFullText);
    ::unlink(work.c_str());
    return 0;
  }
  seq->SetLoadFormat(CSeq::kFormatProject);
  bool written = false;
  {
    CMemFile memory(4096);
    if (seq->SaveFile(&memory) == kSaveOk) {
      const auto length = static_cast<DWORD>(memory.GetLength());
      BYTE* block = memory.Detach();
      written = WriteBundleProjectChunk(work.c_str(), block, length) != 0;
      std::free(block);
    }
  }
  // The open project goes back to its own files whatever happened.
  const bool ended = engine.CompactorEndBundle() != 0;
  // A bundle already at the path is replaced only by a complete one.
  if (!written || !ended || ::rename(work.c_str(), path) != 0) {
    ::unlink(work.c_str());
    return 0;
  }
  if (g_host != nullptr) g_host->SetModified(seq, FALSE);
  if (done != nullptr) *done = true;
  return 1;
}

int WriteBundleProjectChunk(const char* path, const BYTE* bytes, DWORD length) {
  if (path == nullptr || (bytes == nullptr && length > 0)) return 0;
  // The "WAVE" form must be there; the chunk goes behind everything after it (the appended take).
  HMMIO file = mmioOpen(path, nullptr, MMIO_READ);
  if (file == nullptr) return 0;
  MMCKINFO form{};
  form.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  const bool found = mmioDescend(file, &form, nullptr, MMIO_FINDRIFF) == 0 && mmioAscend(file, &form, 0) == 0;
  const LONG end = found ? mmioSeek(file, 0, SEEK_END) : -1;
  mmioClose(file, 0);
  if (end < 0) return 0;
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<BYTE> chunk;
  if (end % 2 != 0) chunk.push_back(0);
  const BYTE head[8] = {'k', 'v', 'p', '1', static_cast<BYTE>(length), static_cast<BYTE>(length >> 8),
                        static_cast<BYTE>(length >> 16), static_cast<BYTE>(length >> 24)};
  chunk.insert(chunk.end(), head, head + 8);
  chunk.insert(chunk.end(), bytes, bytes + length);
  if (length % 2 != 0) chunk.push_back(0);
  bool ok = true;
  for (std::size_t done = 0; ok && done < chunk.size();) {
    const ssize_t put = ::pwrite(fd, chunk.data() + done, chunk.size() - done, static_cast<off_t>(end) + static_cast<off_t>(done));
    ok = put > 0;
    if (ok) done += static_cast<std::size_t>(put);
  }
  ok = ok && ::fsync(fd) == 0;
  if (!ok && ::ftruncate(fd, end) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok ? 1 : 0;
}

// ---- the dialog -------------------------------------------------------------------------------------

CChangeAudioFormatDlg::CChangeAudioFormatDlg(CWnd* parent) { m_pParentWnd = parent; }

const kv::ui::DialogTemplate* CChangeAudioFormatDlg::GetTemplate() const {
  static const kv::ui::DialogTemplate tpl = [] {
    using kv::ui::MakeDialogItem;
    kv::ui::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.caption = "Audioformat \xC3\xA4ndern";
    t.cx = 186;
    t.cy = 62;
    t.items = {
        MakeDialogItem(static_cast<UINT>(-1), "STATIC", "&Neue Bit-Tiefe:", 0, 7, 9, 60, 8),
        MakeDialogItem(kBitDepthCombo, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 70, 7, 50, 60),
        MakeDialogItem(kDitherCheck, "BUTTON", "&Dither", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 26, 80, 10),
        MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 7, 50, 14),
        MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 129, 24, 50, 14),
    };
    return t;
  }();
  return &tpl;
}

BOOL CChangeAudioFormatDlg::OnInitDialog() {
  for (const char* entry : {"16", "24"}) {
    ::SendDlgItemMessageA(m_hWnd, kBitDepthCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  }
  CDialog::OnInitDialog();
  // Both depths stay offered; the chosen one holds.
  if (m_nBitDepth < 0 || m_nBitDepth > 1) ::SendDlgItemMessageA(m_hWnd, kBitDepthCombo, CB_SETCURSEL, 0, 0);
  EnableDither();
  return TRUE;
}

void CChangeAudioFormatDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_CBIndex(dx, kBitDepthCombo, m_nBitDepth);
  DDX_Check(dx, kDitherCheck, m_bDither);
}

BOOL CChangeAudioFormatDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kBitDepthCombo && HIWORD(wParam) == CBN_SELCHANGE) EnableDither();
  return CDialog::OnCommand(wParam, lParam);
}

void CChangeAudioFormatDlg::EnableDither() {
  const LRESULT selected = ::SendDlgItemMessageA(m_hWnd, kBitDepthCombo, CB_GETCURSEL, 0, 0);
  ::EnableWindow(::GetDlgItem(m_hWnd, kDitherCheck), selected == 0 ? TRUE : FALSE);
}
