#include "views/pianoroll/pianorollview.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "app/properties/pitchstr.h"
#include "app/properties/timeprops.h"
#include "app/shell/prunemenu.h"
#include "app/shell/screencolor.h"
#include "app/shell/splitterex.h"
#include "app/undo/eventundo.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/dialogs/eventpropsdlg.h"
#include "edit/plugins/pluginmanager.h"
#include "platform/ui/resource.h"
#include "app/transport/timeruler.h"
#include "app/transport/transportport.h"
#include "base/ui/drawhelpers.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "views/pianoroll/pianorollframe.h"
#include "views/pianoroll/pianorolllabel.h"

namespace {

constexpr int kMinNoteTicks = CPianoRollView::kMinNoteTicks;
constexpr UINT kFirstNoteValue = 32995;
constexpr UINT kDotted = 33001;
constexpr UINT kTriplet = 33002;
constexpr int kNoteValueBases[] = {3840, 1920, 960, 480, 240, 120};

int Clamp16(int v) { return std::clamp(v, -32768, 32767); }

std::int32_t Field(const BYTE* record, int offset) {
  std::int32_t v = 0;
  std::memcpy(&v, record + offset, 4);
  return v;
}

void SetField(BYTE* record, int offset, std::int32_t v) { std::memcpy(record + offset, &v, 4); }

}  // namespace

// ---- CNotePainter -----------------------------------------------------------------------------

CNotePainter::CNotePainter(CDC* dc, int style) : m_pDC(dc), m_nStyle(style) {
  m_highlight.CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_3DHIGHLIGHT));
  m_shadow.CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNSHADOW));
  m_outline.CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_WINDOWTEXT));
  m_events.CreatePen(PS_SOLID, 0, GetScreenColor(16));
  m_textBrush.CreateSolidBrush(::GetSysColor(COLOR_WINDOWTEXT));
  m_fill.CreateSolidBrush(GetScreenColor(16));
  CPen* pen = style == 0 ? &m_highlight : style == 1 ? &m_outline : &m_events;
  m_pOldPen = m_pDC->SelectObject(pen);
  m_pOldBrush = m_pDC->SelectObject(&m_fill);
}

CNotePainter::~CNotePainter() {
  m_pDC->SelectObject(m_pOldPen);
  m_pDC->SelectObject(m_pOldBrush);
}

void CNotePainter::SetFillColor(COLORREF colour) {
  CBrush next;
  next.CreateSolidBrush(colour);
  m_pDC->SelectObject(&next);
  m_fill.DeleteObject();
  m_fill.Attach(next.Detach());
  m_pDC->SelectObject(&m_fill);
}

void CNotePainter::Draw(int x1, int y1, int x2, int y2) {
  x1 = Clamp16(x1);
  y1 = Clamp16(y1);
  x2 = Clamp16(x2);
  y2 = Clamp16(y2);
  switch (m_nStyle) {
    case 0:
      m_pDC->SelectObject(&m_outline);
      m_pDC->Rectangle(x1, y1, x2, y2);
      if (y1 + 5 < y2) {
        m_pDC->SelectObject(&m_highlight);
        m_pDC->MoveTo(x1 + 1, y1 + 1);
        m_pDC->LineTo(x2 - 1, y1 + 1);
        m_pDC->MoveTo(x1 + 1, y1 + 1);
        m_pDC->LineTo(x1 + 1, y2 - 1);
        m_pDC->SelectObject(&m_shadow);
        m_pDC->MoveTo(x2 - 2, y1 + 2);
        m_pDC->LineTo(x2 - 2, y2 - 1);
        m_pDC->MoveTo(x1 + 1, y2 - 2);
        m_pDC->LineTo(x2 - 1, y2 - 2);
      }
      break;
    case 1: {
      const int cx = (x1 + x2) / 2;
      const int cy = (y1 + y2) / 2;
      const POINT diamond[4] = {{cx, y1}, {x2, cy}, {cx, y2}, {x1, cy}};
      m_pDC->Polygon(diamond, 4);
      break;
    }
    default:
      m_pDC->SelectObject(&m_events);
      m_pDC->Rectangle(x1, y1, x2, y2);
      break;
  }
}

// ---- CPianoRollView ---------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CPianoRollView, CView)
BEGIN_MESSAGE_MAP(CPianoRollView, CView)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_CANCELMODE()
ON_WM_TIMER()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

CPianoRollView::CPianoRollView() {
  isDrumTrack = [](CTrack* track) {
    if (track == nullptr) return false;
    CXStrip& strip = track->GetStrip();
    IInstrument* instrument = strip.GetInstrument();
    return instrument != nullptr &&
           instrument->IsDrum(static_cast<WORD>(strip.GetBank()), static_cast<WORD>(strip.GetPatch())) != 0;
  };
}

CPianoRollView::~CPianoRollView() = default;

CSeq* CPianoRollView::GetSeq() const {
  if (m_pSeq != nullptr) return m_pSeq;
  if (m_pFrame != nullptr && m_pFrame->GetSeq() != nullptr) return m_pFrame->GetSeq();
  if (auto* doc = dynamic_cast<CBaseDocument*>(const_cast<CPianoRollView*>(this)->GetDocument())) return doc->GetSeq();
  return nullptr;
}

bool CPianoRollView::IsDrum(CTrack* track) const { return isDrumTrack && isDrumTrack(track); }

int CPianoRollView::LineHeight() { return std::max(8, g_nLineHeight); }

int CPianoRollView::RowHeight() const {
  const int zoom = m_pFrame != nullptr ? m_pFrame->GetVerticalZoom() : 2;
  // Rows never vanish: a row height of 0 would make every key the same y.
  return std::max(1, (2 * LineHeight()) / zoom);
}

