#include "views/trackview/controls/tveditbox.h"

#include <climits>
#include <cstdint>
#include <string>

#include "app/document/korvantadoc.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "app/shell/screencolor.h"
#include "base/growbuf.h"
#include "base/strres.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/resource.h"
#include "views/trackview/controls/tvsettingundo.h"
#include "views/trackview/trackviewres.h"

namespace {

constexpr UINT kIdsKeyLabel = 16688;
constexpr UINT kIdsTimeLabel = 16690;
constexpr UINT kIdsKeyHint = 17431;
constexpr UINT kIdsTimeHint = 17432;
constexpr int kQuarter = 960;
// The hint of a changed track setting, sent when an undo step changes an offset.
constexpr int kHintTrackSettings = 6;

// The spin image list, made by the first box and kept until the program ends.
struct SpinImages {
  CImageList images;
  SIZE size{0, 0};
};

SpinImages& Spin() {
  static SpinImages* spin = [] {
    RegisterTrackViewResources();
    auto* made = new SpinImages;
    if (HBITMAP bitmap = ::LoadBitmapA(nullptr, MAKEINTRESOURCEA(CTVEditBox::kSpinBitmap))) {
      BITMAP info{};
      ::GetObjectA(bitmap, sizeof(info), &info);
      made->size = SIZE{info.bmWidth, info.bmHeight};
      ::DeleteObject(bitmap);
    }
    made->images.Create(CTVEditBox::kSpinBitmap, 9, 1, RGB(255, 255, 255));
    return made;
  }();
  return *spin;
}

CString Res(UINT id) { return LoadStringRing(nullptr, id); }

CTrack* TrackAt(CKorvantaDoc* document, int index) {
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  return seq != nullptr ? seq->GetTrack(index) : nullptr;
}

CSeq* SeqOf(CTVControlSite* site) {
  CKorvantaDoc* document = site != nullptr ? site->GetDocument() : nullptr;
  return document != nullptr ? document->GetSeq() : nullptr;
}

int ProjectTimebase(CSeq* seq) {
  ITimeServer* server = seq != nullptr ? seq->GetTimeServer() : nullptr;
  const int timebase = server != nullptr ? server->GetTimebase() : 0;
  return timebase > 0 ? timebase : kQuarter;
}

TIME Saturated(long long ticks) {
  if (ticks > INT32_MAX) return INT32_MAX;
  if (ticks < INT32_MIN) return INT32_MIN;
  return static_cast<TIME>(ticks);
}

}  // namespace

// ---- CTVEditBox ----

CTVEditBox::CTVEditBox(CTVControlSite* site) : CTVControl(site) {
  RegisterTrackViewResources();
  Spin();
}

SIZE CTVEditBox::GetSpinSize() { return Spin().size; }

RECT CTVEditBox::GetSpinArea() const {
  return RECT{m_rect.right - GetSpinSize().cx - 2, m_rect.top, m_rect.right, m_rect.bottom};
}

CTrack* CTVEditBox::GetTrack() const {
  return m_pSite != nullptr ? static_cast<CTrack*>(m_pSite->GetContext()) : nullptr;
}

void CTVEditBox::OpenEditor() { EndTracking(); }

BOOL CTVEditBox::EditInPlace(CProperty* property) {
  if (m_pSite == nullptr) return FALSE;
  const RECT rect{m_rect.left, m_rect.top - 2, m_rect.right, m_rect.bottom + 2};
  BOOL changed = FALSE;
  m_pSite->EditPropertyInPlace(property, &rect, &changed);
  return changed;
}

void CTVEditBox::AfterChange() {
  if (m_pSite == nullptr) return;
  m_pSite->InvalidateControl(this);
  m_pSite->SetDocumentModified();
  ShowStatusText();
}

