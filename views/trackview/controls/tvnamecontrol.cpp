#include "views/trackview/controls/tvnamecontrol.h"

#include <climits>
#include <set>

#include "app/controls/autodc.h"
#include "app/document/korvantadoc.h"
#include "app/properties/textprops.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "audio/base/auddocument.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/ui/gdi.h"
#include "views/trackview/trackviewres.h"

namespace {

constexpr UINT kIdsUnnamedTrack = 17237;
constexpr UINT kIdsRename = 17238;
constexpr int kHintTrackRenamed = 5;
constexpr int kHintBusChanged = 7;

// The name controls alive now: an undo step reaches an aux bus only through its control.
std::set<CTVNameControl*>& LiveControls() {
  static std::set<CTVNameControl*> live;
  return live;
}

CSeq* SeqOf(CKorvantaDoc* document) { return document != nullptr ? document->GetSeq() : nullptr; }
CAudDocument* AudOf(CKorvantaDoc* document) {
  CSeq* seq = SeqOf(document);
  return seq != nullptr ? seq->m_pAudDoc : nullptr;
}

// One rename as a step of the document's history: the old and the new name of one track or bus.
class CRenameUndo final : public CUndoAction {
 public:
  enum Target { kTrack, kAuxBus, kMainBus };
  CRenameUndo(CKorvantaDoc* document, Target target, int index, CTVNameControl* control, CString before,
              CString after)
      : m_pDoc(document), m_target(target), m_nIndex(index), m_pControl(control), m_before(std::move(before)),
        m_after(std::move(after)) {
    m_state = kDone;
  }
  std::string GetName() override { return kv::undo::ResourceName(kIdsRename, "Umbenennen"); }
  BOOL Undo() override { return Apply(m_before, kUndone); }
  BOOL Redo() override { return Apply(m_after, kDone); }

 private:
  BOOL Apply(const CString& name, State next) {
    switch (m_target) {
      case kTrack: {
        CSeq* seq = SeqOf(m_pDoc);
        CTrack* track = seq != nullptr ? seq->GetTrack(m_nIndex) : nullptr;
        if (track == nullptr) return FALSE;
        track->SetName(name);
        m_pDoc->NotifyViews(nullptr, kHintTrackRenamed, static_cast<LONG>(m_nIndex));
        break;
      }
      case kAuxBus:
        if (LiveControls().count(m_pControl) == 0) return FALSE;
        m_pControl->ApplyName(name);
        break;
      case kMainBus: {
        CAudDocument* aud = AudOf(m_pDoc);
        if (aud == nullptr) return FALSE;
        aud->SetVirtualBusDescription(m_nIndex, name);
        if (LiveControls().count(m_pControl) != 0) m_pControl->SetLabel(name);
        m_pDoc->NotifyViews(nullptr, kHintBusChanged, static_cast<LONG>(-1));
        break;
      }
    }
    m_state = next;
    return TRUE;
  }

  CKorvantaDoc* m_pDoc;
  Target m_target;
  int m_nIndex;
  CTVNameControl* m_pControl;
  CString m_before;
  CString m_after;
};

CTrack* TrackOf(CTVControlSite* site) {
  return site != nullptr ? static_cast<CTrack*>(site->GetContext()) : nullptr;
}

}  // namespace

CTVNameControl::CTVNameControl(CTVControlSite* site) : CTVControl(site) {
  RegisterTrackViewResources();
  m_dwHeader = 1;
  LiveControls().insert(this);
}

CTVNameControl::~CTVNameControl() { LiveControls().erase(this); }

BOOL CTVNameControl::HitTestSizer(const POINT* point) {
  if (point == nullptr || !m_bVisible) return FALSE;
  return point->x >= m_rcSizer.left && point->x < m_rcSizer.right && point->y >= m_rcSizer.top &&
                 point->y < m_rcSizer.bottom
             ? TRUE
             : FALSE;
}

BOOL CTVNameControl::IsSizing() { return m_bSizing && m_bVisible ? TRUE : FALSE; }

void CTVNameControl::SetControlSize(SIZE size, BOOL redraw) {
  SetSize(&size, redraw);
  if (m_nFirstWidth == -1) m_nFirstWidth = size.cx;
  m_rcSizer = m_rect;
  m_rcSizer.left = m_rcSizer.right - kSizerWidth;
}

void CTVNameControl::SetPosition(const POINT* point, BOOL redraw) {
  CTVControl::SetPosition(point, redraw);
  m_rcSizer = m_rect;
  m_rcSizer.left = m_rcSizer.right - kSizerWidth;
}

void CTVNameControl::GetText(CString& text) {
  CTrack* track = TrackOf(m_pSite);
  text = track != nullptr ? track->GetName() : "";
  if (text.IsEmpty()) {
    CString format;
    format.LoadString(kIdsUnnamedTrack);
    text.Format(format, (track != nullptr ? track->GetId() : 0) + 1);
  }
}