int CPianoRollView::VisibleRows() const { return m_rcClient.Height() / RowHeight(); }

int CPianoRollView::BottomKey() const { return std::max(0, m_nTopPitch - VisibleRows()); }

int CPianoRollView::TickToX(int ticks) const { return m_pRuler != nullptr ? m_pRuler->TicksToPixels(ticks) : 0; }

int CPianoRollView::LeftTime() const {
  return m_pRuler != nullptr && m_pRuler->GetSafeHwnd() != nullptr ? m_pRuler->GetLeft() : m_nLeftTime;
}

int CPianoRollView::PixelsToTicks(int pixels) const { return m_pRuler != nullptr ? m_pRuler->PixelsToTicks(pixels) : 0; }

int CPianoRollView::KeyAtY(int y) const { return std::clamp(m_nTopPitch - y / RowHeight(), 0, 127); }

int CPianoRollView::GetDisplayLength(int length, CTrack* track) const {
  if (IsDrum(track)) return kMinNoteTicks;
  return std::max(length, kMinNoteTicks);
}

void CPianoRollView::SetTopPitch(int pitch) { m_nTopPitch = std::clamp(pitch, std::min(VisibleRows(), 127), 127); }

CPianoRollView::Hit CPianoRollView::HitTest(int x, int y) const {
  Hit hit;
  const int key = KeyAtY(y);
  hit.time = LeftTime() + PixelsToTicks(x);
  TIME best = INT_MIN;
  int bestLength = 0;
  bool bestDrum = false;
  ForEachNote(true, [&](int, CTrack*, CStream* stream, int index, TIME time, int noteKey, int length, bool drum) {
    if (noteKey != key) return;
    if (!(XOfTime(time) <= x && x <= XOfTime(time + length))) return;
    if (time < best) return;
    best = time;
    bestLength = length;
    bestDrum = drum;
    hit.stream = stream;
    hit.index = index;
  });
  if (hit.stream == nullptr) return hit;
  if (bestDrum) {
    hit.zone = best + bestLength / 2 < hit.time ? 2 : 1;
  } else if (best + (2 * bestLength) / 3 < hit.time) {
    hit.zone = 3;
  } else {
    hit.zone = best + bestLength / 3 < hit.time ? 2 : 1;
  }
  return hit;
}

CRect CPianoRollView::GetNoteRect(CStream* stream, int index) const {
  if (stream == nullptr || index < 0 || index >= stream->GetEventCount()) return CRect();
  TIME time = 0;
  CEvent* event = stream->GetEventAtTicks(index, &time);
  if (event == nullptr) return CRect();
  const TIME clipEnd = stream->GetEnd().GetTIME();
  const int length = std::min<LONGLONG>(event->GetDuration(), static_cast<LONGLONG>(clipEnd) - time);
  CTrack* track = stream->GetTrack();
  const int display = GetDisplayLength(length, track);
  const int h = RowHeight();
  const int top = (m_nTopPitch - (event->GetDataByte(0) & 127)) * h;
  return CRect(XOfTime(time), top, XOfTime(time + display), top + h - 1);
}

int CPianoRollView::FitTopPitch() const {
  int lowest = 128;
  int highest = -1;
  CSeq* seq = GetSeq();
  if (seq != nullptr && m_pFrame != nullptr) {
    for (int index : m_pFrame->GetTrackList()) {
      if (!m_pFrame->IsTrackShown(index)) continue;
      CTrack* track = seq->GetTrack(index);
      if (track == nullptr) continue;
      KVArray<CStream*>* streams = track->GetStreams();
      for (int s = 0; s < streams->GetCount(); ++s) {
        CStream* stream = streams->GetItem(s);
        if (stream == nullptr || stream->GetContentType() != CStream::kContentMidi) continue;
        for (int i = 0; i < stream->GetEventCount(); ++i) {
          TIME time = 0;
          CEvent* event = stream->GetEventAtTicks(i, &time);
          if (event == nullptr || event->GetKind() != CEvent::kNote) continue;
          if (time + GetDisplayLength(event->GetDuration(), track) < LeftTime()) continue;
          const int key = event->GetDataByte(0) & 127;
          lowest = std::min(lowest, key);
          highest = std::max(highest, key);
        }
      }
    }
  }
  if (highest < 0) return 72;
  const int v = VisibleRows();
  if (v <= 0) return highest;
  const int mid = (lowest + highest) / 2;
  return std::clamp(std::max(mid + v / 2, v), 0, 127);
}

