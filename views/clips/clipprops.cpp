// The clip properties sheet and its per-clip undo action.
#include "views/clips/clipprops.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

#include "app/controls/colorswatch.h"
#include "app/dialogs/smalldlgs.h"
#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/properties/timeprops.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/screencolor.h"
#include "app/undo/composite.h"
#include "app/undo/undohistory.h"
#include "base/strres.h"
#include "core/envelope.h"
#include "core/loopremix.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/doccmds/loopremix.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kIdsName = 16871;
constexpr UINT kIdsCaption = 17454;

void RegisterStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{kIdsName, "Clip-Eigenschaften"}, {kIdsCaption, "Clip-Eigenschaften"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

UINT InTrackTemplate() {
  using P = CClipPropPageInTrack;
  using kv::ui::MakeDialogItem;
  const DWORD edit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
  RegisterDialogTemplateOnce(
      P::kTemplateId, "In Spur", 230, 130,
      {MakeDialogItem(0xFFFF, "STATIC", "&Name:", SS_LEFT, 7, 9, 60, 9), MakeDialogItem(P::kName, "EDIT", "", edit, 90, 7, 133, 13),
       MakeDialogItem(0xFFFF, "STATIC", "&Start:", SS_LEFT, 7, 26, 60, 9), MakeDialogItem(P::kStart, "EDIT", "", edit, 90, 24, 70, 13),
       MakeDialogItem(0xFFFF, "STATIC", "&Länge:", SS_LEFT, 7, 43, 60, 9), MakeDialogItem(P::kLength, "EDIT", "", edit, 90, 41, 70, 13),
       MakeDialogItem(0xFFFF, "STATIC", "&Ankerpunkt:", SS_LEFT, 7, 60, 60, 9),
       MakeDialogItem(P::kAnchor, "EDIT", "", edit, 90, 58, 70, 13),
       MakeDialogItem(0xFFFF, "STATIC", "&Mit diesem Clip verknüpfte Clips:", SS_LEFT, 7, 77, 120, 9),
       MakeDialogItem(P::kLinked, "EDIT", "", edit | ES_READONLY, 130, 75, 30, 13),
       MakeDialogItem(0xFFFF, "STATIC", "Anzeige&farbe:", SS_LEFT, 7, 96, 60, 9),
       MakeDialogItem(P::kSwatch, "STATIC", "", SS_LEFT | WS_BORDER, 90, 94, 20, 13),
       MakeDialogItem(P::kChooseColor, "BUTTON", "Farbe &wählen", BS_PUSHBUTTON | WS_TABSTOP, 115, 93, 60, 14),
       MakeDialogItem(P::kUseDefault, "BUTTON", "&Clip-Standardfarbe verwenden", BS_AUTO3STATE | WS_TABSTOP, 7, 113, 150, 10)});
  return P::kTemplateId;
}

UINT ActionTemplate() {
  using P = CClipPropPageAction;
  using kv::ui::MakeDialogItem;
  const DWORD edit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
  const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
  const kv::ui::DialogItemTemplate notes =
      MakeDialogItem(P::kRefNote, "COMBOBOX", "", CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 120, 94, 40, 80);
  RegisterDialogTemplateOnce(
      P::kTemplateId, "Groove-Clips", 230, 150,
      {MakeDialogItem(P::kLoop, "BUTTON", "&Schleife aktivieren", check, 7, 7, 120, 10),
       MakeDialogItem(P::kStretch, "BUTTON", "&An Projekttempo anpassen", check, 7, 21, 120, 10),
       MakeDialogItem(0xFFFF, "STATIC", "Schläge in &Clip:", SS_LEFT, 7, 40, 100, 9),
       MakeDialogItem(P::kBeats, "EDIT", "", edit, 120, 38, 40, 13),
       MakeDialogItem(0xFFFF, "STATIC", "&Originaltempo:", SS_LEFT, 7, 57, 100, 9),
       MakeDialogItem(P::kTempo, "EDIT", "", edit, 120, 55, 40, 13),
       MakeDialogItem(P::kFollowPitch, "BUTTON", "&Projekttonhöhe folgen", check, 7, 76, 120, 10),
       MakeDialogItem(0xFFFF, "STATIC", "&Referenznote:", SS_LEFT, 7, 96, 100, 9), notes,
       MakeDialogItem(0xFFFF, "STATIC", "&Tonhöhe (Halbtöne):", SS_LEFT, 7, 113, 100, 9),
       MakeDialogItem(P::kSemitones, "EDIT", "", edit, 120, 111, 40, 13),
       MakeDialogItem(0xFFFF, "STATIC", "&Feinstimmung (Cents):", SS_LEFT, 7, 130, 100, 9),
       MakeDialogItem(P::kCents, "EDIT", "", edit, 120, 128, 40, 13)});
  return P::kTemplateId;
}

// Beats of a power of two for a length (1 .. 1024) and the tempo they give.
void BeatsOfLength(LONGLONG samples, double rate, int* beats, double* tempo) {
  const double n = std::trunc(std::log2(static_cast<double>(samples) / (rate * 0.5)) + 0.5);
  const double b = std::clamp(std::pow(2.0, n), 1.0, 1024.0);
  *beats = static_cast<int>(b);
  *tempo = *beats / ((static_cast<double>(samples) / rate) * (1.0 / 60.0));
}

constexpr const char* kNotes[] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};

