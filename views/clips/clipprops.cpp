// The clip properties sheet and its per-clip undo action.
#include "views/clips/clipprops.h"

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
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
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

CClipProperties::CClipProperties(CStream* target, std::string name, int color, LONGLONG start, LONGLONG length)
    : m_pTarget(target), m_name(std::move(name)), m_color(color), m_start(start), m_length(length) {
  RegisterStrings();
}

CClipProperties* CClipProperties::CreateForStream(CStream* clip, const std::string& name, int color, LONGLONG start,
                                                  LONGLONG length) {
  if (clip == nullptr) return nullptr;
  auto* action = new CClipProperties(clip, name, color, start, length);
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
  clip->SetName(m_name.c_str());
  clip->SetColor(m_color);
  if (start != m_start) (void)clip->MoveOffsetStart(CXTime(clip->GetTimeConverter(), XTimeUTicks{m_start}));
  if (length != m_length) (void)clip->SetLength(CXTime(clip->GetTimeConverter(), XTimeUTicks{m_length}));
  m_name = name;
  m_color = color;
  m_start = start;
  m_length = length;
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
      m_defaultColor = CycleColorOf(stream);
      m_bApplyName = m_bApplyStart = m_bApplyLength = m_bApplyColor = true;
      m_bSingleClip = m_bSameStart = m_bSameLength = true;
      m_nLinkedCount = stream->CountLinksInSequence();
      m_bAudioTrack = OnAudioTrack(stream);
      return kVisitNext;
    case kFurther:
      m_bSingleClip = false;
      m_nLinkedCount = 0;
      if (start != m_start) m_bSameStart = m_bApplyStart = false;
      if (length != m_length) m_bSameLength = m_bApplyLength = false;
      if (!SameText(name, m_name)) m_bApplyName = false;
      if (stream->GetColor() != m_color || OnAudioTrack(stream) != m_bAudioTrack) m_bApplyColor = false;
      if (CycleColorOf(stream) != m_defaultColor) m_defaultColor = -1;
      return kVisitNext;
    case kApplying: {
      CClipProperties* action =
          CreateForStream(stream, m_bApplyName ? m_name : name, m_bApplyColor ? m_color : stream->GetColor(),
                          m_bApplyStart ? m_start : start, m_bApplyLength ? m_length : length);
      if (action == nullptr || m_pComposite == nullptr) return kVisitStop;
      m_pComposite->Add(action);
      return kVisitNext;
    }
    default:
      return kVisitStop;
  }
}

void CClipProperties::Collect(CTrkEvtSelection* selection) {
  m_phase = kFirst;
  if (selection != nullptr) selection->ForEachSelectedStream(this, TRUE, kKindAll);
}

BOOL CClipProperties::Apply(CTrkEvtSelection* selection) {
  if (selection == nullptr || m_pFirstClip == nullptr) return FALSE;
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(selection->GetSeq());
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

// ---- the sheet ----

CClipPropSheet::CClipPropSheet(const char* caption, CClipProperties* properties, CWnd* parent)
    : CGenPropertySheet(caption, parent, 0), m_inTrack(properties), m_pProps(properties) {
  AddPage(&m_inTrack);
}

CClipPropSheet::~CClipPropSheet() {
  if (m_hWnd != nullptr) DestroyWindow();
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
  return props.Apply(selection) ? 1 : 0;
}