void CPianoRollView::UpdateVScrollBar() {
  if (m_hWnd == nullptr) return;
  const int rows = std::min(VisibleRows(), 127);
  SetScrollRange(SB_VERT, rows, 127, FALSE);
  SetScrollPos(SB_VERT, rows - m_nTopPitch + 127, TRUE);
  EnableScrollBar(SB_VERT, rows != 127 ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

BOOL CPianoRollView::OnScroll(UINT scrollCode, UINT pos, BOOL doScroll) {
  const UINT horizontal = scrollCode & 0xFF;
  const UINT vertical = (scrollCode >> 8) & 0xFF;
  const int rows = std::min(VisibleRows(), 127);
  int top = m_nTopPitch;
  // The keyboard column's rule: both panes scroll alike.
  if (vertical != 0xFF) CPianoRollLabelView::ScrollPitch(scrollCode, pos, TRUE, VisibleRows(), &top);
  top = std::clamp(top, rows, 127);
  const bool moved = top != m_nTopPitch || horizontal != 0xFF;
  if (!moved) return FALSE;
  if (doScroll) {
    m_nTopPitch = top;
    if (m_hWnd != nullptr) {
      Invalidate();
      UpdateVScrollBar();
    }
  }
  return TRUE;
}

// ---- painting ---------------------------------------------------------------------------------

void CPianoRollView::OnDraw(CDC* dc) {
  dc->SetBkColor(GetScreenColor(0));
  dc->SetTextColor(GetScreenColor(1));
  CRect clip;
  dc->GetClipBox(&clip);
  const int h = RowHeight();
  const int end = LeftTime() + PixelsToTicks(m_rcClient.Width());
  CPen linePen;
  CPen mainPen;
  linePen.CreatePen(PS_SOLID, 0, GetScreenColor(2));
  mainPen.CreatePen(PS_SOLID, 0, GetScreenColor(3));
  CPen* oldPen = dc->SelectObject(&linePen);
  CSeq* seq = GetSeq();
  DrawTimeGrid(dc, seq, m_pRuler, LeftTime(), end, [this](int t) { return XOfTime(t); }, clip.top, clip.bottom, nullptr,
               &mainPen);
  const int zoom = m_pFrame != nullptr ? m_pFrame->GetVerticalZoom() : 2;
  for (int r = std::max(1, clip.top / h), y = r * h, key = m_nTopPitch - r; y <= clip.bottom && key >= -1;
       y += h, --key) {
    const bool main = key % 12 == 11 || key == -1;
    if (!main && zoom >= 7) continue;
    dc->SelectObject(main ? &mainPen : &linePen);
    dc->MoveTo(clip.left, y - 1);
    dc->LineTo(clip.right, y - 1);
  }
  if (m_pFrame != nullptr && m_pFrame->GetVisibleSet().GetCount() > 0 && !m_bSuppressNotes) {
    const int bottom = BottomKey();
    // The dots keep their place relative to the notes when the view scrolls.
    CPatternBitmap pattern(dc, std::max(1, 4 * g_nAvgCharWidth), std::min(h, 256), TickToX(LeftTime()),
                           h * m_nTopPitch, 0, 255, RGB(0x80, 0, 0));
    CTrkEvtSelection* selection = nullptr;
    if (auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument())) {
      if (CDocSelection* holder = doc->GetDocSelection()) selection = holder->GetSelection();
    }
    int painterTrack = -1;
    std::unique_ptr<CNotePainter> painter;
    ForEachNote(false, [&](int index, CTrack*, CStream* stream, int event, TIME time, int key, int length, bool drum) {
      if (key < bottom || key > m_nTopPitch || time + length < LeftTime()) return;
      if (index != painterTrack) {
        painter.reset();
        painter = std::make_unique<CNotePainter>(dc, drum ? 1 : 0);
        painter->SetFillColor(m_pFrame->GetTrackColor(index));
        painterTrack = index;
      }
      const int top = (m_nTopPitch - key) * h;
      CRect note(XOfTime(time), top, XOfTime(time + length), top + h - 1);
      painter->Draw(note.left, note.top, note.right, note.bottom);
      if (selection != nullptr && selection->IsEventSelected(stream, event)) {
        if (drum) note.DeflateRect(note.Width() / 4, note.Height() / 4);
        pattern.Fill(dc, note);
      }
    });
    painter.reset();
  }
  dc->SelectObject(oldPen);
  if (!m_bButtonDown && LeftTime() <= m_nNowTime && m_nNowTime < end) DrawNowLine(dc, m_nNowTime);
}

void CPianoRollView::DrawNowLine(CDC* dc, int time) { InvertVerticalLine(dc, XOfTime(time), m_rcClient.Height()); }

namespace {
// The recording display's place: the pass and its next event to draw.
struct RecordedNotes {
  CStream* pass = nullptr;
  int next = 0;
};
RecordedNotes& Recorded() {
  static RecordedNotes recorded;
  return recorded;
}
constexpr int kOpenLength = 0x7FFFFFFF;
}  // namespace

void CPianoRollView::ResetRecordedNotes() { Recorded() = RecordedNotes{}; }

void CPianoRollView::OnNowChanged(int now) {
  const int left = LeftTime();
  const int end = left + PixelsToTicks(m_rcClient.Width());
  auto inside = [&](int t) { return left <= t && t < end; };
  if (m_hWnd != nullptr && inside(now)) {
    CClientDC dc(this);
    if (!m_bButtonDown) {
      if (inside(m_nNowTime)) DrawNowLine(&dc, m_nNowTime);
      DrawNowLine(&dc, now);
    }
    DrawRecordedNotes(&dc, m_nNowTime, now);
  } else if (m_hWnd != nullptr && !m_bButtonDown && inside(m_nNowTime)) {
    CClientDC dc(this);
    DrawNowLine(&dc, m_nNowTime);
  }
  m_nNowTime = now;
}

void CPianoRollView::DrawRecordedNotes(CDC* dc, int oldNow, int now) {
  RecordedNotes& recorded = Recorded();
  kv::transport::ITransportPort& port = kv::transport::Port();
  CStream* pass = port.IsRecording() ? port.GetCurrentRecordPass() : nullptr;
  CTrack* track = pass != nullptr ? pass->GetTrack() : nullptr;
  if (track == nullptr || m_pFrame == nullptr || !m_pFrame->IsTrackShown(track->GetId())) {
    recorded.next = 0;
    return;
  }
  if (pass != recorded.pass) {
    recorded.pass = pass;
    recorded.next = 0;
  }
  if (now <= oldNow || recorded.next >= pass->GetEventCount()) return;
  const int h = RowHeight();
  const int bottom = BottomKey();
  CNotePainter painter(dc, 2);
  painter.SetFillColor(m_pFrame->GetTrackColor(track->GetId()));
  bool advancing = true;
  for (int i = recorded.next; i < pass->GetEventCount(); ++i) {
    TIME time = 0;
    const CEvent* event = pass->GetEventAtTicks(i, &time);
    if (event->GetKind() != CEvent::kNote) continue;
    const int raw = event->GetDuration();
    const bool open = raw == kOpenLength;
    const int length = GetDisplayLength(open ? now - time : raw, track);
    const int key = event->GetDataByte(0) & 127;
    if (static_cast<LONGLONG>(time) + length >= LeftTime() && key >= bottom && key <= m_nTopPitch) {
      const int x1 = XOfTime(time);
      const int x2 = std::min(XOfTime(static_cast<int>(std::min<LONGLONG>(INT_MAX, static_cast<LONGLONG>(time) + length))), XOfTime(now));
      const int top = (m_nTopPitch - key) * h;
      if (x2 > x1) painter.Draw(x1, top, x2, top + h - 1);
    }
    // An open note is drawn again next time; past a finished one the place moves to the next note.
    if (open) advancing = false;
    if (advancing) {
      int n = i + 1;
      while (n < pass->GetEventCount() && pass->GetEventAtTicks(n, nullptr)->GetKind() != CEvent::kNote) ++n;
      recorded.next = n;
    }
  }
}

BOOL CPianoRollView::OnEraseBkgnd(CDC* dc) {
  FillClientWithScreenColor(this, dc, 0);
  return TRUE;
}

void CPianoRollView::OnSize(UINT, int cx, int cy) {
  m_rcClient = CRect(0, 0, cx, cy);
  UpdateVScrollBar();
}

// ---- editing ----------------------------------------------------------------------------------

std::function<int(CNotePropsDlg&)> CPianoRollView::s_runNoteDialog = [](CNotePropsDlg& dlg) {
  return static_cast<int>(dlg.DoModal());
};

BOOL CPianoRollView::ModifyNote(CStream* stream, int index, CStream* newStream, const CEvent& event, CView* sender, int,
                                int* newIndex) {
  if (stream == nullptr || newStream == nullptr || index < 0 || index >= stream->GetEventCount()) return FALSE;
  CTrkEvtSelection* selection = nullptr;
  if (auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument())) {
    if (CDocSelection* holder = doc->GetDocSelection()) selection = holder->GetSelection();
  }
  const bool wasSelected = selection != nullptr && selection->IsEventSelected(stream, index);
  int placed = -1;
  if (!CModifyEvent::ModifyUndoable(stream, index, newStream, event, sender, &placed)) return FALSE;
  if (wasSelected && placed >= 0 && !selection->IsEventSelected(newStream, placed)) selection->SelectEvent(newStream, placed);
  if (newIndex != nullptr) *newIndex = placed;
  return TRUE;
}