std::string Printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

LONGLONG TicksOf(LONGLONG uticks) { return (uticks + 32768) >> 16; }

std::string TimeText(LONGLONG ticks, CSeq* seq) {
  CPropTime time(static_cast<TIME>(ticks));
  CString text;
  time.Format(text, seq);
  return text.GetString();
}

int CycleColorOf(CStream* clip) {
  CTrack* track = clip != nullptr ? clip->GetTrack() : nullptr;
  return track != nullptr ? static_cast<int>(GetCycleColor(track->GetId())) : -1;
}

bool OnAudioTrack(CStream* clip) {
  CTrack* track = clip->GetTrack();
  return track != nullptr && track->IsAudio() != 0;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// ---- the action ----

CClipProperties::CClipProperties(CStream* target, std::string name, int color, LONGLONG start, LONGLONG length, LONG anchor)
    : m_pTarget(target), m_name(std::move(name)), m_color(color), m_start(start), m_length(length), m_anchor(anchor) {
  RegisterStrings();
}

CClipProperties* CClipProperties::CreateForStream(CStream* clip, const std::string& name, int color, LONGLONG start,
                                                  LONGLONG length, LONG anchor) {
  if (clip == nullptr) return nullptr;
  auto* action = new CClipProperties(clip, name, color, start, length, anchor);
  action->Do();
  return action;
}

std::string CClipProperties::GetName() { return kv::undo::ResourceName(kIdsName, "Clip-Eigenschaften"); }

BOOL CClipProperties::Do() {
  Swap();
  m_state = kDone;
  NotifyTracks();
  return TRUE;
}

BOOL CClipProperties::Undo() {
  if (m_state != kDone) return FALSE;
  Swap();
  m_state = kUndone;
  NotifyTracks();
  return TRUE;
}

BOOL CClipProperties::Redo() {
  if (m_state != kUndone) return FALSE;
  Swap();
  m_state = kDone;
  NotifyTracks();
  return TRUE;
}

void CClipProperties::Swap() {
  CStream* clip = m_pTarget;
  if (clip == nullptr) return;
  const std::string name = clip->GetName() != nullptr ? clip->GetName() : "";
  const int color = clip->GetColor();
  const LONGLONG start = clip->GetOffsetStart().GetUTicks();
  const LONGLONG length = clip->GetLength().GetUTicks();
  const LONG anchor = kv::clips::GetClipAnchor(clip);
  clip->SetName(m_name.c_str());
  clip->SetColor(m_color);
  kv::clips::SetClipAnchor(clip, m_anchor);
  if (start != m_start) (void)clip->MoveOffsetStart(CXTime(clip->GetTimeConverter(), XTimeUTicks{m_start}));
  if (length != m_length) (void)clip->SetLength(CXTime(clip->GetTimeConverter(), XTimeUTicks{m_length}));
  m_name = name;
  m_color = color;
  m_start = start;
  m_length = length;
  m_anchor = anchor;
}

void CClipProperties::NotifyTracks() {
  CStream* clip = m_pTarget;
  CSeq* seq = clip != nullptr ? clip->GetSeq() : nullptr;
  CKorvantaDoc* doc = seq != nullptr ? CKorvantaDoc::FromSeq(seq) : nullptr;
  if (doc == nullptr) return;
  std::set<int> tracks;
  const CSet<CStream*>& sharers = clip->GetSharers();
  for (int i = 0; i < sharers.GetCount(); ++i) {
    CStream* copy = sharers.GetAt(i);
    if (copy != nullptr && copy->GetSeq() == seq && copy->GetTrack() != nullptr) tracks.insert(copy->GetTrack()->GetId());
  }
  if (clip->GetTrack() != nullptr) tracks.insert(clip->GetTrack()->GetId());
  for (int id : tracks) doc->NotifyViews(nullptr, kv::hint::kTrackContentChanged, static_cast<LONG>(id));
}

COLORREF CClipProperties::ColorOrDefault(int color) const {
  if (color != -1) return static_cast<COLORREF>(color);
  return m_defaultColor != -1 ? static_cast<COLORREF>(m_defaultColor) : ::GetSysColor(COLOR_BTNFACE);
}

int CClipProperties::Visit(CSelection*, CStream* stream) {
  if (stream == nullptr || stream->GetContentType() == CStream::kContentEnvelope) return kVisitNext;
  const std::string name = stream->GetName() != nullptr ? stream->GetName() : "";
  const LONGLONG start = stream->GetOffsetStart().GetUTicks();
  const LONGLONG length = stream->GetLength().GetUTicks();
  switch (m_phase) {
    case kFirst:
      m_pFirstClip = stream;
      m_phase = kFurther;
      m_name = name;
      m_color = stream->GetColor();
      m_start = start;
      m_length = length;
      m_anchor = kv::clips::GetClipAnchor(stream);
      m_defaultColor = CycleColorOf(stream);
      m_bApplyName = m_bApplyStart = m_bApplyLength = m_bApplyColor = m_bApplyAnchor = true;
      m_bSingleClip = m_bSameStart = m_bSameLength = true;
      m_nLinkedCount = stream->CountLinksInSequence();
      m_bAudioTrack = OnAudioTrack(stream);
      CollectGroove(stream);
      return kVisitNext;
    case kFurther:
      m_bSingleClip = false;
      m_nLinkedCount = 0;
      if (start != m_start) m_bSameStart = m_bApplyStart = false;
      if (length != m_length) m_bSameLength = m_bApplyLength = false;
      if (kv::clips::GetClipAnchor(stream) != m_anchor) m_bApplyAnchor = false;
      if (!SameText(name, m_name)) m_bApplyName = false;
      if (stream->GetColor() != m_color || OnAudioTrack(stream) != m_bAudioTrack) m_bApplyColor = false;
      if (CycleColorOf(stream) != m_defaultColor) m_defaultColor = -1;
      if (stream->GetAudioEventCount() < 1) m_bGrooveAllowed = false;
      return kVisitNext;
    case kApplying: {
      CClipProperties* action =
          CreateForStream(stream, m_bApplyName ? m_name : name, m_bApplyColor ? m_color : stream->GetColor(),
                          m_bApplyStart ? m_start : start, m_bApplyLength ? m_length : length,
                          m_bApplyAnchor ? m_anchor : kv::clips::GetClipAnchor(stream));
      if (action == nullptr || m_pComposite == nullptr) return kVisitStop;
      m_pComposite->Add(action);
      return kVisitNext;
    }
    default:
      return kVisitStop;
  }
}

void CClipProperties::CollectGroove(CStream* clip) {
  const bool audio = clip->GetContentType() == CStream::kContentAudio;
  if (!audio || clip->EventsFitClip()) {
    m_bGrooveAllowed = false;
    return;
  }
  m_dSampleRate = static_cast<double>(kv::SeqSampleRate(clip->GetSeq()));
  const CStreamLoopRemix* remix = clip->GetLoopRemix();
  if (clip->IsGrooveClip() == 0 || remix == nullptr) {
    m_bLoopOn = m_bStretchOn = m_bFollowPitch = false;
    m_nRefNote = 0;
    m_dPitchRatio = 1.0;
    const CXTime reference(clip->GetOffsetStart());
    m_nLengthSamples = std::max<LONGLONG>(1, clip->GetLength().GetSamples(&reference, 0));
    BeatsOfLength(m_nLengthSamples, m_dSampleRate, &m_nBeats, &m_dOriginalTempo);
    return;
  }
  m_bLoopOn = remix->IsLoopEnabled() != 0;
  m_bStretchOn = true;
  m_bFollowPitch = remix->IsTransposable() != 0;
  m_nBeats = static_cast<int>(remix->GetBeats());
  m_dOriginalTempo = remix->GetOrigBPM();
  m_nRefNote = static_cast<int>(remix->GetRefPitch());
  m_dPitchRatio = remix->GetFinePitch();
  m_nLengthSamples = std::max<LONGLONG>(1, remix->GetLengthSamples(1));
}

void CClipProperties::Collect(CTrkEvtSelection* selection) {
  m_phase = kFirst;
  m_bGrooveAllowed = true;
  if (selection != nullptr) selection->ForEachSelectedStream(this, TRUE, kKindAll);
}

BOOL CClipProperties::Apply(CTrkEvtSelection* selection) {
  if (selection == nullptr || m_pFirstClip == nullptr) return FALSE;
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(selection->GetSeq());
  if (m_bGrooveChanged) {
    CStream* clip = m_pFirstClip;
    LoopRemixParams p;
    p.name = m_bApplyName ? m_name : (clip->GetName() != nullptr ? clip->GetName() : "");
    p.start = m_bApplyStart ? m_start : clip->GetOffsetStart().GetUTicks();
    p.color = m_bApplyColor ? m_color : clip->GetColor();
    p.length = clip->GetLength().GetUTicks();
    p.anchor = m_bApplyAnchor ? m_anchor : kv::clips::GetClipAnchor(clip);
    p.loopOn = m_bLoopOn ? 1 : 0;
    p.stretchOn = m_bStretchOn ? 1 : 0;
    p.followPitch = m_bFollowPitch ? 1 : 0;
    p.beats = m_nBeats;
    p.originalTempo = m_dOriginalTempo;
    p.refNote = m_nRefNote;
    p.pitchRatio = m_dPitchRatio;
    return kv::clips::SetGrooveClipProperties(clip, p, doc);
  }
  auto composite = std::make_unique<CUndoComposite>(kIdsName);
  m_pComposite = composite.get();
  m_phase = kApplying;
  const BOOL done = selection->ForEachSelectedStream(this, TRUE, kKindAll);
  m_pComposite = nullptr;
  if (!done || doc == nullptr) {
    composite->UndoAndClear();
    return FALSE;
  }
  doc->GetUndoHistory().Add(composite.release());
  return TRUE;
}

// ---- the page "In Spur" ----

CClipPropPageInTrack::CClipPropPageInTrack(CClipProperties* properties)
    : CGenPropertyPage(InTrackTemplate()), m_pProps(properties) {
  m_name = properties->m_name;
  m_startTicks = TicksOf(properties->m_start);
  m_lengthTicks = TicksOf(properties->m_length);
  m_color = properties->m_color;
  m_bApplyName = properties->m_bApplyName;
  m_bApplyStart = properties->m_bApplyStart;
  m_bApplyLength = properties->m_bApplyLength;
  m_bApplyColor = properties->m_bApplyColor;
}

BOOL CClipPropPageInTrack::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  if (CWnd* anchor = GetDlgItem(kAnchor)) anchor->ShowWindow(SW_HIDE);
  return TRUE;
}

