#include "views/auxviews/video/videoimport.h"

#include <cstdio>
#include <cstring>
#include <utility>
#include <new>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "edit/tools/audioimportsteps.h"
#include "app/framework/userpath.h"
#include "app/properties/gendialog.h"
#include "app/shell/hwswitch.h"
#include "app/shell/transportflags.h"
#include "app/undo/composite.h"
#include "app/undo/undohistory.h"
#include "app/views/appviews.h"
#include "audio/base/audevent.h"
#include "audio/engine/videoplayer.h"
#include "audio/mix/floattype.h"
#include "audio/mix/video/videoclip.h"
#include "base/strres.h"
#include "base/waitcursor.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "midi/transportedit.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "views/auxviews/video/videoview.h"

namespace {

using kv::video::ImportUser;

constexpr UINT kIdsInsertVideo = 16578;
constexpr UINT kIdsRemoveVideo = 16579;
constexpr UINT kIdsNoMemory = 17146;
constexpr UINT kIdsReplace = 17353;
constexpr UINT kIdsCannotImport = 17358;
constexpr UINT kVideoOpenTemplate = 552;
constexpr int kImportAudioId = 1745;
constexpr int kSplitStereoId = 1258;
constexpr int kShowInfoId = 1800;
constexpr int kFormatId = 1259;
constexpr int kAttributesId = 1260;
constexpr int kLengthId = 1187;
constexpr int kHintTracks = 14;

std::string Text(UINT id, const char* fallback) { return kv::doc::Text(id, fallback).GetString(); }

ImportUser& User() {
  static ImportUser user;
  return user;
}

using kv::video::VideoFileFolder;

void Warn(const std::string& text) {
  if (User().warn) return User().warn(text);
  if (CBaseApp* app = GetBaseApp()) app->ShowWarning(text.c_str(), 0);
}

// The text, and on a failure the engine's words for it on a line of their own.
std::string WithEngineText(const std::string& text, HRESULT hr) {
  if (SUCCEEDED(hr)) return text;
  char reason[81] = {};
  AudGetDXErrorText(hr, reason, sizeof reason);
  return text + "\n" + reason;
}

using kv::video::AudioOf;
using kv::video::TrackOf;

std::string BaseName(const std::string& path) {
  std::string name = path;
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}

// The switch to the audio clock as a step of the import: undo puts the clock before it back.
class CVideoClockChange final : public CUndoAction {
 public:
  CVideoClockChange(CSeq* seq, int before, int after) : m_pSeq(seq), m_before(before), m_after(after) {
    m_state = kDone;
  }
  std::string GetName() override { return kv::undo::ResourceName(kIdsInsertVideo, "Video einfügen"); }
  BOOL Undo() override {
    m_pSeq->SetClock(m_before);
    m_state = kUndone;
    return TRUE;
  }
  BOOL Redo() override {
    m_pSeq->SetClock(m_after);
    m_state = kDone;
    return TRUE;
  }

 private:
  CSeq* m_pSeq;
  int m_before, m_after;
};

}  // namespace

// ---- the clip list as a step ---------------------------------------------------------------------

CVideoCmdVideoTrackModify::CVideoCmdVideoTrackModify(CKorvantaDoc* doc, std::string fileName, int clipIndex,
                                                     std::int32_t redoOperation)
    : m_nClipIndex(clipIndex),
      m_nRedo(redoOperation),
      m_nUndo(redoOperation == kAdd ? kRemove : kAdd),
      m_pDoc(doc),
      m_fileName(std::move(fileName)) {}

std::string CVideoCmdVideoTrackModify::GetName() {
  return m_nRedo == kAdd ? kv::undo::ResourceName(kIdsInsertVideo, "Video einfügen")
                         : kv::undo::ResourceName(kIdsRemoveVideo, "Video löschen");
}

BOOL CVideoCmdVideoTrackModify::Undo() {
  if (FAILED(ApplyVideoTrackEdit(m_nUndo))) return FALSE;
  m_state = kUndone;
  return TRUE;
}

BOOL CVideoCmdVideoTrackModify::Redo() {
  if (FAILED(ApplyVideoTrackEdit(m_nRedo))) return FALSE;
  m_state = kDone;
  return TRUE;
}