void CTVNameControl::Draw(CDC* dc) {
  if (dc == nullptr || !m_bVisible) return;
  CAutoDCRestorer restore(dc, 0xFF);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(RGB(0, 0, 0));
  if (CFont* font = GetControlFont()) dc->SelectObject(font);
  CString text;
  GetText(text);
  RECT r = m_rect;
  dc->DrawText(text, text.GetLength(), &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  const RECT mark{m_rect.right - 2, m_rect.top + 1, m_rect.right, m_rect.bottom - 1};
  dc->Draw3dRect(&mark, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  DrawFocusFrame(dc);
}

HRESULT CTVNameControl::OnLButtonDown(UINT flags, const POINT* point) {
  if (HitTestSizer(point)) m_bSizing = TRUE;
  return CTVControl::OnLButtonDown(flags, point);
}

HRESULT CTVNameControl::OnLButtonUp(UINT flags, const POINT* point) {
  m_bSizing = FALSE;
  return CTVControl::OnLButtonUp(flags, point);
}

void CTVNameControl::OnLButtonDblClk(UINT, const POINT*) { Rename(); }

int CTVNameControl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_RETURN || key == VK_F2) {
    Rename();
    return 1;
  }
  return CTVControl::OnKeyDown(key, repeat, flags);
}

BOOL CTVNameControl::EditName(CString& text) {
  if (m_pSite == nullptr) return FALSE;
  CPropText property(text, m_nMaxLength);
  BOOL changed = FALSE;
  m_pSite->EditPropertyInPlace(&property, &m_rect, &changed);
  if (!changed) return FALSE;
  text = property.m_text;
  return TRUE;
}

void CTVNameControl::RecordRename(const CString& before, const CString& after) {
  CKorvantaDoc* document = m_pSite != nullptr ? m_pSite->GetDocument() : nullptr;
  if (document == nullptr) return;
  CRenameUndo::Target target = CRenameUndo::kTrack;
  int index = 0;
  if (auto* main = dynamic_cast<CTVMainBusNameCtrl*>(this)) {
    target = CRenameUndo::kMainBus;
    index = main->GetBusIndex();
  } else if (dynamic_cast<CTVAuxBusNameControl*>(this) != nullptr) {
    target = CRenameUndo::kAuxBus;
    index = m_pSite->GetStripIndex();
  } else {
    CTrack* track = TrackOf(m_pSite);
    if (track == nullptr) return;
    index = track->GetId();
  }
  auto* step = new CRenameUndo(document, target, index, this, before, after);
  if (!document->GetUndoHistory().Add(step)) delete step;
}

void CTVNameControl::ApplyName(const CString& name) {
  CTrack* track = TrackOf(m_pSite);
  if (track == nullptr) return;
  track->SetName(name);
  m_pSite->NotifyViews(kHintTrackRenamed, track->GetId());
  m_pSite->InvalidateControl(this);
}

BOOL CTVNameControl::Rename() {
  CTrack* track = TrackOf(m_pSite);
  if (track == nullptr) return FALSE;
  const CString before = track->GetName();
  CString text = before;
  if (!EditName(text)) return FALSE;
  ApplyName(text);
  RecordRename(before, text);
  return TRUE;
}

// ---- aux bus ----

void CTVAuxBusNameControl::ApplyName(const CString& name) {
  SetLabel(name);
  if (m_pSite == nullptr) return;
  m_pSite->InvalidateControl(this);
  m_pSite->RenameBus(&name);
  m_pSite->NotifyViews(kHintBusChanged, -1);
}

BOOL CTVAuxBusNameControl::Rename() {
  CString before;
  GetLabel(before);
  CString text = before;
  // The loop keeps no longer name: a longer one is refused, never cut.
  if (!EditName(text) || text.GetLength() > kMaxName) return FALSE;
  ApplyName(text);
  RecordRename(before, text);
  return TRUE;
}

// ---- main bus ----

void CTVMainBusNameCtrl::GetText(CString& text) {
  CAudDocument* aud = AudOf(m_pSite != nullptr ? m_pSite->GetDocument() : nullptr);
  text = aud != nullptr ? aud->GetVirtualBusDescription(m_nBus) : CString();
}

void CTVMainBusNameCtrl::ApplyName(const CString& name) {
  CAudDocument* aud = AudOf(m_pSite != nullptr ? m_pSite->GetDocument() : nullptr);
  if (aud == nullptr) return;
  aud->SetVirtualBusDescription(m_nBus, name);
  SetLabel(name);
  m_pSite->InvalidateControl(this);
  m_pSite->NotifyViews(kHintBusChanged, -1);
}

BOOL CTVMainBusNameCtrl::Rename() {
  CAudDocument* aud = AudOf(m_pSite != nullptr ? m_pSite->GetDocument() : nullptr);
  if (aud == nullptr) return FALSE;
  const CString before = aud->GetVirtualBusDescription(m_nBus);
  CString text = before;
  if (!EditName(text)) return FALSE;
  ApplyName(text);
  RecordRename(before, text);
  return TRUE;
}