BOOL CClipPropPageInTrack::OnSetActive() {
  if (!CGenPropertyPage::OnSetActive()) return FALSE;
  m_bActive = true;
  SetDlgItemInt(kLinked, static_cast<UINT>(m_pProps->m_nLinkedCount), TRUE);
  if (CWnd* linked = GetDlgItem(kLinked)) linked->EnableWindow(m_pProps->m_bSingleClip ? TRUE : FALSE);
  if (CColorSwatch::Of(this, kSwatch) == nullptr) CColorSwatch::Attach(this, kSwatch);
  UpdateControls();
  return TRUE;
}

void CClipPropPageInTrack::UpdateControls() {
  CSeq* seq = m_pProps->m_pFirstClip != nullptr ? m_pProps->m_pFirstClip->GetSeq() : nullptr;
  SetDlgItemText(kName, m_name.c_str());
  SetDlgItemText(kStart, TimeText(m_startTicks, seq).c_str());
  SetDlgItemText(kLength, TimeText(m_lengthTicks, seq).c_str());
  CheckDlgButton(kUseDefault, BST_UNCHECKED);
  if (!m_pProps->m_bSingleClip) {
    if (!m_bApplyName) SetDlgItemText(kName, "");
    if (!m_pProps->m_bSameStart) SetDlgItemText(kStart, "");
    if (!m_pProps->m_bSameLength) SetDlgItemText(kLength, "");
    CheckDlgButton(kUseDefault, BST_INDETERMINATE);
  }
  if (CWnd* start = GetDlgItem(kStart)) start->EnableWindow(m_pProps->m_bSameStart ? TRUE : FALSE);
  if (CWnd* length = GetDlgItem(kLength)) length->EnableWindow(FALSE);
  UpdateSwatch();
}