HRESULT CVideoCmdVideoTrackModify::ApplyVideoTrackEdit(std::int32_t operation) {
  CSeq* seq = m_pDoc != nullptr ? m_pDoc->GetSeq() : nullptr;
  CTransportEditGuard guard(seq);
  CAudDocument* audio = AudioOf(m_pDoc);
  CVideoClipTrack* track = TrackOf(audio);
  if (track == nullptr) return E_FAIL;
  CVideoView* view = nullptr;
  const BOOL open = FindVideoView(m_pDoc, &view);
  HRESULT hr = S_OK;
  if (open && FAILED(hr = view->DetachVideoWindow())) return hr;
  if (operation == kAdd) {
    if (FAILED(hr = track->AddClip(m_fileName.c_str(), nullptr, TRUE))) return hr;
  } else if (operation == kRemove) {
    const int active = track->GetActiveClip();
    if (active < 0) return E_FAIL;
    if (FAILED(hr = track->RemoveClipAt(active))) return hr;
  }
  if (FAILED(hr = TheVideoPlayer().OnModifyTrack(audio))) return hr;
  m_pDoc->NotifyViews(nullptr, kHintTracks, -1);
  if (!open) return S_OK;
  if (track->GetClipCount(TRUE) == 0) return view->DetachVideoWindow();
  if (FAILED(hr = view->AttachVideoWindow(audio))) return hr;
  CTempoMap* map = seq->GetTempoMap();
  const LONGLONG samples = map != nullptr ? map->TicksToSamples(seq->GetNow(), static_cast<int>(seq->GetSampleRate())) : 0;
  if (FAILED(hr = TheVideoPlayer().SetVideoPosition(audio, samples, &TIME_FORMAT_SAMPLE))) return hr;
  return TheVideoPlayer().RefreshWindow(audio);
}

BOOL RemoveVideoClipUndoable(CKorvantaDoc* doc, CUndoComposite* composite, int clipIndex) {
  CVideoClipTrack* track = TrackOf(AudioOf(doc));
  const CVideoClip* clip = track != nullptr ? track->GetClip(clipIndex) : nullptr;
  if (clip == nullptr) return FALSE;
  auto* action = new (std::nothrow) CVideoCmdVideoTrackModify(doc, clip->GetClipFileName(), clipIndex,
                                                               CVideoCmdVideoTrackModify::kRemove);
  if (action == nullptr) return FALSE;
  if (SUCCEEDED(action->ApplyVideoTrackEdit(CVideoCmdVideoTrackModify::kRemove))) action->MarkDone();
  const BOOL added = action->CanUndo() && (composite != nullptr ? composite->Add(action) : doc->GetUndoHistory().Add(action));
  if (!added) delete action;
  return added;
}

// ---- the import ----------------------------------------------------------------------------------

namespace kv::video {

ImportOptions& Options() {
  static ImportOptions options;
  return options;
}

void InstallImportUser(ImportUser user) { User() = std::move(user); }

CAudDocument* AudioOf(CKorvantaDoc* doc) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  return seq != nullptr ? seq->m_pAudDoc : nullptr;
}

CVideoClipTrack* TrackOf(CAudDocument* audio) {
  return audio != nullptr ? dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(audio)) : nullptr;
}

CUserPath& VideoFileFolder() {
  static CUserPath path(0, "VideoFileFolder", nullptr);
  return path;
}

ClipInfoText DescribeClip(const CVideoClip& clip, const std::string& fallback, const std::string& attributePattern,
                         const std::string& lengthPattern, bool countFrames) {
  ClipInfoText info{fallback, "", ""};
  const AM_MEDIA_TYPE* audio = clip.GetAudioMediaType();
  WAVEFORMATEX format{};
  const bool sound = audio != nullptr && kv::media::StreamWaveFormat(*audio, &format);
  if (!sound && !countFrames) return info;
  char line[256] = {};
  if (sound) {
    if (format.wFormatTag == 1) info.format = Text(17354, "PCM");
    std::snprintf(line, sizeof line, attributePattern.c_str(), static_cast<long>(format.nSamplesPerSec),
                  static_cast<int>(format.wBitsPerSample),
                  format.nChannels == 1 ? Text(16800, "Mono").c_str() : Text(16801, "Stereo").c_str());
    info.attributes = line;
  }
  const LONGLONG length = clip.GetDuration(TRUE);
  const long count = countFrames ? static_cast<long>(clip.GetFrameCount(TRUE))
                                 : static_cast<long>(static_cast<LONGLONG>(format.nSamplesPerSec) * length / 10'000'000);
  std::snprintf(line, sizeof line, lengthPattern.c_str(), count, static_cast<long>(length / 10'000'000),
                static_cast<int>((length * 100 / 10'000'000) % 100));
  info.length = line;
  return info;
}