bool CPianoRollView::EditNoteAt(CPoint point) {
  const Hit hit = HitTest(point.x, point.y);
  if (hit.stream == nullptr) return false;
  CEvent old = hit.stream->GetEventCopy(hit.index);
  CNotePropsDlg dlg(0, &old, 0, this);
  dlg.m_time.m_value = old.GetTime();
  dlg.m_pitch.m_value = old.GetEnharmonicSpelling() * 256 + (old.GetDataByte(0) & 0x7F);
  dlg.m_velocity.m_value = old.GetNoteVel();
  dlg.m_duration.m_value = old.GetDuration();
  dlg.m_channel.m_value = old.GetChannel() + 1;
  if (!s_runNoteDialog || s_runNoteDialog(dlg) != IDOK) return true;
  CEvent note(static_cast<int>(CEvent::kNote | ((dlg.m_channel.m_value - 1) & 0x0F)));
  note.SetXTime(static_cast<TIME>(dlg.m_time.m_value));
  note.SetDataByte(0, static_cast<BYTE>(dlg.m_pitch.m_value & 0x7F));
  note.SetEnharmonicSpelling(static_cast<int>(dlg.m_pitch.m_value >> 8));
  note.SetNoteVel(static_cast<int>(dlg.m_velocity.m_value));
  note.SetDuration(static_cast<int>(dlg.m_duration.m_value));
  if (!ModifyNote(hit.stream, hit.index, hit.stream, note, nullptr, 1, nullptr)) {
    if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(17146, 0);
    return true;
  }
  m_nDefaultLength = static_cast<int>(dlg.m_duration.m_value);
  m_nDefaultVelocity = static_cast<int>(dlg.m_velocity.m_value);
  m_nDefaultChannel = static_cast<int>(dlg.m_channel.m_value - 1);
  return true;
}

CMenu* CPianoRollView::GetContextMenu() {
  if (m_contextMenu.m_hMenu == nullptr) {
    using kv::ui::MenuTemplateItem;
    static const bool registered = [] {
      const MenuTemplateItem separator{};
      const auto item = [](const char* text, UINT id) { return MenuTemplateItem{text, id, 0, {}}; };
      kv::ui::RegisterMenuTemplate(
          nullptr, 571,
          {MenuTemplateItem{"Piano-Roll", 0, 0,
                            {item("MIDI PLUGIN ROOT", 33122), separator, item("&Ausfiltern...", 33261),
                             item("&Verschieben...", 32835), item("&Quantisieren...", 32865),
                             item("&Groove-Quantisierung...", 32866), item("&Interpolieren...", 32867),
                             item("&Länge...", 32868), item("KAL-Programm ausf&ühren...", 32874), item("&Umkehren", 32869),
                             item("&Transponieren...", 32870), item("T&onstärke skalieren...", 32871),
                             item("An &Zeit anpassen...", 32872), item("I&mprovisation anpassen", 32873)}}});
      return true;
    }();
    (void)registered;
    if (!m_contextMenu.LoadMenu(571)) return nullptr;
    if (CMenu* popup = m_contextMenu.GetSubMenu(0)) {
      CMidiPlugInManager::GetInstance()->InsertPlugInMenu(popup, FALSE);
      PruneMenu(popup->GetSafeHmenu());
    }
  }
  return m_contextMenu.GetSubMenu(0);
}