void CClipPropPageInTrack::UpdateSwatch() {
  CColorSwatch* swatch = CColorSwatch::Of(this, kSwatch);
  if (IsDlgButtonChecked(kUseDefault) == BST_INDETERMINATE) {
    if (swatch != nullptr) swatch->m_colour = ::GetSysColor(COLOR_BTNFACE);
  } else {
    CheckDlgButton(kUseDefault, m_color == -1 ? BST_CHECKED : BST_UNCHECKED);
    if (swatch != nullptr) swatch->m_colour = m_pProps->ColorOrDefault(m_color);
  }
  if (swatch != nullptr) swatch->Invalidate();
}

void CClipPropPageInTrack::OnUseDefaultColor() {
  switch (IsDlgButtonChecked(kUseDefault)) {
    case BST_UNCHECKED:
      m_color = static_cast<int>(m_pProps->ColorOrDefault(-1));
      m_bApplyColor = true;
      UpdateSwatch();
      break;
    case BST_CHECKED:
      m_color = -1;
      m_bApplyColor = true;
      UpdateSwatch();
      break;
    default:
      m_bApplyColor = false;
      UpdateSwatch();
      break;
  }
}

BOOL CClipPropPageInTrack::PickColor() {
  COLORREF colour = m_pProps->ColorOrDefault(m_color);
  if (!PickColorWithCustoms(m_hWnd, &colour)) return FALSE;
  m_color = static_cast<int>(colour);
  return TRUE;
}

