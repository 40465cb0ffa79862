#include "edit/tools/waveopen.h"

#include "app/framework/importwave.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/document/korvantadoc.h"
#include "edit/tools/toolstrings.h"
#include "app/framework/userpath.h"
#include "app/properties/gendialog.h"
#include "app/shell/transportflags.h"
#include "app/undo/composite.h"
#include "audio/base/audevent.h"
#include "base/strres.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/audio/audiocmds.h"
#include "midi/transportedit.h"
#include "platform/media/mci.h"
#include "platform/media/mmio.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "app/undo/xfadeclip.h"
#include "edit/tools/audioimportsteps.h"

namespace {

using kv::tools::ToolText;

constexpr int kPathChars = 4096;

// The panel's texts, taken from its controls when it opens.
struct PanelTexts {
  std::string fallback = "Unbekannt";
  std::string formatPattern = "%ld Hz, %d Bits, %s";
  std::string lengthPattern = "%ld Samples (%ld.%.02d Sekunden)";
};

PanelTexts& Panel() {
  static PanelTexts texts;
  return texts;
}

std::string DialogText(HWND dialog, int id) {
  char text[64] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

std::string CurrentFilePath(HWND dialog) {
  std::vector<char> path(kPathChars, 0);
  ::SendMessageA(dialog, CDM_GETFILEPATH, path.size(), reinterpret_cast<LPARAM>(path.data()));
  path.back() = 0;
  return path.data();
}

// Formats one of the panel's patterns (the program's own texts).
template <class... Args>
std::string Format(const std::string& pattern, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, pattern.c_str(), args...);
  return text;
}

void ShowWaveFileInfo(HWND dialog, const std::string& path) {
  const PanelTexts& p = Panel();
  const kv::tools::WaveFileInfoText info =
      kv::tools::DescribeWaveFile(path.c_str(), p.fallback, p.formatPattern, p.lengthPattern);
  ::SetDlgItemTextA(dialog, kv::tools::kFormatNameId, info.formatName.c_str());
  ::SetDlgItemTextA(dialog, kv::tools::kFormatLineId, info.formatLine.c_str());
  ::SetDlgItemTextA(dialog, kv::tools::kLengthLineId, info.lengthLine.c_str());
}

void SetPlayText(HWND dialog, UINT id) { ::SetDlgItemTextA(dialog, kv::tools::kPlayId, ToolText(id).c_str()); }

void ClosePreview() { mciSendStringA("close wave", nullptr, 0, nullptr); }

void TogglePreview(HWND dialog) {
  const std::string path = CurrentFilePath(dialog);
  if (g_bWavePreviewPlaying) {
    // The device is closed when the stop's notification arrives.
    mciSendStringA("stop wave notify", nullptr, 0, dialog);
    g_bWavePreviewPlaying = FALSE;
    return;
  }
  g_bWavePreviewPlaying = TRUE;
  SetPlayText(dialog, kv::tools::kIdsStop);
  const std::string open = "open waveaudio!" + path + " alias wave";
  if (mciSendStringA(open.c_str(), nullptr, 0, dialog) != 0 || mciSendStringA("play wave notify", nullptr, 0, dialog) != 0) {
    kv::tools::ShowToolWarning(ToolText(kv::tools::kIdsCannotPlay));
    ClosePreview();
    SetPlayText(dialog, kv::tools::kIdsPlay);
    g_bWavePreviewPlaying = FALSE;
  }
}

std::string FileTitle(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CutExtension(const std::string& title) {
  const size_t dot = title.find_last_of('.');
  return dot == std::string::npos ? title : title.substr(0, dot);
}

bool RunOpenDialog(std::string* chosen) {
  kv::tools::RegisterToolStrings();
  kv::tools::RegisterWaveOpenTemplate();
  char filter[512];
  if (!LoadFilterString(nullptr, kv::tools::kIdsAudioFilter, filter, sizeof filter)) filter[0] = filter[1] = 0;
  std::vector<char> file(kPathChars, 0);
  std::vector<char> title(256, 0);
  const std::string folder = kv::tools::WavFileFolder().GetWorkingPath().GetString();
  const std::string defExt = ToolText(kv::tools::kIdsWavDefaultExt);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  if (CWnd* main = AfxGetMainWnd()) ofn.hwndOwner = main->GetSafeHwnd();
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrFileTitle = title.data();
  ofn.nMaxFileTitle = static_cast<DWORD>(title.size());
  ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrDefExt = defExt.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY |
              OFN_ENABLESIZING;
  ofn.lpfnHook = kv::tools::WaveOpenHookProc;
  ofn.lpTemplateName = MAKEINTRESOURCEA(kv::tools::kWaveOpenTemplateId);
  if (!GetOpenFileNameA(&ofn)) return false;
  *chosen = file.data();
  const size_t slash = chosen->find_last_of('/');
  if (slash != std::string::npos) kv::tools::WavFileFolder().SetWorkingPath(chosen->substr(0, slash == 0 ? 1 : slash).c_str());
  return true;
}

bool IsAudioEvent(const CEvent* event) { return event != nullptr && event->GetKind() == CEvent::kAudio; }

LONG Duration(const CEvent& event) {
  const CAudEvent* clip = event.GetAudEvent();
  return clip != nullptr ? clip->GetDuration() : 0;
}

void Discard(CUndoComposite* composite) {
  composite->UndoAndClear();
  delete composite;
}

// One clip into an existing track, with its automatic crossfade; false when the import must end
// (the composite is then gone).
bool AddClip(CTrack* track, CUndoComposite* composite, const std::string& name, CAudEvent* audio, const CXTime& time) {
  CStream* clip = nullptr;
  if (!AddAudioClip(&clip, track, composite, name.c_str(), audio, time)) return false;  // it rolled back
  if (!g_bAutoCrossfade) return true;
  auto* crossfade = new (std::nothrow) CCmdXFadeClip(clip);
  if (crossfade == nullptr || !crossfade->Run() || !crossfade->CanUndo() || !composite->Add(crossfade)) {
    delete crossfade;
    Discard(composite);
    kv::tools::ShowToolWarning(ToolText(kv::tools::kIdsNoMemory));
    return false;
  }
  return true;
}

}  // namespace

namespace kv::tools {

WaveFileInfoText DescribeWaveFile(const char* path, const std::string& fallback, const std::string& formatPattern,
                                  const std::string& lengthPattern) {
  WaveFileInfoText out;
  out.formatName = fallback;
  tWAVEFORMATEX format{};
  MMCKINFO data{};
  if (!kv::media::ReadWaveHeader(path, &format, sizeof format, nullptr, &data)) return out;
  out.read = true;
  ACMFORMATTAGDETAILSA details{};
  details.cbStruct = sizeof details;
  details.dwFormatTag = format.wFormatTag;
  if (acmFormatTagDetails(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG) == MMSYSERR_NOERROR)
    out.formatName = details.szFormatTag;
  const std::string channels = ToolText(format.nChannels == 1 ? kIdsMono : kIdsStereo);
  out.formatLine = Format(formatPattern, static_cast<long>(format.nSamplesPerSec), static_cast<int>(format.wBitsPerSample),
                          channels.c_str());
  DWORD frameSize = (static_cast<DWORD>(format.wBitsPerSample) * format.nChannels) >> 3;
  if (frameSize == 0) frameSize = 1;
  const DWORD frames = data.cksize / frameSize;
  const DWORD rate = format.nSamplesPerSec < 2 ? 1 : format.nSamplesPerSec;
  const auto hundredths = static_cast<std::int32_t>(static_cast<std::uint64_t>(frames) * 100u / rate);
  out.lengthLine = Format(lengthPattern, static_cast<long>(frames), static_cast<long>(hundredths / 100),
                          static_cast<int>(hundredths % 100));
  return out;
}

CUserPath& WavFileFolder() {
  static CUserPath path(0, "WavFileFolder", nullptr);
  return path;
}

void RegisterWaveOpenTemplate() {
  RegisterDialogTemplateOnce(
      kWaveOpenTemplateId, "", 280, 37,
      {MakeDialogItem(0xFFFF, "STATIC", "Format:", SS_LEFT, 7, 2, 42, 9),
       MakeDialogItem(kFormatNameId, "STATIC", "Unbekannt", SS_LEFT, 52, 2, 150, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Attribute:", SS_LEFT, 7, 13, 42, 9),
       MakeDialogItem(kFormatLineId, "STATIC", "%ld Hz, %d Bits, %s", SS_LEFT, 52, 13, 150, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Dateigröße:", SS_LEFT, 7, 24, 42, 9),
       MakeDialogItem(kLengthLineId, "STATIC", "%ld Samples (%ld.%.02d Sekunden)", SS_LEFT, 52, 24, 150, 9),
       MakeDialogItem(kPlayId, "BUTTON", "&Wiedergeben", BS_PUSHBUTTON | WS_TABSTOP, 210, 2, 65, 14),
       MakeDialogItem(kSplitStereoId, "BUTTON", "&Stereo aufteilen", BS_AUTOCHECKBOX | WS_TABSTOP, 210, 22, 68, 10)});
}

UINT_PTR WaveOpenHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      RegisterToolStrings();
      PanelTexts& p = Panel();
      p.fallback = DialogText(dialog, kFormatNameId);
      p.formatPattern = DialogText(dialog, kFormatLineId);
      p.lengthPattern = DialogText(dialog, kLengthLineId);
      ::SetDlgItemTextA(dialog, kFormatLineId, "");
      ::SetDlgItemTextA(dialog, kLengthLineId, "");
      ::CheckDlgButton(dialog, kSplitStereoId, g_bSplitStereo ? BST_CHECKED : BST_UNCHECKED);
      break;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header != nullptr && (header->code == CDN_SELCHANGE || header->code == CDN_TYPECHANGE))
        ShowWaveFileInfo(dialog, CurrentFilePath(dialog));
      break;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      if (id == kSplitStereoId && code == BN_CLICKED) {
        g_bSplitStereo = ::IsDlgButtonChecked(dialog, kSplitStereoId) == BST_CHECKED ? TRUE : FALSE;
      } else if (id == kPlayId && code == BN_CLICKED) {
        TogglePreview(dialog);
      } else if ((id == IDOK || id == IDCANCEL) && g_bWavePreviewPlaying) {
        // The device goes before the dialog ends.
        g_bWavePreviewPlaying = FALSE;
        ClosePreview();
      }
      break;
    }
    case MM_MCINOTIFY:
      g_bWavePreviewPlaying = FALSE;
      ClosePreview();
      SetPlayText(dialog, kIdsPlay);
      break;
    case WM_DESTROY:
      // Whatever ended the dialog, no preview outlives it.
      if (g_bWavePreviewPlaying) {
        g_bWavePreviewPlaying = FALSE;
        ClosePreview();
      }
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace kv::tools

BOOL IsImportableAudioExtension(const char* extension) {
  if (extension == nullptr || *extension == 0) return FALSE;
  static const UINT kIds[] = {17393, 17401, 17400, 17394, 17408, 17395, 17402, 17403, 17404, 17405};
  for (const UINT id : kIds) {
    const std::string text = ToolText(id);
    if (!text.empty() && ::strcasecmp(text.c_str(), extension) == 0) return TRUE;
  }
  return FALSE;
}

BOOL ImportAudioFile(CSeq* seq, CEvent* first, CEvent* second, CString* path, BOOL noSplit) {
  kv::tools::RegisterToolStrings();
  if (!IsAudioEvent(first) || (second != nullptr && !IsAudioEvent(second))) return FALSE;
  CAudEvent* left = first->GetAudEvent();
  if (left == nullptr) return FALSE;
  std::string file;
  if (path != nullptr && !path->IsEmpty()) {
    file = path->GetString();
    if (file.size() >= kPathChars) return FALSE;
  } else {
    if (!RunOpenDialog(&file)) return FALSE;
    if (path != nullptr) *path = file.c_str();
  }
  CAudEvent* right = second != nullptr && g_bSplitStereo && !noSplit ? second->GetAudEvent() : nullptr;
  CAudDocument* audio = seq != nullptr ? seq->m_pAudDoc : nullptr;
  if (!left->ImportRiffWave(audio, file.c_str(), right, 0, 0, 0, nullptr)) {
    LONG hr = 0;
    const AudStatus status = AudGetLastError(nullptr, &hr);
    if (hr != E_ABORT) hr = left->ImportMediaFile(audio, file.c_str(), right, 0, 0, nullptr);
    if (FAILED(hr)) {
      // When the media import gives no reason of its own, the wave import's is shown.
      if (hr != E_ABORT) ReportAudError(status == kAudOk ? kAudFormatUnsupported : status);
      return FALSE;
    }
  }
  const std::string title = CutExtension(FileTitle(file));
  if (right != nullptr && right->GetDuration() != 0) {
    right->SetName((title + "2").c_str());
    left->SetName((title + "1").c_str());
  } else {
    left->SetName(title.c_str());
  }
  return TRUE;
}

void InstallAudioFileImport() {
  InstallWaveFileImporter([](CBaseDocument* base, LPCSTR path, const CXTime& time, int track) -> BOOL {
    auto* document = dynamic_cast<CKorvantaDoc*>(base);
    if (document == nullptr) return FALSE;
    const int steps = document->GetUndoHistory().GetCount();
    ImportAudioIntoTrack(document, track, time, path, FALSE);
    return document->GetUndoHistory().GetCount() > steps ? TRUE : FALSE;
  });
}

void ImportAudioIntoTrack(CKorvantaDoc* document, int index, const CXTime& time, const char* path, BOOL noSplit) {
  if (document == nullptr || document->GetSeq() == nullptr) return;
  kv::tools::RegisterToolStrings();
  CSeq* seq = document->GetSeq();
  const int count = static_cast<int>(document->GetTrackMap().size());
  // An index past the last track (a drop below the tracks) gives new tracks after the last.
  if (index > count) index = count;
  if (index < 0) index = 0;
  CEvent first(CEvent::kAudio);
  CEvent second(CEvent::kAudio);
  first.SetXTimeRaw(time);
  second.SetXTimeRaw(time);
  CString file(path != nullptr ? path : "");
  if (!ImportAudioFile(seq, &first, &second, &file, noSplit)) return;
  const std::string base = CutExtension(FileTitle(file.GetString()));
  const LONG leftLength = Duration(first);
  const LONG rightLength = Duration(second);
  if (leftLength == 0 && rightLength == 0) return;
  const bool stereo = rightLength > 0;
  CTrack* here = seq->GetTrack(index);
  CTrack* next = stereo ? seq->GetTrack(index + 1) : nullptr;
  const bool reuse = here != nullptr && here->IsAudio() && (!stereo || (next != nullptr && next->IsAudio()));

  CTransportEditGuard guard(seq);
  auto* composite = new (std::nothrow) CUndoComposite(kv::tools::kIdsInsertEvent);
  if (composite == nullptr) {
    kv::tools::ShowToolWarning(ToolText(kv::tools::kIdsNoMemory));
    return;
  }
  const std::string leftName = stereo ? base + "(L)" : base;
  const std::string rightName = base + "(R)";
  if (reuse) {
    if (!AddClip(here, composite, leftName, first.GetAudEvent(), time)) return;
    if (stereo && !AddClip(next, composite, rightName, second.GetAudEvent(), time)) return;
  } else {
    constexpr double kVolume = 101.0 / 127.0;
    if (leftLength > 0 && !InsertAudioTrack(document, composite, index, leftName.c_str(), -1, kVolume,
                                            stereo ? 0.0 : 0.5, first.GetAudEvent(), time)) {
      Discard(composite);
      return;
    }
    if (rightLength > 0 && !InsertAudioTrack(document, composite, index + 1, rightName.c_str(), -1, kVolume, 1.0,
                                             second.GetAudEvent(), time)) {
      Discard(composite);
      return;
    }
  }
  if (!document->GetUndoHistory().Add(composite)) {
    Discard(composite);
    kv::tools::ShowToolWarning(ToolText(kv::tools::kIdsNoMemory));
    return;
  }
  if (!g_bPlaying && !g_bRecording && seq->m_nClock == CSeq::kClockInternal) {
    seq->SetClock(CSeq::kClockAudio);
    document->SetModifiedFlag(TRUE);
  }
}