void CPianoRollView::OnContextMenu(CWnd* wnd, CPoint point) {
  if (wnd != this || m_bZoomMode) return;
  CPoint client = point;
  ScreenToClient(&client);
  if (EditNoteAt(client)) return;
  if (CMenu* popup = GetContextMenu()) popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, AfxGetMainWnd());
}

// ---- position text and automation ---------------------------------------------------------------

std::string CPianoRollView::PositionText(int time, int key) const {
  CPropTime property(std::max(0, time));
  CString text;
  property.Format(text, GetSeq());
  std::string out = text.GetString();
  if (key < 0) return out;
  CString name;
  if (HasOwnNoteNames()) {
    m_noteNames->GetName(name, key);
  } else {
    CPitchStr().PitchToString(key, 0, name, 0);
  }
  return out + "\n" + name.GetString() + " (" + std::to_string(key) + ")";
}

std::string CPianoRollView::GetPositionInfoText() {
  CPoint cursor(0, 0);
  ::GetCursorPos(&cursor);
  if (m_hWnd != nullptr) ScreenToClient(&cursor);
  return PositionText(LeftTime() + PixelsToTicks(cursor.x), KeyAtY(cursor.y));
}

namespace {

// The zoom steps as automation sees them: 0 the ruler's pixels per quarter note, 1 the rows.
class GridZoom final : public kv::docauto::IZoomControl {
 public:
  GridZoom(CPianoRollView* grid, int which) : m_pGrid(grid), m_nWhich(which) {}
  float GetLower() const override { return m_nWhich == 0 ? 1.0f : 12.0f; }
  float GetUpper() const override { return m_nWhich == 0 ? 400.0f : 2.0f; }
  float GetValue() const override {
    CPianoRollViewFrame* frame = m_pGrid->GetFrame();
    if (m_nWhich == 1) return frame != nullptr ? static_cast<float>(frame->GetVerticalZoom()) : 2.0f;
    return frame != nullptr && frame->GetRuler() != nullptr ? static_cast<float>(frame->GetRuler()->GetZoom()) : 1.0f;
  }
  void SetValueNotify(float value) override {
    CPianoRollViewFrame* frame = m_pGrid->GetFrame();
    if (frame == nullptr) return;
    if (m_nWhich == 1) {
      frame->OnVerticalFader(value);
    } else if (frame->GetRuler() != nullptr) {
      frame->GetRuler()->SetZoom(std::clamp(static_cast<int>(value), 1, 400));
    }
  }

 private:
  CPianoRollView* m_pGrid;
  int m_nWhich;
};

}  // namespace

kv::docauto::IZoomControl* CPianoRollView::GetZoomControl(int which) {
  if (which != 0 && which != 1) return nullptr;
  if (m_zooms[which] == nullptr) m_zooms[which] = std::make_unique<GridZoom>(this, which);
  return m_zooms[which].get();
}

// ---- note lengths -----------------------------------------------------------------------------

int CPianoRollView::NoteValueBase(UINT id) {
  return id >= kFirstNoteValue && id < kDotted ? kNoteValueBases[id - kFirstNoteValue] : 0;
}

bool CPianoRollView::IsNoteValueChecked(UINT id) const {
  const int base = NoteValueBase(id);
  return base != 0 && (m_nDefaultLength == base || m_nDefaultLength == base * 3 / 2 || m_nDefaultLength == base * 2 / 3);
}

int CPianoRollView::CheckedBase() const {
  for (UINT id = kFirstNoteValue; id < kDotted; ++id) {
    if (IsNoteValueChecked(id)) return NoteValueBase(id);
  }
  return 0;
}

bool CPianoRollView::IsDottedChecked() const {
  const int base = CheckedBase();
  return base != 0 && m_nDefaultLength == base * 3 / 2;
}

bool CPianoRollView::IsTripletChecked() const {
  const int base = CheckedBase();
  return base != 0 && m_nDefaultLength == base * 2 / 3;
}

void CPianoRollView::OnNoteValue(UINT id) {
  const int checked = CheckedBase();
  if (id == kDotted || id == kTriplet) {
    if (checked == 0) return;
    const int changed = id == kDotted ? checked * 3 / 2 : checked * 2 / 3;
    m_nDefaultLength = m_nDefaultLength == changed ? checked : changed;
    return;
  }
  const int base = NoteValueBase(id);
  if (base == 0) return;
  const bool dotted = IsDottedChecked();
  const bool triplet = !dotted && IsTripletChecked();
  int length = dotted ? base * 3 / 2 : triplet ? base * 2 / 3 : base;
  m_nDefaultLength = static_cast<WORD>(length);
}

void CPianoRollView::OnCurrentTrackChanged() {
  CSeq* seq = GetSeq();
  CTrack* track = seq != nullptr && m_pFrame != nullptr ? seq->GetTrack(m_pFrame->GetCurrentTrack()) : nullptr;
  UpdateNoteNames(m_nNowTime, true);
  m_nDefaultLength = track != nullptr && IsDrum(track) ? 120 : 960;
}

// ---- note names -------------------------------------------------------------------------------

std::function<int(CNoteNameListDlg&)> CPianoRollView::s_runNameDialog = [](CNoteNameListDlg& dlg) {
  return static_cast<int>(dlg.DoModal());
};