void CClipPropPageInTrack::OnChooseColor() {
  if (!PickColor()) return;
  m_bApplyColor = true;
  CheckDlgButton(kUseDefault, BST_UNCHECKED);
  UpdateSwatch();
}

void CClipPropPageInTrack::OnKillFocusName() {
  if (m_pProps->m_bSingleClip) return;
  CString text;
  GetDlgItemText(kName, text);
  if (!text.IsEmpty()) m_bApplyName = true;
}

bool CClipPropPageInTrack::ReadFields() {
  CString text;
  GetDlgItemText(kName, text);
  if (m_pProps->m_bSingleClip || !text.IsEmpty()) {
    m_name = text.GetString();
    if (!m_pProps->m_bSingleClip) m_bApplyName = true;
  }
  if (m_pProps->m_bSameStart) {
    GetDlgItemText(kStart, text);
    CPropTime start(0, 0, 2147483647);
    CSeq* seq = m_pProps->m_pFirstClip != nullptr ? m_pProps->m_pFirstClip->GetSeq() : nullptr;
    if (!start.Parse(text.GetString(), seq)) return false;
    m_startTicks = start.m_value;
  }
  return true;
}

BOOL CClipPropPageInTrack::OnKillActive() {
  if (m_hWnd != nullptr && !ReadFields()) {
    if (CWnd* start = GetDlgItem(kStart)) start->SetFocus();
    return FALSE;
  }
  return CGenPropertyPage::OnKillActive();
}

void CClipPropPageInTrack::OnCancel() {
  m_bApplyName = m_bApplyStart = m_bApplyLength = m_bApplyColor = false;
  CGenPropertyPage::OnCancel();
}