ClipInfoText DescribeVideoFile(const char* path, const std::string& fallback, const std::string& attributePattern,
                               const std::string& lengthPattern) {
  HRESULT hr = S_OK;
  CVideoClip clip(path, &hr, TRUE);
  if (FAILED(hr) || !clip.IsValid()) return ClipInfoText{fallback, "", ""};
  return DescribeClip(clip, fallback, attributePattern, lengthPattern, false);
}

}  // namespace kv::video

namespace {

struct PanelTexts {
  std::string fallback, attributes, length, shown;
};
PanelTexts& Panel() {
  static PanelTexts texts;
  return texts;
}

std::string DialogText(HWND dialog, int id) {
  char text[128] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

void ShowInfo(HWND dialog) {
  if (!kv::video::Options().showInformation) return;
  std::vector<char> path(1024, 0);
  ::SendMessageA(dialog, CDM_GETFILEPATH, path.size(), reinterpret_cast<LPARAM>(path.data()));
  path.back() = 0;
  const std::string file = path.data();
  FILE* probe = file.empty() ? nullptr : std::fopen(file.c_str(), "rb");
  if (probe == nullptr || file == Panel().shown) {
    if (probe != nullptr) std::fclose(probe);
    return;
  }
  std::fclose(probe);
  Panel().shown = file;
  const kv::video::ClipInfoText info =
      kv::video::DescribeVideoFile(file.c_str(), Panel().fallback, Panel().attributes, Panel().length);
  ::SetDlgItemTextA(dialog, kFormatId, info.format.c_str());
  ::SetDlgItemTextA(dialog, kAttributesId, info.attributes.c_str());
  ::SetDlgItemTextA(dialog, kLengthId, info.length.c_str());
}

UINT_PTR VideoOpenHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  kv::video::ImportOptions& options = kv::video::Options();
  switch (message) {
    case WM_INITDIALOG:
      Panel() = {DialogText(dialog, kFormatId), DialogText(dialog, kAttributesId), DialogText(dialog, kLengthId), ""};
      ::SetDlgItemTextA(dialog, kAttributesId, "");
      ::SetDlgItemTextA(dialog, kLengthId, "");
      ::CheckDlgButton(dialog, kImportAudioId, options.importAudio ? BST_CHECKED : BST_UNCHECKED);
      ::CheckDlgButton(dialog, kSplitStereoId, options.splitStereo ? BST_CHECKED : BST_UNCHECKED);
      ::CheckDlgButton(dialog, kShowInfoId, options.showInformation ? BST_CHECKED : BST_UNCHECKED);
      ::EnableWindow(::GetDlgItem(dialog, kSplitStereoId), options.importAudio);
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header != nullptr && header->code == CDN_SELCHANGE) ShowInfo(dialog);
      break;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) != BN_CLICKED) break;
      const BOOL on = ::IsDlgButtonChecked(dialog, id) == BST_CHECKED ? TRUE : FALSE;
      if (id == kImportAudioId) {
        options.importAudio = on;
        ::EnableWindow(::GetDlgItem(dialog, kSplitStereoId), on);
      } else if (id == kSplitStereoId) {
        options.splitStereo = on;
      } else if (id == kShowInfoId) {
        options.showInformation = on;
        if (on) ShowInfo(dialog);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

bool RunOpenDialog(CKorvantaDoc*, kv::video::ImportChoice* choice) {
  kv::video::RegisterVideoOpenTemplate();
  char filter[512];
  if (!LoadFilterString(nullptr, 16874, filter, sizeof filter)) {
    static const char kFilter[] =
        "Video für Windows (*.avi)\0*.avi\0MPEG-Video (*.mpg)\0*.mpg;*.mpeg\0QuickTime-Video (*.mov)\0*.mov\0"
        "Alle Dateien (*.*)\0*.*\0";
    std::memcpy(filter, kFilter, sizeof kFilter);
  }
  std::vector<char> file(1024, 0);
  const std::string folder = VideoFileFolder().GetWorkingPath().GetString();
  const std::string defExt = Text(16950, "avi");
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  if (CWnd* main = AfxGetMainWnd()) ofn.hwndOwner = main->GetSafeHwnd();
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = static_cast<DWORD>(kv::video::Options().filterIndex);
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrDefExt = defExt.c_str();
  ofn.lpstrTitle = "Video-Datei";
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE |
              OFN_HIDEREADONLY;
  ofn.lpfnHook = VideoOpenHook;
  ofn.lpTemplateName = MAKEINTRESOURCEA(kVideoOpenTemplate);
  if (!GetOpenFileNameA(&ofn)) return false;
  kv::video::Options().filterIndex = static_cast<int>(ofn.nFilterIndex);
  choice->path = file.data();
  return true;
}

}  // namespace