void CTVEditBox::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible) return;
  const int saved = dc->SaveDC();
  RECT label = m_rect;
  label.right = label.left + 6 * GetAveCharWidth();
  label.left += 1;
  label.right -= 1;
  RECT box = m_rect;
  box.left = label.right;
  const COLORREF frame = GetScreenColor(45);
  dc->Draw3dRect(&box, frame, frame);
  dc->SetBkMode(TRANSPARENT);
  CFont* oldFont = GetControlFont() != nullptr ? dc->SelectObject(GetControlFont()) : nullptr;
  dc->SetTextColor(GetLabelColor());
  dc->DrawText(m_strLabel, m_strLabel.GetLength(), &label, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
  dc->SetTextColor(GetValueTextColor());
  const SIZE spin = GetSpinSize();
  if (Spin().images.GetSafeHandle() != nullptr) {
    ImageList_Draw(Spin().images.GetSafeHandle(), 0, dc->GetSafeHdc(), box.right - spin.cx,
                   (box.top + box.bottom) / 2 - spin.cy / 2, ILD_TRANSPARENT);
  }
  RECT text{box.left + 1, box.top + 1, box.right - spin.cx, box.bottom - 1};
  CString value;
  GetText(value);
  dc->DrawText(value, value.GetLength(), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (oldFont != nullptr) dc->SelectObject(oldFont);
  dc->RestoreDC(saved);
  DrawFocusFrame(dc);
  m_bDirty = FALSE;
}

HRESULT CTVEditBox::OnLButtonDown(UINT flags, const POINT* point) {
  const HRESULT hr = CTVControl::OnLButtonDown(flags, point);
  if (InRightBand(point, GetSpinSize().cx)) OpenEditor();
  return hr;
}

void CTVEditBox::OnLButtonDblClk(UINT flags, const POINT* point) {
  CTVControl::OnLButtonDblClk(flags, point);
  m_bTracking = FALSE;
  OpenEditor();
}

// The box handles its keys itself: Ctrl never reaches the gang handling.
int CTVEditBox::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  switch (ClassifyFieldKey(key)) {
    case FieldKey::kOpen: OpenEditor(); return 1;
    case FieldKey::kUp: Increment(FALSE); return 1;
    case FieldKey::kDown: Decrement(FALSE); return 1;
    case FieldKey::kLargeUp: Increment(TRUE); return 1;
    case FieldKey::kLargeDown: Decrement(TRUE); return 1;
    case FieldKey::kNone: break;
  }
  return CTVControl::OnKeyDown(key, repeat, flags);
}