BOOL CClipPropPageInTrack::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == kUseDefault && code == BN_CLICKED) {
    OnUseDefaultColor();
    return TRUE;
  }
  if (id == kChooseColor && code == BN_CLICKED) {
    OnChooseColor();
    return TRUE;
  }
  if (id == kName && code == EN_KILLFOCUS) OnKillFocusName();
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

void CClipPropPageInTrack::StoreInto(CClipProperties* properties) const {
  properties->m_bApplyName = m_bApplyName;
  properties->m_bApplyStart = m_bApplyStart;
  properties->m_bApplyLength = m_bApplyLength;
  properties->m_bApplyColor = m_bApplyColor;
  if (m_bApplyName) properties->m_name = m_name;
  if (m_bApplyStart) properties->m_start = m_startTicks * kUTicksPerTick;
  if (m_bApplyLength) properties->m_length = m_lengthTicks * kUTicksPerTick;
  if (m_bApplyColor) properties->m_color = m_color;
}

// ---- the page "Groove-Clips" ----

CClipPropPageAction::CClipPropPageAction(CClipProperties* properties)
    : CGenPropertyPage(ActionTemplate()),
      m_pProps(properties),
      m_bLoop(properties->m_bLoopOn),
      m_bStretch(properties->m_bStretchOn),
      m_bFollow(properties->m_bFollowPitch),
      m_nBeats(properties->m_nBeats),
      m_dTempo(properties->m_dOriginalTempo),
      m_nRefNote(properties->m_nRefNote) {
  // Whole semitones and the cents left, within two octaves either way.
  const double semitones = 12.0 * std::log2(properties->m_dPitchRatio > 0.0 ? properties->m_dPitchRatio : 1.0);
  m_nSemitones = static_cast<int>(std::floor(semitones + 0.5));
  m_dCents = std::floor((semitones - m_nSemitones) * 10000.0 + 0.5) * 0.01;
  if (m_nSemitones < -24) m_nSemitones = -24, m_dCents = -50.0;
  if (m_nSemitones > 24) m_nSemitones = 24, m_dCents = 50.0;
}

BOOL CClipPropPageAction::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  for (const char* note : kNotes) SendDlgItemMessage(kRefNote, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(note));
  return TRUE;
}

BOOL CClipPropPageAction::OnSetActive() {
  if (!CGenPropertyPage::OnSetActive()) return FALSE;
  UpdateControls();
  return TRUE;
}

void CClipPropPageAction::Enable(int id, bool on) {
  if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on ? TRUE : FALSE);
}

void CClipPropPageAction::Warn(const std::string& text) { AfxMessageBox(text.c_str(), MB_OK); }