void kv::video::RegisterVideoOpenTemplate() {
  RegisterDialogTemplateOnce(
      kVideoOpenTemplate, "", 280, 48,
      {MakeDialogItem(kImportAudioId, "BUTTON", "&Audiodaten importieren", BS_AUTOCHECKBOX | WS_TABSTOP, 7, 2, 100, 10),
       MakeDialogItem(kSplitStereoId, "BUTTON", "&Stereo aufteilen", BS_AUTOCHECKBOX | WS_TABSTOP, 110, 2, 80, 10),
       MakeDialogItem(kShowInfoId, "BUTTON", "&Zeige Datei-Info", BS_AUTOCHECKBOX | WS_TABSTOP, 195, 2, 80, 10),
       MakeDialogItem(0xFFFF, "STATIC", "Format:", SS_LEFT, 7, 15, 42, 9),
       MakeDialogItem(kFormatId, "STATIC", "Unbekannt", SS_LEFT, 52, 15, 200, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Attribute:", SS_LEFT, 7, 26, 42, 9),
       MakeDialogItem(kAttributesId, "STATIC", "%ld Hz, %d Bits, %s", SS_LEFT, 52, 26, 200, 9),
       MakeDialogItem(0xFFFF, "STATIC", "Dateilänge:", SS_LEFT, 7, 37, 42, 9),
       MakeDialogItem(kLengthId, "STATIC", "%ld Samples (%ld.%.02d Sekunden)", SS_LEFT, 52, 37, 200, 9)});
}

namespace {

// The failures that end the import with the composite taken back.
void Abandon(CUndoComposite* composite, CVideoCmdVideoTrackModify* pending) {
  if (composite != nullptr) {
    composite->UndoAndClear();
    delete composite;
  }
  delete pending;
}

}  // namespace

BOOL ImportVideoFile(CKorvantaDoc* doc, TIME start) {
  if (doc == nullptr || doc->GetSeq() == nullptr) return FALSE;
  CSeq* seq = doc->GetSeq();
  if (!g_bPlaying) SetActiveHardwareDoc(doc);
  CAudDocument* audio = AudioOf(doc);
  CVideoClipTrack* track = TrackOf(audio);
  if (track == nullptr) return FALSE;
  kv::video::ImportChoice choice;
  const bool chosen = User().chooseFile ? User().chooseFile(doc, &choice) : RunOpenDialog(doc, &choice);
  if (!chosen || choice.path.empty()) return FALSE;
  kv::CWaitCursorScope wait;
  auto* composite = new (std::nothrow) CUndoComposite(kIdsInsertVideo);
  if (composite == nullptr) {
    Warn(Text(kIdsNoMemory, "Kein Arbeitsspeicher verfügbar."));
    return FALSE;
  }
  const std::string noMemory = Text(kIdsNoMemory, "Kein Arbeitsspeicher verfügbar.");
  if (track->GetClipCount(TRUE) != 0) {
    const std::string question = Text(kIdsReplace, "Momentan geladenen Video-Clip ersetzen?");
    const bool ok = User().confirmReplace
                        ? User().confirmReplace(question.c_str())
                        : ::MessageBoxA(AfxGetMainWnd() != nullptr ? AfxGetMainWnd()->GetSafeHwnd() : nullptr,
                                        question.c_str(), "", MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
    if (!ok) {
      delete composite;
      return FALSE;
    }
    if (!RemoveVideoClipUndoable(doc, composite, track->GetActiveClip()) && track->GetClipCount(TRUE) != 0) {
      Abandon(composite, nullptr);
      Warn(noMemory);
      return FALSE;
    }
  }
  const std::size_t slash = choice.path.find_last_of('/');
  if (slash != std::string::npos) VideoFileFolder().SetWorkingPath(choice.path.substr(0, slash == 0 ? 1 : slash).c_str());

  auto* add = new (std::nothrow) CVideoCmdVideoTrackModify(doc, choice.path, 0, CVideoCmdVideoTrackModify::kAdd);
  if (add == nullptr) {
    Abandon(composite, nullptr);
    Warn(noMemory);
    return FALSE;
  }
  const HRESULT added = add->ApplyVideoTrackEdit(CVideoCmdVideoTrackModify::kAdd);
  if (SUCCEEDED(added)) add->MarkDone();
  if (FAILED(added) || !add->CanUndo() || !composite->Add(add)) {
    Abandon(composite, add);
    Warn(WithEngineText(Text(kIdsCannotImport, "Video kann nicht importiert werden - Unbekanntes Dateiformat oder "
                                               "defekte Datei."),
                        added));
    return FALSE;
  }

  // The sound, when the options and the clip have one.
  kv::video::ImportOptions& options = kv::video::Options();
  CVideoClip* clip = track->GetClip(track->GetActiveClip());
  const AM_MEDIA_TYPE* sound = clip != nullptr ? clip->GetAudioMediaType() : nullptr;
  bool soundDone = true;
  WAVEFORMATEX soundFormat{};
  if (options.importAudio && sound != nullptr && kv::media::StreamWaveFormat(*sound, &soundFormat)) {
    CAudEvent* left = nullptr;
    CAudEvent* right = nullptr;
    CAudEvent** second = options.splitStereo ? &right : nullptr;
    HRESULT hr = User().extractSound ? User().extractSound(audio, clip, &left, second)
                                     : TheVideoPlayer().ImportAudio(audio, clip, &left, second);
    if (FAILED(hr)) {
      CAudEvent::Destroy(left);
      CAudEvent::Destroy(right);
      if (hr != E_ABORT) {
        // Out of memory: nothing of the import stays.
        Abandon(composite, nullptr);
        Warn(WithEngineText(noMemory, hr));
        return FALSE;
      }
      soundDone = false;
    } else {
      if (left != nullptr && left->GetDuration() == 0) CAudEvent::Destroy(std::exchange(left, nullptr));
      if (right != nullptr && right->GetDuration() == 0) CAudEvent::Destroy(std::exchange(right, nullptr));
      // An empty left clip leaves the right one alone at the current track.
      if (left == nullptr) std::swap(left, right);
      soundDone = left != nullptr;
    }
    if (soundDone) {
      const int index = doc->GetCurrentTrack() < 0 ? 0 : doc->GetCurrentTrack();
      const std::string base = BaseName(choice.path);
      const CXTime at(seq->GetTimeServer(), XTimeUTicks{static_cast<LONGLONG>(start) * kUTicksPerTick});
      constexpr double kVolume = 101.0 / 127.0;
      const bool pair = right != nullptr;
      const bool ok =
          InsertAudioTrack(doc, composite, index, pair ? (base + "(L)").c_str() : base.c_str(), -1, kVolume,
                           pair ? 0.0 : 0.5, left, at) &&
          (!pair || InsertAudioTrack(doc, composite, index + 1, (base + "(R)").c_str(), -1, kVolume, 1.0, right, at));
      CAudEvent::Destroy(left);
      CAudEvent::Destroy(right);
      if (!ok) {
        Abandon(composite, nullptr);
        Warn(noMemory);
        return FALSE;
      }
      doc->NotifyViews(nullptr, kHintTracks, pair ? index + 2 : index + 1);
      if (!g_bPlaying && !g_bRecording && seq->m_nClock == CSeq::kClockInternal) {
        auto* clock = new (std::nothrow) CVideoClockChange(seq, seq->m_nClock, CSeq::kClockAudio);
        if (clock == nullptr || !composite->Add(clock)) {
          delete clock;
          Abandon(composite, nullptr);
          Warn(noMemory);
          return FALSE;
        }
        seq->SetClock(CSeq::kClockAudio);
      }
    }
  }
  if (!doc->GetUndoHistory().Add(composite)) {
    Abandon(composite, nullptr);
    Warn(noMemory);
    return FALSE;
  }
  doc->SetModifiedFlag(TRUE);
  return TRUE;
}

void OnImportVideoCommand(CKorvantaDoc* doc) {
  if (!ImportVideoFile(doc, 0)) return;
  CWnd* main = AfxGetMainWnd();
  if (main != nullptr) main->LockWindowUpdate();
  CAppView::OpenView(doc, ID_VIEW_VIDEO, TRUE);
  CVideoView* view = nullptr;
  if (FindVideoView(doc, &view)) view->RecalcLayout();
  if (main != nullptr) main->UnlockWindowUpdate();
}