bool CPianoRollView::HasOwnNoteNames() const { return m_noteNames != nullptr && !m_noteNames->IsDiatonic(); }

bool CPianoRollView::UpdateNoteNames(int time, bool resetChase) {
  CSeq* seq = GetSeq();
  if (m_pFrame == nullptr || seq == nullptr || m_pFrame->GetTrackList().empty()) return false;
  if (resetChase) m_patchChase.SetRestart();
  if (!m_bInstrumentNames) return false;
  const int index = m_pFrame->GetCurrentTrack();
  CTrack* track = seq->GetTrack(index);
  IInstrument* instrument = track != nullptr ? track->GetStrip().GetInstrument() : nullptr;
  if (instrument == nullptr) return false;
  CDict<int, CTrack*> one;
  one.SetAt(index, track);
  CMultiStreamIter iterator(&one);
  iterator.Restart(0);
  m_patchChase.Chase(track->GetStrip().GetBank(), track->GetStrip().GetPatch(), &iterator, std::max(0, time));
  KVComPtr<CNameList> names;
  instrument->GetNoteNames(names, static_cast<WORD>(m_patchChase.GetBank()), static_cast<WORD>(m_patchChase.GetPatch()));
  if (names.Get() == m_noteNames.Get()) return false;
  m_noteNames = names;
  return true;
}

bool CPianoRollView::ChooseNoteNames() {
  CSeq* seq = GetSeq();
  CTrack* track = seq != nullptr && m_pFrame != nullptr ? seq->GetTrack(m_pFrame->GetCurrentTrack()) : nullptr;
  CNoteNameListDlg dialog(0, 0, this);
  if (track != nullptr) {
    dialog.m_nPort = track->GetStrip().GetPort();
    dialog.m_nChannel = std::max(0, track->GetStrip().GetChannel());
  }
  dialog.m_mode.m_value = m_bInstrumentNames ? CNoteNameListDlg::kInstrument : CNoteNameListDlg::kList;
  if (!m_bInstrumentNames) dialog.m_list = m_noteNames;
  if (!s_runNameDialog || s_runNameDialog(dialog) != IDOK) return false;
  const bool instrument = dialog.m_mode.m_value == CNoteNameListDlg::kInstrument;
  if (!instrument && dialog.m_list == nullptr) return false;
  const bool changed = instrument != m_bInstrumentNames || (!instrument && dialog.m_list.Get() != m_noteNames.Get());
  m_bInstrumentNames = instrument;
  if (!instrument) {
    m_noteNames = dialog.m_list;
  } else if (seq != nullptr) {
    return UpdateNoteNames(static_cast<int>(seq->GetNow()), true) || changed;
  }
  return changed;
}

// ---- tools ------------------------------------------------------------------------------------

void CPianoRollView::SetTool(int kind) {
  // The old tool ends its gesture first, so no drag survives a tool change.
  if (m_pTool != nullptr && m_hWnd != nullptr && ::GetCapture() == m_hWnd) m_pTool->OnCancelMode(this);
  m_pTool.reset();
  m_pTool = CNoteTool::Create(kind);
}

// ---- what the tools use -----------------------------------------------------------------------

int CPianoRollView::SnapTime(int ticks) const {
  ticks = std::max(0, ticks);
  return m_pRuler != nullptr ? std::max(0, m_pRuler->m_grid.Snap(ticks)) : ticks;
}

bool CPianoRollView::IsSnapping() const {
  return m_pRuler != nullptr && m_pRuler->m_grid.m_bOn && m_pRuler->m_grid.m_nResolution >= 2;
}

bool CPianoRollView::IsMoveToMode() const { return m_pRuler == nullptr || m_pRuler->m_nSnapDialogValue != 0; }

CKorvantaDoc* CPianoRollView::GetKorvantaDoc() const {
  return PaneDocument(const_cast<CPianoRollView*>(this), m_pFrame, GetSeq());
}

CDocSelection* CPianoRollView::GetDocSelection() const {
  return PaneDocSelection(const_cast<CPianoRollView*>(this), m_pFrame, GetSeq());
}

CTrkEvtSelection* CPianoRollView::GetSelection() const {
  return PaneSelection(const_cast<CPianoRollView*>(this), m_pFrame, GetSeq());
}

void CPianoRollView::InvalidateNote(CStream* stream, int index) {
  if (m_hWnd == nullptr) return;
  CRect r = GetNoteRect(stream, index);
  if (r.IsRectEmpty()) return;
  r.InflateRect(0, 0, 1, 1);
  InvalidateRect(&r, TRUE);
}

void CPianoRollView::InvalidateSelectedNotes() {
  CTrkEvtSelection* selection = GetSelection();
  if (selection == nullptr || m_hWnd == nullptr) return;
  ForEachNote(false, [&](int, CTrack*, CStream* stream, int index, TIME, int, int, bool) {
    if (selection->IsEventSelected(stream, index)) InvalidateNote(stream, index);
  });
}

bool CPianoRollView::DeleteSelection() {
  CTrkEvtSelection* selection = GetSelection();
  if (selection == nullptr || !selection->HasSelectedEvents()) return false;
  return CCmdDelete::RunWithoutDialog(selection, TRUE) != FALSE;
}

bool CPianoRollView::EraseAt(CPoint point) {
  const Hit hit = HitTest(point.x, point.y);
  if (hit.stream == nullptr) return false;
  if (!CRemoveEvent::RemoveUndoable(hit.stream, hit.index, GetSelection())) {
    if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(17146, 0);
  }
  return true;
}

namespace {
// The last position shown, program-wide.
int g_shownTime = 0x7FFFFFFF;
int g_shownKey = -1;
}  // namespace