void CClipPropPageAction::UpdateControls() {
  CheckDlgButton(kLoop, m_bLoop ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kStretch, m_bStretch ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kFollowPitch, m_bFollow ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(kBeats, std::to_string(m_nBeats).c_str());
  SetDlgItemText(kTempo, Printed("%.3f", m_dTempo).c_str());
  SendDlgItemMessage(kRefNote, CB_SETCURSEL, static_cast<WPARAM>(m_nRefNote), 0);
  SetDlgItemText(kSemitones, std::to_string(m_nSemitones).c_str());
  SetDlgItemText(kCents, Printed("%.2f", m_dCents).c_str());
  Enable(kRefNote, m_bFollow);
  Enable(kStretch, !m_bLoop);
  Enable(kLoop, !(!m_bLoop && m_bStretch));
  Enable(kTempo, !m_bLoop && m_bStretch);
  Enable(kBeats, m_bLoop);
  for (int id : {kFollowPitch, kSemitones, kCents}) Enable(id, m_bStretch);
}

void CClipPropPageAction::OnLoopClicked() {
  if (IsDlgButtonChecked(kLoop) != BST_CHECKED) {
    m_bLoop = false;
    m_bStretch = false;
    m_bFollow = false;
    m_bChanged = true;
  } else if (CStream* clip = m_pProps->m_pFirstClip) {
    int beats = 0;
    double tempo = 0.0;
    clip->GetLoopBeatsAndTempo(&beats, &tempo, 0);
    if (beats < kMinBeats || beats > kMaxBeats) {
      char text[160];
      std::snprintf(text, sizeof text, "A value of %ld for 'Beats in Clip' is out of range.  The valid range is ( %d - %d ).",
                    static_cast<long>(beats), kMinBeats, kMaxBeats);
      Warn(text);
    } else if (tempo < kMinTempo || tempo > kMaxTempo) {
      Warn("The value for 'Beats in Clip' causes the 'Original BPM' to be out of range.");
    } else {
      m_nBeats = beats;
      m_dTempo = tempo;
      m_bStretch = m_bLoop = true;
      m_bChanged = true;
    }
  }
  UpdateControls();
}

void CClipPropPageAction::OnStretchClicked() {
  if (IsDlgButtonChecked(kStretch) != BST_CHECKED) {
    m_bStretch = false;
    m_bChanged = true;
  } else if (CStream* clip = m_pProps->m_pFirstClip) {
    int beats = 0;
    double tempo = 0.0;
    clip->GetLoopBeatsAndTempo(&beats, &tempo, 1);
    const LONGLONG seconds = m_pProps->m_nLengthSamples / std::max<LONGLONG>(1, static_cast<LONGLONG>(m_pProps->m_dSampleRate));
    if (seconds > 64 && AfxMessageBox("This large clip will be made memory-resident.  Do you wish to proceed?", MB_YESNO) != IDYES) {
      // Nothing changes.
    } else if (tempo < kMinTempo || tempo > kMaxTempo) {
      char text[160];
      std::snprintf(text, sizeof text, "A value of %8.1f for 'Original BPM' is out of range.  The valid range is ( %5.1f - %5.1f ).",
                    tempo, kMinTempo, kMaxTempo);
      Warn(text);
    } else {
      m_nBeats = beats;
      m_dTempo = tempo;
      m_bStretch = true;
      m_bLoop = false;
      m_bChanged = true;
    }
  }
  UpdateControls();
}

void CClipPropPageAction::OnKillFocusBeats() {
  CString text;
  GetDlgItemText(kBeats, text);
  if (std::string(text.GetString()) == std::to_string(m_nBeats)) return;
  const int beats = std::atoi(text.GetString());
  const double tempo = beats / ((static_cast<double>(m_pProps->m_nLengthSamples) / m_pProps->m_dSampleRate) * (1.0 / 60.0));
  if (beats < kMinBeats || beats > kMaxBeats) {
    char message[160];
    std::snprintf(message, sizeof message, "The value for 'Beats in Clip' is out of range.  The valid range is ( %d - %d ).",
                  kMinBeats, kMaxBeats);
    Warn(message);
  } else if (tempo < kMinTempo || tempo > kMaxTempo) {
    Warn("The value for 'Beats in Clip' causes the 'Original BPM' to be out of range.");
  } else {
    m_nBeats = beats;
    m_dTempo = tempo;
    m_bChanged = true;
  }
  UpdateControls();
}

void CClipPropPageAction::OnKillFocusTempo() {
  CString text;
  GetDlgItemText(kTempo, text);
  if (std::string(text.GetString()) == Printed("%.3f", m_dTempo)) return;
  const double tempo = std::atof(text.GetString());
  if (tempo < kMinTempo || tempo > kMaxTempo) {
    char message[160];
    std::snprintf(message, sizeof message, "The 'Original BPM' is out of range.  The valid range is ( %5.1f - %5.1f ).", kMinTempo,
                  kMaxTempo);
    Warn(message);
    UpdateControls();
    return;
  }
  m_dTempo = tempo;
  m_bChanged = true;
}

// A typed note counts when it is one of the list's texts exactly.
void CClipPropPageAction::OnKillFocusRefNote() {
  CString text;
  GetDlgItemText(kRefNote, text);
  TakeRefNote(static_cast<int>(
      SendDlgItemMessage(kRefNote, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.GetString()))));
}

void CClipPropPageAction::TakeRefNote(int index) {
  if (index >= 0 && index != m_nRefNote) m_nRefNote = index, m_bChanged = true;
}