void CTVEditBox::OnMouseEnter() {
  m_bHot = TRUE;
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

void CTVEditBox::OnMouseLeave() {
  m_bHot = FALSE;
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

// ---- CTVKeyEditBox ----

CTVKeyEditBox::CTVKeyEditBox(CTVControlSite* site) : CTVEditBox(site) { m_strLabel = Res(kIdsKeyLabel); }

void CTVKeyEditBox::GetText(CString& text) {
  CTrack* track = GetTrack();
  text.Format("%d", track != nullptr ? track->GetStrip().GetKeyOffset() : 0);
}

void CTVKeyEditBox::GetHintText(CString& text) {
  CTrack* track = GetTrack();
  text.Format(Res(kIdsKeyHint), track != nullptr ? track->GetStrip().GetKeyOffset() : 0);
}

void CTVKeyEditBox::OpenEditor() {
  if (CTrack* track = GetTrack()) {
    CPropPitchOfs property(track->GetStrip().GetKeyOffset(), -127, 127);
    if (EditInPlace(&property)) Apply(property.m_value);
  }
  EndTracking();
}

void CTVKeyEditBox::Increment(BOOL large) {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  const int next = track->GetStrip().GetKeyOffset() + (large ? 12 : 1);
  Apply(next > 127 ? 127 : next);
}

void CTVKeyEditBox::Decrement(BOOL large) {
  CTrack* track = GetTrack();
  if (track == nullptr) return;
  const int next = track->GetStrip().GetKeyOffset() - (large ? 12 : 1);
  Apply(next < -127 ? -127 : next);
}

BOOL CTVKeyEditBox::StoreKeyOffset(CKorvantaDoc* document, int trackIndex, int offset) {
  CTrack* track = TrackAt(document, trackIndex);
  if (track == nullptr) return FALSE;
  track->GetStrip().SetKeyOffset(offset);
  document->UpdateMidiEchoTrack(trackIndex);
  return TRUE;
}

void CTVKeyEditBox::Apply(int offset) {
  static const TrackSetting<int> kKeyOffset{[](CTrack* track) { return track->GetStrip().GetKeyOffset(); },
                                            &StoreKeyOffset, kHintTrackSettings};
  ChangeTrackSetting<int>(m_pSite, kKeyOffset, offset, std::string(m_strLabel.GetString()));
  AfterChange();
}

// ---- CTVTimeEditBox ----

CTVTimeEditBox::CTVTimeEditBox(CTVControlSite* site) : CTVEditBox(site) { m_strLabel = Res(kIdsTimeLabel); }

void CTVTimeEditBox::GetText(CString& text) {
  CTrack* track = GetTrack();
  CSeq* seq = SeqOf(m_pSite);
  const TIME offset = track != nullptr ? track->GetStrip().GetTimeOffset() : 0;
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (offset >= kQuarter && meters != nullptr) {
    char buffer[64] = {};
    meters->FormatMBT(offset, buffer, sizeof(buffer), 1);
    text = buffer;
    return;
  }
  text.Format("%d", MulDivTrunc(offset, ProjectTimebase(seq), kQuarter));
}

void CTVTimeEditBox::GetHintText(CString& text) {
  CString value;
  GetText(value);
  text.Format(Res(kIdsTimeHint), value.GetString());
}

void CTVTimeEditBox::OpenEditor() {
  if (CTrack* track = GetTrack()) {
    CPropTimeOfs property(track->GetStrip().GetTimeOffset(), INT32_MIN, INT32_MAX);
    if (EditInPlace(&property)) Apply(property.m_value);
  }
  EndTracking();
}

void CTVTimeEditBox::Increment(BOOL large) {
  CTrack* track = GetTrack();
  CSeq* seq = SeqOf(m_pSite);
  if (track == nullptr || seq == nullptr) return;
  const long long offset = track->GetStrip().GetTimeOffset();
  const long long step = kQuarter / ProjectTimebase(seq);
  long long next = offset + (large ? 10 * step : step);
  CMeterMap* meters = seq->GetMeterMap();
  if (large && meters != nullptr) {
    TIME beat = 0;
    meters->MBTToTicks(&beat, 1, 2, 0);
    if (next >= beat) {
      TIME following = 0;
      meters->GetNextBeatTick(static_cast<TIME>(offset), &following);
      // At the top of the range the next beat would lie beyond it.
      next = following > offset ? following : INT32_MAX;
    }
  }
  Apply(Saturated(next));
}

void CTVTimeEditBox::Decrement(BOOL large) {
  CTrack* track = GetTrack();
  CSeq* seq = SeqOf(m_pSite);
  if (track == nullptr || seq == nullptr) return;
  const long long offset = track->GetStrip().GetTimeOffset();
  const long long step = kQuarter / ProjectTimebase(seq);
  long long next = offset - (large ? 10 * step : step);
  CMeterMap* meters = seq->GetMeterMap();
  if (large && meters != nullptr) {
    TIME twoBeats = 0;
    meters->MBTToTicks(&twoBeats, 1, 3, 0);
    if (offset >= twoBeats) {
      TIME previous = 0;
      meters->GetPrevBeatTick(static_cast<TIME>(offset), &previous);
      next = previous;
    }
  }
  Apply(Saturated(next));
}

BOOL CTVTimeEditBox::StoreTimeOffset(CKorvantaDoc* document, int trackIndex, long ticks) {
  CTrack* track = TrackAt(document, trackIndex);
  if (track == nullptr) return FALSE;
  track->GetStrip().SetTimeOffset(Saturated(ticks));
  document->UpdateMidiEchoTrack(trackIndex);
  return TRUE;
}

void CTVTimeEditBox::Apply(long ticks) {
  static const TrackSetting<long> kTimeOffset{
      [](CTrack* track) { return static_cast<long>(track->GetStrip().GetTimeOffset()); }, &StoreTimeOffset,
      kHintTrackSettings};
  ChangeTrackSetting<long>(m_pSite, kTimeOffset, ticks, std::string(m_strLabel.GetString()));
  AfterChange();
}