void CPianoRollView::ShowPositionInfo(int time, int key, bool force) {
  time = std::max(0, time);
  if (!force && time == g_shownTime && key == g_shownKey) return;
  g_shownTime = time;
  g_shownKey = key;
  SetCornerText(PositionText(time, key));
}

void CPianoRollView::ShowDurationInfo(bool show, int length) {
  if (!show) return SetCornerText("");
  CPropDur property(length);
  CString text;
  property.Format(text, GetSeq());
  SetCornerText(text.GetString());
}

void CPianoRollView::SetCornerText(const std::string& text) {
  m_cornerText = text;
  auto* splitter = m_hWnd != nullptr ? dynamic_cast<CSplitterWnd*>(GetParent()) : nullptr;
  CWnd* corner = splitter != nullptr ? splitter->GetPane(0, 0) : nullptr;
  if (corner == nullptr || corner == this) return;
  corner->SetWindowText(text.c_str());
  corner->Invalidate();
}

bool CPianoRollView::ScrollLine(int horizontal, int vertical) {
  auto* splitter = m_hWnd != nullptr ? dynamic_cast<CSplitterWndEx*>(GetParent()) : nullptr;
  if (splitter != nullptr) return splitter->ScrollViewTo(this, horizontal, vertical, 0, TRUE) != FALSE;
  // Alone (no splitter) the grid scrolls its own time and rows, a quarter note a line.
  bool moved = false;
  if (horizontal >= 0) {
    const int old = LeftTime();
    const int next = std::max(0, old + (horizontal == SB_LINELEFT ? -960 : 960));
    if (m_pRuler != nullptr && m_pRuler->GetSafeHwnd() != nullptr) {
      m_pRuler->ScrollTo(next);
    } else {
      m_nLeftTime = next;
    }
    moved = LeftTime() != old;
  }
  if (vertical >= 0) {
    const int old = m_nTopPitch;
    OnScroll(0xFF | (static_cast<UINT>(vertical) << 8), 0, TRUE);
    moved = moved || m_nTopPitch != old;
  }
  if (moved && m_hWnd != nullptr) Invalidate();
  return moved;
}

// ---- stored layout ----------------------------------------------------------------------------

void CPianoRollView::SaveViewData(BYTE* record) const {
  SetField(record, PianoRollViewData::kTopPitch, m_nTopPitch);
  if (m_pRuler != nullptr) {
    SetField(record, PianoRollViewData::kSnapOn, m_pRuler->m_grid.m_bOn ? 1 : 0);
    SetField(record, PianoRollViewData::kSnapResolution, m_pRuler->m_grid.m_bOn ? m_pRuler->m_grid.m_nResolution : 1);
  }
}

void CPianoRollView::RestoreViewData(const BYTE* record, int mode) {
  SetTopPitch(mode == 1 ? FitTopPitch() : Field(record, PianoRollViewData::kTopPitch));
  UpdateVScrollBar();
  if (m_pRuler == nullptr) return;
  const int stored = Field(record, PianoRollViewData::kSnapResolution);
  const int timebase = Field(record, PianoRollViewData::kSnapTimebase);
  int resolution = stored;
  if (stored < 2 || timebase <= 0) {
    resolution = 1;
  } else if (timebase != 960) {
    resolution = ::MulDiv(stored, 960, timebase);
  }
  m_pRuler->m_grid.m_nResolution = resolution;
  m_pRuler->m_grid.m_bOn = Field(record, PianoRollViewData::kSnapOn) != 0 ? TRUE : FALSE;
}

// ---- hints and input --------------------------------------------------------------------------

void CPianoRollView::OnInitialUpdate() {
  if (m_pFrame == nullptr) m_pFrame = dynamic_cast<CPianoRollViewFrame*>(GetParentFrame());
  CSeq* seq = GetSeq();
  m_nNowTime = seq != nullptr ? seq->GetNow() : 0;
  m_nDefaultChannel = 0;
  CBaseApp* app = GetBaseApp();
  m_nScanBack = app != nullptr ? app->GetIniInt("ScanBack", 256, "Piano-roll view") : 256;
  OnCurrentTrackChanged();
  m_nDefaultVelocity = 100;
  SetTool(CNoteTool::kDraw);
  SetTopPitch(FitTopPitch());
  if (m_pRuler != nullptr) {
    m_pRuler->m_grid.m_nResolution = 240;
    m_pRuler->m_grid.m_bOn = TRUE;
  }
  CView::OnInitialUpdate();
}

void CPianoRollView::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  const int param = HintLong(hintObject);
  switch (hint) {
    case 2: case 6: case 7: case 10: case 11: case 17: case 18: case 19: case 20: case 21: case 22: case 27:
    case 28: case 29:
      return;
    case 5:
      if (m_pFrame != nullptr && (param == -1 || m_pFrame->IsTrackShown(param)) && m_pFrame->GetHost() != nullptr) {
        CString title;
        m_pFrame->GetTitle(title);
        m_pFrame->GetHost()->SetWindowText(title);
      }
      return;
    case 13:
      OnNowChanged(param);
      return;
    case 14:
      if (m_pFrame != nullptr && param != -1 && !m_pFrame->IsTrackShown(param)) return;
      break;
    default:
      break;
  }
  if (m_hWnd != nullptr) Invalidate();
}

void CPianoRollView::OnLButtonDown(UINT flags, CPoint point) {
  if (m_pTool == nullptr) return;
  if (m_pFrame != nullptr && !m_pFrame->IsCurrentTrackEditable()) {
    ::MessageBeep(static_cast<UINT>(-1));
    if (CBaseApp* app = GetBaseApp()) app->ShowWarningId(17065, 0);
    return;
  }
  m_bButtonDown = true;
  m_pTool->OnLButtonDown(this, flags, point);
}