// The typed fields (beats, tempo, note, semitones, cents) checked and taken.
void CClipPropPageAction::CheckTexts() {
  OnKillFocusBeats();
  OnKillFocusTempo();
  OnKillFocusRefNote();
  CString text;
  GetDlgItemText(kSemitones, text);
  if (std::string(text.GetString()) != std::to_string(m_nSemitones)) {
    m_nSemitones = std::clamp(std::atoi(text.GetString()), -24, 24);
    m_bChanged = true;
  }
  GetDlgItemText(kCents, text);
  if (std::string(text.GetString()) != Printed("%.2f", m_dCents)) {
    m_dCents = std::clamp(std::atof(text.GetString()), -50.0, 50.0);
    m_bChanged = true;
  }
}

BOOL CClipPropPageAction::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) CheckTexts();
  return CGenPropertyPage::PreTranslateMessage(msg);
}

BOOL CClipPropPageAction::OnKillActive() {
  if (m_hWnd != nullptr) CheckTexts();
  return CGenPropertyPage::OnKillActive();
}

void CClipPropPageAction::OnCancel() {
  m_bChanged = false;
  CGenPropertyPage::OnCancel();
}

BOOL CClipPropPageAction::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == BN_CLICKED && id == kLoop) {
    OnLoopClicked();
    return TRUE;
  }
  if (code == BN_CLICKED && id == kStretch) {
    OnStretchClicked();
    return TRUE;
  }
  if (code == BN_CLICKED && id == kFollowPitch) {
    m_bFollow = IsDlgButtonChecked(kFollowPitch) == BST_CHECKED;
    Enable(kRefNote, m_bFollow);
    m_bChanged = true;
    return TRUE;
  }
  if (code == EN_KILLFOCUS && id == kBeats) OnKillFocusBeats();
  if (code == EN_KILLFOCUS && id == kTempo) OnKillFocusTempo();
  if (code == CBN_KILLFOCUS && id == kRefNote) OnKillFocusRefNote();
  if (code == CBN_CLOSEUP && id == kRefNote) TakeRefNote(static_cast<int>(SendDlgItemMessage(kRefNote, CB_GETCURSEL, 0, 0)));
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

void CClipPropPageAction::StoreInto(CClipProperties* properties) const {
  properties->m_bGrooveChanged = m_bChanged;
  if (!m_bChanged) return;
  properties->m_bLoopOn = m_bLoop;
  properties->m_bStretchOn = m_bStretch;
  properties->m_bFollowPitch = m_bFollow;
  properties->m_nBeats = m_nBeats;
  properties->m_dOriginalTempo = m_dTempo;
  properties->m_nRefNote = m_nRefNote;
  const double step = std::pow(2.0, 1.0 / 12.0);
  properties->m_dPitchRatio = std::pow(step, m_nSemitones) * std::pow(step, m_dCents * 0.01);
}

// ---- the sheet ----

CClipPropSheet::CClipPropSheet(const char* caption, CClipProperties* properties, CWnd* parent)
    : CGenPropertySheet(caption, parent, 0), m_inTrack(properties), m_action(properties), m_pProps(properties) {
  AddPage(&m_inTrack);
  // The groove settings are those of one audio clip.
  if (properties->m_bSingleClip && properties->m_bGrooveAllowed) AddPage(&m_action);
}

BOOL CClipPropSheet::OnInitDialog() {
  const BOOL result = CGenPropertySheet::OnInitDialog();
  // The pages repaint over the sheet, not under it.
  ModifyStyle(0, WS_CLIPCHILDREN);
  return result;
}

CClipPropSheet::~CClipPropSheet() {
  if (m_hWnd != nullptr) DestroyWindow();
  RemovePage(&m_action);
  RemovePage(&m_inTrack);
}

int ShowClipProperties(CTrkEvtSelection* selection) {
  RegisterStrings();
  CClipProperties props(nullptr, "", -1, 0, 0);
  props.Collect(selection);
  CClipPropSheet sheet(kv::undo::ResourceName(kIdsCaption, "Clip-Eigenschaften").c_str(), &props, nullptr);
  sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
  if (sheet.DoModal() != IDOK) return 0;
  sheet.m_inTrack.StoreInto(&props);
  if (sheet.GetPageIndex(&sheet.m_action) >= 0) sheet.m_action.StoreInto(&props);
  return props.Apply(selection) ? 1 : 0;
}