void CPianoRollView::OnLButtonUp(UINT flags, CPoint point) {
  m_bButtonDown = false;
  if (m_pTool != nullptr) m_pTool->OnLButtonUp(this, flags, point);
}

void CPianoRollView::OnMouseMove(UINT flags, CPoint point) {
  if (m_pTool != nullptr) m_pTool->OnMouseMove(this, flags, point);
}

void CPianoRollView::OnLButtonDblClk(UINT flags, CPoint point) {
  if (m_pTool != nullptr) m_pTool->OnLButtonDblClk(this, flags, point);
}

void CPianoRollView::OnRButtonDown(UINT flags, CPoint point) {
  if (m_pTool == nullptr || m_pFrame == nullptr || !m_pFrame->IsCurrentTrackEditable()) return;
  if (m_bZoomMode && (flags & MK_LBUTTON) != 0) m_pTool->OnRButtonDown(this, flags, point);
}

void CPianoRollView::OnCancelMode() {
  if (m_pTool != nullptr) m_pTool->OnCancelMode(this);
}

void CPianoRollView::OnTimer(UINT_PTR id) {
  if (m_pTool != nullptr) m_pTool->OnTimer(this, id);
}

namespace {
// The scroll code of a key, packed as OnScroll takes it; 0 for other keys.
UINT ScrollCodeOfKey(UINT key) {
  switch (key) {
    case VK_LEFT: return SB_LINELEFT | 0xFF00;
    case VK_RIGHT: return SB_LINERIGHT | 0xFF00;
    case VK_UP: return 0xFF | (SB_LINEUP << 8);
    case VK_DOWN: return 0xFF | (SB_LINEDOWN << 8);
    case VK_PRIOR: return 0xFF | (SB_PAGEUP << 8);
    case VK_NEXT: return 0xFF | (SB_PAGEDOWN << 8);
    case VK_HOME: return 0xFF | (SB_TOP << 8);
    case VK_END: return 0xFF | (SB_BOTTOM << 8);
    default: return 0;
  }
}
}  // namespace

bool CPianoRollView::HandleKeyDown(UINT key) {
  if (key == VK_SHIFT || key == VK_CONTROL) {
    if (m_pTool != nullptr) key == VK_SHIFT ? m_pTool->OnShiftKey(this, TRUE) : m_pTool->OnControlKey(this, TRUE);
    return true;
  }
  if (const UINT code = ScrollCodeOfKey(key)) {
    // Through the splitter, so that the ruler and the keyboard column follow.
    auto* splitter = m_hWnd != nullptr ? dynamic_cast<CSplitterWndEx*>(GetParent()) : nullptr;
    const int horizontal = static_cast<int>(code & 0xFF) == 0xFF ? -1 : static_cast<int>(code & 0xFF);
    const int vertical = static_cast<int>((code >> 8) & 0xFF) == 0xFF ? -1 : static_cast<int>((code >> 8) & 0xFF);
    if (splitter == nullptr || !splitter->ScrollViewTo(this, horizontal, vertical, 0, TRUE)) OnScroll(code, 0, TRUE);
    return true;
  }
  switch (key) {
    case VK_ESCAPE:
      if (m_hWnd != nullptr && ::GetCapture() == m_hWnd && m_pTool != nullptr) m_pTool->OnCancelMode(this);
      return true;
    case VK_DELETE:
      if (m_hWnd != nullptr && ::GetCapture() == m_hWnd) {
        m_bButtonDown = false;
        if (m_pTool != nullptr) m_pTool->OnLButtonUp(this, 0xFFFF, CPoint(0, 0));
      } else {
        DeleteSelection();
      }
      return true;
    case 'G':
      if (m_pRuler != nullptr && GetSeq() != nullptr) m_pRuler->CenterTime(GetSeq()->GetNow());
      return true;
    case 'U':
      if (m_pRuler != nullptr) m_pRuler->ZoomBack();
      if (m_pFrame != nullptr) m_pFrame->ZoomBack();
      return true;
    case 'Z':
      if (!m_bZoomKeyHeld) {
        m_bZoomKeyHeld = true;
        if (m_pFrame != nullptr && m_pFrame->GetHost() != nullptr && m_pFrame->GetHost()->GetSafeHwnd() != nullptr) {
          m_pFrame->GetHost()->PostMessage(WM_COMMAND, 33119, reinterpret_cast<LPARAM>(m_hWnd));
        }
      }
      return true;
    default:
      return false;
  }
}

bool CPianoRollView::HandleKeyUp(UINT key) {
  if (key == VK_SHIFT || key == VK_CONTROL) {
    if (m_pTool != nullptr) key == VK_SHIFT ? m_pTool->OnShiftKey(this, FALSE) : m_pTool->OnControlKey(this, FALSE);
    return true;
  }
  if (key == 'Z' && m_bZoomKeyHeld) {
    m_bZoomKeyHeld = false;
    if (!m_bButtonDown && m_pFrame != nullptr && m_pFrame->GetHost() != nullptr &&
        m_pFrame->GetHost()->GetSafeHwnd() != nullptr) {
      m_pFrame->GetHost()->PostMessage(WM_COMMAND, 33119, reinterpret_cast<LPARAM>(m_hWnd));
    }
    return true;
  }
  return false;
}

void CPianoRollView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (!HandleKeyDown(key)) CView::OnKeyDown(key, repeat, flags);
}

void CPianoRollView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (!HandleKeyUp(key)) CView::OnKeyUp(key, repeat, flags);
}
