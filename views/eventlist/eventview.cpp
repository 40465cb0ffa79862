#include "views/eventlist/eventview.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <variant>
#include <vector>

#include "app/document/hints.h"
#include "app/document/korvantadoc.h"
#include "app/framework/appview.h"
#include "app/framework/appsettings.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/selection/trkevtsel.h"
#include "app/properties/pitchstr.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "app/properties/timeprops.h"
#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "app/views/appviews.h"
#include "audio/base/audevent.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "base/kvcomptr.h"
#include "base/ui/drawhelpers.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "midi/midiports.h"
#include "platform/com/variant.h"
#include "platform/mfc/file.h"
#include "platform/ui/menu.h"
#include "views/eventlist/eventdialogs.h"
#include "views/eventlist/eventframe.h"
#include "views/eventlist/eventstandins.h"
#include "edit/dialogs/trackdlgs.h"
#include "platform/ui/wnd.h"

namespace {

struct KindInfo {
  int code;
  const char* name;
  int colour;
};

constexpr KindInfo kKindTable[CEventView::kKinds] = {
    {0x90, "Note", 7},       {0xA0, "KeyAft", 8},  {0xB0, "Control", 9},  {0xC0, "Patch", 10},
    {0xD0, "ChanAft", 11},   {0xE0, "Wheel", 12},  {0xF0, "SysxBank", 13}, {1, "Text", 14},
    {2, "Lyric", 14},        {3, "MCIcmd", 14},    {4, "Audio", 14},      {5, "Exprsn", 14},
    {6, "Hairpin", 14},      {7, "Chord", 14},     {8, "SysxData", 13},   {0x60, "RPN", 9},
    {0x70, "NRPN", 9},       {10, "Verlauf", 9},
};

constexpr int kDefaultWidths[CEventView::kColumns] = {2, 5, 12, 13, 4, 8, 10, 5, 10};
constexpr int kMaxTrackIndex = 2047;

COLORREF Scaled80(COLORREF c) {
  return RGB(GetRValue(c) * 80 / 100, GetGValue(c) * 80 / 100, GetBValue(c) * 80 / 100);
}

}  // namespace

CEventView::Column CEventView::s_columns[kColumns] = {
    {2, " ", 0},     {5, "Spur", 3}, {12, "SMSF", 9}, {13, "TST", 22}, {4, "Kan", 36},
    {8, "Art", 41},  {10, "Daten", 50}, {5, " ", 61}, {10, " ", 67},
};
bool CEventView::s_screenReader = false;
bool (*CEventView::s_isPlaying)() = nullptr;

const int kEventKindCommandCodes[17] = {0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0x60, 0x70, 0xF0,
                                        8,    1,    2,    3,    4,    5,    6,    7};

IMPLEMENT_DYNCREATE(CEventView, CView)
BEGIN_MESSAGE_MAP(CEventView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_CHAR()
ON_WM_LBUTTONDOWN()
ON_WM_GETDLGCODE()
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_COMMAND_RANGE(33183, 33199, OnKindCommand)
ON_UPDATE_COMMAND_UI_RANGE(33183, 33199, OnUpdateKindCommand)
ON_COMMAND_RANGE(33427, 33427, OnKindCommand)
ON_UPDATE_COMMAND_UI_RANGE(33427, 33427, OnUpdateKindCommand)
ON_WM_RBUTTONDOWN()
ON_COMMAND(33545, OnShowOutside)
ON_COMMAND(33200, OnEventManager)
ON_COMMAND(ID_FILE_PRINT, OnFilePrint)
ON_COMMAND(ID_FILE_PRINT_DIRECT, OnFilePrint)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT, OnUpdateFilePrint)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_DIRECT, OnUpdateFilePrint)
ON_COMMAND(ID_FILE_PRINT_PREVIEW, OnFilePrintPreview)
ON_UPDATE_COMMAND_UI(ID_FILE_PRINT_PREVIEW, OnUpdateFilePrint)
ON_COMMAND(33117, OnChoosePrintFont)
ON_COMMAND(33201, OnInsertEvent)
ON_COMMAND(33202, OnDeleteEvent)
ON_WM_LBUTTONDBLCLK()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_CANCELMODE()
ON_COMMAND(33217, OnSelectTracks)
ON_UPDATE_COMMAND_UI(33545, OnUpdateShowOutside)
END_MESSAGE_MAP()

CEventView::CEventView() {
  // "WindowEyes" gives the default of "ScreenReader".
  CBaseApp* app = GetBaseApp();
  const int windowEyes = app != nullptr ? app->GetIniInt("WindowEyes", 0) : 0;
  s_screenReader = app != nullptr && app->GetIniInt("ScreenReader", windowEyes != 0 ? 1 : 0) != 0;
}

CEventView::~CEventView() = default;

// ---- tables ----------------------------------------------------------------------------------

void CEventView::ComputeColumns(bool japanese) {
  for (int c = 0; c < kColumns; ++c) s_columns[c].width = kDefaultWidths[c];
  if (japanese) {
    s_columns[2].width = 14;
    s_columns[3].width = 14;
    s_columns[5].width = 14;
    s_columns[6].width = 20;
  }
  s_columns[0].start = 0;
  for (int c = 1; c < kColumns; ++c) s_columns[c].start = s_columns[c - 1].start + s_columns[c - 1].width + 1;
}

int CEventView::KindIndex(int code) {
  for (int i = 0; i < kKinds; ++i) {
    if (kKindTable[i].code == code) return i;
  }
  return 1;
}

const char* CEventView::KindName(int index) { return index >= 0 && index < kKinds ? kKindTable[index].name : ""; }
int CEventView::KindColor(int index) { return index >= 0 && index < kKinds ? kKindTable[index].colour : 1; }

int CEventView::SpellingKey(int keySig, int keyOffset) {
  if (keyOffset % 12 == 0) return keySig;
  return ((keySig + 5 * keyOffset + 1206) % 12) - 6;
}

int CEventView::SpellingKeyAt(CSeq* seq, CTrack* track, TIME tick) {
  int keySig = 0;
  if (CMeterMap* map = seq != nullptr ? seq->GetMeterMap() : nullptr) {
    const int at = map->FindIndexAtTick(tick);
    if (at >= 0 && at < map->GetCount()) keySig = map->GetEntry(at).keySignature;
  }
  return SpellingKey(keySig, track != nullptr ? track->GetStrip().GetKeyOffset() : 0);
}

IInstrument* CEventView::InstrumentOf(CSeq* seq, CTrack* track, int eventChannel) {
  if (seq == nullptr || track == nullptr) return nullptr;
  const int channel = track->GetStrip().GetChannel();
  return seq->GetInstrument(track->GetPort(), channel >= 0 ? channel : eventChannel);
}

// ---- cell texts ------------------------------------------------------------------------------

int CEventView::GetCellText(CStream* stream, int index, int column, CString& text, bool* rightAligned, bool* clipped) {
  text.Empty();
  bool right = true;
  bool clip = false;
  CSeq* seq = stream->GetSeq();
  CTrack* track = stream->GetTrack();
  const CEvent event = stream->GetEventCopy(index);
  LONGLONG uticks = 0;
  stream->GetEventAtUTicks(index, &uticks);
  const TIME tick = UTicksToTicks(uticks);
  const int kindByte = event.GetKindByte();
  const int kind = event.GetKind();
  // Only the name columns ask the instrument.
  IInstrument* instrument = column >= 6 ? InstrumentOf(seq, track, event.GetChannel()) : nullptr;
  switch (column) {
    case 1:
      if (track != nullptr) text.Format("%d", track->GetId() + 1);
      break;
    case 2:
      if (tick < 0) {
        text = "---";
      } else {
        CPropHMSF(tick, 0, 0x7FFFFFFF).Format(text, seq);
      }
      break;
    case 3:
      if (tick < 0) {
        text = "---";
      } else {
        const TIME lo = 0;
        const TIME hi = 0x7FFFFFFF;
        CPropMBT(&tick, &lo, &hi).Format(text, seq);
      }
      break;
    case 4:
      if (CEvent::IsChannelKind(kindByte)) {
        text.Format("%d", (kindByte & 0x0F) + 1);
      } else {
        text = "n/a";
      }
      break;
    case 5:
      text = KindName(KindIndex(kind));
      right = false;
      break;
    case 6:
      right = false;
      switch (kind) {
        case CEvent::kNote:
        case CEvent::kKeyAftertouch: {
          // A drum map or other own names name the key; the plain pitch list spells it.
          KVComPtr<CNameList> names;
          if (instrument != nullptr && track != nullptr) {
            instrument->GetNoteNames(names, static_cast<WORD>(track->GetStrip().GetBank()),
                                     static_cast<WORD>(track->GetStrip().GetPatch()));
          }
          if (names != nullptr && !names->IsDiatonic()) {
            names->GetName(text, event.GetDataByte(0) & 127);
          } else {
            GetPitchStr().PitchToString(event.GetDataByte(0) & 127, SpellingKeyAt(seq, track, tick), text,
                                        event.GetEnharmonicSpelling());
          }
          clip = true;
          break;
        }
        case CEvent::kController: {
          KVComPtr<CNameList> names;
          if (instrument != nullptr) instrument->GetControllerNames(names);
          if (names != nullptr) {
            names->GetName(text, event.GetCtrlNum());
          } else {
            text.Format("%d", event.GetCtrlNum());
          }
          clip = true;
          break;
        }
        case CEvent::kPatch: {
          static const char* const kMethods[] = {"Normal", "Controller 0", "Controller 32", "Patch 100.."};
          const int method = event.GetDataByte(1);
          if (method >= 0 && method < 4) text = kMethods[method];
          break;
        }
        case CEvent::kChannelAftertouch:
          text.Format("%d", event.GetVelocity());
          right = true;
          break;
        case CEvent::kWheel:
          text.Format("%d", event.GetWheel() - 8192);
          right = true;
          break;
        case CEvent::kSysxBank:
          text.Format("%d", event.GetValue16());
          right = true;
          break;
        case CEvent::kText:
        case CEvent::kMci:
        case CEvent::kExpression:
        case CEvent::kChord:
          text = event.GetText();
          break;
        case CEvent::kLyric:
          CPropLyric(event.GetText(), 0x7FFFFFFF).Format(text, seq);
          break;
        case CEvent::kAudio:
          if (CAudEvent* clipEvent = event.GetAudEvent()) text = clipEvent->GetName();
          break;
        case CEvent::kHairpin:
          text = event.GetHairpinDirection() == 1 ? "Crescendo" : "Decrescendo";
          break;
        case CEvent::kSysxData:
          CPropHexText(event.GetSysxLength(), event.GetSysxBytes()).Format(text, seq);
          break;
        case CEvent::kRpn:
        case CEvent::kNrpn: {
          KVComPtr<CNameList> names;
          if (instrument != nullptr) {
            if (kind == CEvent::kRpn) {
              instrument->GetRpnNames(names);
            } else {
              instrument->GetNrpnNames(names);
            }
          }
          if (names != nullptr && names->HasName(event.GetCtrlNum(), true)) {
            names->GetName(text, event.GetCtrlNum());
          } else {
            CPropRPN(event.GetCtrlNum()).Format(text, seq);
          }
          clip = true;
          break;
        }
        case CEvent::kShape:
          if (CShapeEvent* shape = event.GetShape()) {
            text.Format("%.2f-%.2f", shape->GetStartValue(), shape->GetEndValue());
            right = true;
          }
          break;
        default:
          break;
      }
      break;
    case 7:
      switch (kind) {
        case CEvent::kNote: text.Format("%d", event.GetNoteVel()); break;
        case CEvent::kKeyAftertouch: text.Format("%d", event.GetVelocity()); break;
        case CEvent::kController: text.Format("%d", event.GetCtrlVal()); break;
        case CEvent::kPatch: {
          const int bank = static_cast<std::int16_t>(event.GetDataWord2());
          if (bank == -1) {
            text = "---";
          } else {
            text.Format("%d", bank);
          }
          break;
        }
        case CEvent::kRpn:
        case CEvent::kNrpn: CPropRPN(event.GetCtrlVal()).Format(text, seq); break;
        case CEvent::kShape:
          if (CShapeEvent* shape = event.GetShape()) {
            switch (shape->GetCurve()) {
              case 1: text = "Sprung"; break;
              case 2: text = "Linear"; break;
              case 4: text = "Langsam"; break;
              case 8: text = "Schnell"; break;
              case 16: text = "Sinus"; break;
              default: break;
            }
          }
          break;
        default: break;
      }
      break;
    case 8:
      switch (kind) {
        case CEvent::kNote:
        case CEvent::kHairpin: {
          int duration = event.GetDuration();
          if (!m_cursor.GetShowOutside()) {
            // While outside events are hidden a note is shown cut at its clip's end.
            const TIME end = UTicksToTicks(CXTime(stream->GetEnd()).GetUTicks());
            if (static_cast<LONGLONG>(tick) + duration > end) duration = end - tick;
          }
          CPropDur(duration).Format(text, seq);
          break;
        }
        case CEvent::kShape:
          if (CShapeEvent* shape = event.GetShape()) {
            CXTime length(shape->GetDuration());
            CPropDur(UTicksToTicks(length.GetUTicks())).Format(text, seq);
          }
          break;
        case CEvent::kPatch:
          // The patch's name in the bank of the event; nothing without an instrument.
          if (instrument != nullptr) {
            KVComPtr<CNameList> names;
            instrument->GetPatchNames(names, event.GetDataWord2());
            if (names != nullptr) names->GetName(text, event.GetDataByte(0) & 127);
          }
          right = false;
          break;
        case CEvent::kAudio:
          if (CAudEvent* clipEvent = event.GetAudEvent()) text.Format("%ld Samples", static_cast<long>(clipEvent->GetDuration()));
          right = false;
          break;
        default: break;
      }
      break;
    default:
      break;
  }
  if (rightAligned != nullptr) *rightAligned = right;
  if (clipped != nullptr) *clipped = clip;
  return text.GetLength();
}

bool CEventView::Playing() {
  if (s_isPlaying != nullptr) return s_isPlaying();
  return g_bPlaying != FALSE;
}

// ---- document and tracks ---------------------------------------------------------------------

CSeq* CEventView::GetSeq() {
  if (m_pSeq != nullptr) return m_pSeq;
  if (auto* doc = dynamic_cast<CBaseDocument*>(GetDocument())) return doc->GetSeq();
  return nullptr;
}

TIME CEventView::RowTick(int row) {
  CStream* stream = nullptr;
  int index = 0;
  if (!m_cursor.GetAtRow(row, &stream, &index)) return 0;
  LONGLONG uticks = 0;
  stream->GetEventAtUTicks(index, &uticks);
  return UTicksToTicks(uticks);
}

bool CEventView::IsShownTrack(LONG index) const { return index == -1 || m_tracks.Lookup(static_cast<int>(index), nullptr) != 0; }

void CEventView::RefreshAtNow(bool resetTop) {
  CSeq* seq = GetSeq();
  m_nCurRow = m_cursor.RebuildAndSeek(seq != nullptr ? seq->GetNow() : 0);
  if (resetTop) m_nTopRow = 0;
  AdjustTopRow(false);
  if (m_hWnd != nullptr) {
    UpdateVScroll();
    Invalidate();
  }
}

void CEventView::SetTracks(const int* indexes, int count) {
  m_tracks.RemoveAll();
  CSeq* seq = GetSeq();
  for (int i = 0; i < count && seq != nullptr; ++i) {
    if (CTrack* track = seq->GetTrack(indexes[i])) m_tracks.SetAt(indexes[i], track);
  }
  RefreshAtNow(true);
}

void CEventView::ShiftTracks(int direction) {
  CSeq* seq = GetSeq();
  if (seq == nullptr) return;
  std::vector<int> next;
  for (int i = 0; i < m_tracks.GetCount(); ++i) {
    const int index = m_tracks.GetKeyAt(i) + direction;
    if (index >= 0 && seq->GetTrack(index) != nullptr) next.push_back(index);
  }
  if (next.empty()) {
    const int fallback = direction > 0 ? 0 : seq->GetChildCount() - 2;
    if (seq->GetTrack(fallback) != nullptr) next.push_back(fallback);
  }
  m_tracks.RemoveAll();
  for (int index : next) m_tracks.SetAt(index, seq->GetTrack(index));
  RefreshAtNow(false);
  if (m_hWnd != nullptr) {
    if (CFrameWnd* frame = CView::GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
  }
}

void CEventView::SelectTracks() {
  std::vector<int> shown;
  for (int i = 0; i < m_tracks.GetCount(); ++i) shown.push_back(m_tracks.GetKeyAt(i));
  std::vector<int> chosen;
  if (!PickShownTracks(GetSeq(), shown, this, &chosen)) return;
  SetTracks(chosen.data(), static_cast<int>(chosen.size()));
  if (m_hWnd != nullptr) {
    if (CFrameWnd* frame = CView::GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
  }
}

void CEventView::OnSelectTracks() { SelectTracks(); }

void CEventView::OnEventManager() {
  CEventListManagerDlg dlg(this, this);
  dlg.DoModal();
  if (m_hWnd != nullptr) {
    Invalidate();
    SetFocus();
  }
}

void CEventView::InitTracks() {
  m_nCurRow = 0;
  m_nTopRow = 0;
  m_tracks.RemoveAll();
  if (auto* doc = dynamic_cast<CBaseDocument*>(GetDocument())) {
    CSet<CTrack*> tracks(16, 0, FALSE);
    if (CAppView::GetTrackViewTracks(doc, 1, tracks)) {
      for (int i = 0; i < tracks.GetCount(); ++i) {
        CTrack* track = tracks.GetAt(i);
        if (track != nullptr) m_tracks.SetAt(track->GetId(), track);
      }
    }
  }
  RefreshAtNow(true);
  if (m_hWnd != nullptr) UpdateHScroll();
}

void CEventView::GetTitle(CString& title) {
  title.Empty();
  if (CDocument* doc = GetDocument()) title = doc->GetTitle();
  title += " - Event-Liste - ";
  if (m_tracks.GetCount() == 1) {
    CString one;
    one.Format("Spur %d", m_tracks.GetKeyAt(0) + 1);
    title += one;
  } else {
    title += "Mehrere Spuren";
  }
}

BOOL CEventView::GetTracks(int mode, CSet<CTrack*>& tracks) {
  if (m_tracks.GetCount() == 0) return FALSE;
  if (mode == 0) {
    CStream* stream = nullptr;
    int index = 0;
    if (m_nCurRow < GetRowCount() && m_cursor.GetAtRow(m_nCurRow, &stream, &index) && stream->GetTrack() != nullptr) {
      tracks.Add(stream->GetTrack());
    } else {
      tracks.Add(m_tracks.GetItem(0));
    }
    return TRUE;
  }
  for (int i = 0; i < m_tracks.GetCount(); ++i) tracks.Add(m_tracks.GetItem(i));
  return TRUE;
}

BOOL CEventView::SaveViewData(CFile* file) {
  BYTE head[kViewDataHead] = {};
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (CWnd* parent = m_hWnd != nullptr ? GetParent() : nullptr) parent->GetWindowPlacement(&placement);
  std::memcpy(head, &placement, sizeof placement);
  const std::int32_t count = m_tracks.GetCount();
  std::memcpy(head + 44, &count, 4);
  try {
    file->Write(head, sizeof head);
    for (int i = 0; i < count; ++i) {
      const std::int32_t index = m_tracks.GetKeyAt(i);
      file->Write(&index, 4);
    }
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

BOOL CEventView::RestoreViewData(CFile* file, DWORD size, BOOL merge) {
  static_assert(sizeof(WINDOWPLACEMENT) == 44, "the stored placement is 44 bytes");
  if (file == nullptr || size < kViewDataHead || (size - kViewDataHead) % 4 != 0) return FALSE;
  const DWORD count = (size - kViewDataHead) / 4;
  if (count > kMaxTrackIndex + 1) return FALSE;
  std::vector<BYTE> record(size);
  try {
    if (file->Read(record.data(), size) != size) return FALSE;
  } catch (...) {
    return FALSE;
  }
  WINDOWPLACEMENT placement{};
  std::memcpy(&placement, record.data(), sizeof placement);
  std::int32_t stored = 0;
  std::memcpy(&stored, record.data() + 44, 4);
  if (placement.length != 44 || stored < 0 || static_cast<DWORD>(stored) != count) return FALSE;
  std::vector<int> indexes(count);
  for (DWORD i = 0; i < count; ++i) {
    std::int32_t index = 0;
    std::memcpy(&index, record.data() + kViewDataHead + 4 * i, 4);
    if (index < 0 || index > kMaxTrackIndex) return FALSE;
    indexes[i] = index;
  }
  // The record is sound: only now does anything change.
  CSeq* seq = GetSeq();
  if (!merge) m_tracks.RemoveAll();
  for (int index : indexes) {
    if (CTrack* track = seq != nullptr ? seq->GetTrack(index) : nullptr) m_tracks.SetAt(index, track);
  }
  if (m_tracks.GetCount() == 0) {
    // Tracks that are gone close the list; a record of an empty list (saved by a list that had
    // none) leaves it open.
    if (!indexes.empty()) CloseFrame();
    return TRUE;
  }
  if (m_hWnd != nullptr) {
    if (CBaseAppView* frame = CBaseAppView::FromWnd(GetParent())) frame->CalcInitialFrameRect(&placement);
  }
  m_nFirstCol = 0;
  m_nCurCol = 1;
  RefreshAtNow(false);
  if (m_hWnd != nullptr) {
    OnUpdate(nullptr, 5, nullptr);
    UpdateHScroll();
  }
  return TRUE;
}

void CEventView::CloseFrame() {
  if (m_hWnd == nullptr) return;
  if (CFrameWnd* frame = CView::GetParentFrame()) frame->PostMessage(WM_CLOSE, 0, 0);
}

// ---- filter ----------------------------------------------------------------------------------

void CEventView::ToggleKind(int code, bool refresh) {
  m_cursor.ToggleKind(code);
  if (!refresh) return;
  RefreshAtNow(true);
  m_nCurRow = std::min(m_nCurRow, GetRowCount());
}

void CEventView::SetKindShown(int code, bool show, bool refresh) {
  m_cursor.SetKindShown(code, show);
  if (!refresh) return;
  RefreshAtNow(false);
  m_nCurRow = std::min(m_nCurRow, GetRowCount());
}

void CEventView::ToggleShowOutside() {
  m_cursor.SetShowOutside(!m_cursor.GetShowOutside());
  RefreshAtNow(true);
}

void CEventView::OnKindCommand(UINT id) {
  const int code = id == 33427 ? CEvent::kShape : kEventKindCommandCodes[id - 33183];
  ToggleKind(code, true);
}

void CEventView::OnUpdateKindCommand(CCmdUI* cmdUI) {
  const UINT id = cmdUI->m_nID;
  const int code = id == 33427 ? CEvent::kShape : kEventKindCommandCodes[id - 33183];
  cmdUI->Enable(TRUE);
  // A menu item is checked while its kind is shown; a tool-bar button is pressed while hidden.
  const bool shown = m_cursor.IsKindShown(code);
  cmdUI->SetCheck(cmdUI->m_pMenu != nullptr ? shown : !shown);
}

void CEventView::OnShowOutside() { ToggleShowOutside(); }
void CEventView::OnUpdateShowOutside(CCmdUI* cmdUI) { cmdUI->SetCheck(m_cursor.GetShowOutside() ? 1 : 0); }

// ---- geometry, scrolling and the current cell -------------------------------------------------

int CEventView::VisibleRows() const {
  if (m_hWnd == nullptr) return 0;
  RECT client{};
  GetClientRect(&client);
  return (client.bottom - client.top) / std::max(1, m_nRowHeight);
}

RECT CEventView::CellRect(int row, int column) const {
  const Column& c = s_columns[column];
  const int left = (c.start - s_columns[m_nFirstCol].start) * m_nCharWidth;
  const int top = (row - m_nTopRow) * m_nRowHeight;
  return RECT{left, top, left + (c.width + 1) * m_nCharWidth, top + m_nRowHeight};
}

void CEventView::AdjustTopRow(bool centre) {
  const int visible = VisibleRows();
  const int limit = centre ? (visible - 1) / 2 : visible - 1;
  if (visible > 0 && m_nCurRow > limit) {
    m_nTopRow = m_nCurRow - limit + 1;
  } else {
    m_nTopRow = 0;
  }
}

void CEventView::UpdateVScroll() {
  if (m_hWnd == nullptr) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  info.nMin = 0;
  info.nMax = GetRowCount() + 1;
  info.nPage = static_cast<UINT>(std::max(0, VisibleRows()));
  info.nPos = std::clamp(m_nTopRow, 0, info.nMax);
  SetScrollInfo(SB_VERT, &info, TRUE);
}

void CEventView::UpdateHScroll() {
  if (m_hWnd == nullptr) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  info.nMin = 0;
  info.nMax = 9;
  info.nPage = 0;
  info.nPos = m_nFirstCol;
  SetScrollInfo(SB_HORZ, &info, TRUE);
}

void CEventView::DrawFocusCell(CDC* dc) {
  if (!m_bFocusShown || m_hWnd == nullptr) return;
  const Column& c = s_columns[m_nCurCol];
  RECT r;
  r.left = (c.start - s_columns[m_nFirstCol].start) * m_nCharWidth - 1;
  r.right = r.left + (c.width + 1) * m_nCharWidth + 2;
  r.top = (m_nCurRow - m_nTopRow) * m_nRowHeight - 1;
  r.bottom = r.top + m_nRowHeight + 2;
  CClientDC own(this);
  CDC* target = dc != nullptr ? dc : &own;
  const COLORREF text = target->SetTextColor(RGB(0, 255, 255));
  const COLORREF back = target->SetBkColor(RGB(255, 255, 255));
  if (s_screenReader) {
    RECT inner{r.left + 1, r.top + 2, r.right - 1, r.bottom - 1};
    target->DrawFocusRect(&inner);
  } else {
    RECT outer{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
    target->DrawFocusRect(&outer);
    target->DrawFocusRect(&r);
  }
  target->SetTextColor(text);
  target->SetBkColor(back);
}

void CEventView::HideFocus() {
  if (!m_bFocusShown) return;
  DrawFocusCell(nullptr);
  m_bFocusShown = 0;
}

void CEventView::ShowFocus() {
  if (m_bFocusShown) return;
  if (m_hWnd != nullptr) UpdateWindow();
  m_bFocusShown = 1;
  DrawFocusCell(nullptr);
}

bool CEventView::SetCurrentCellAt(int x, int y, RECT* cell) {
  const int charColumn = x >= 0 ? x / std::max(1, m_nCharWidth) : -1;
  const int screenRow = y >= 0 ? y / std::max(1, m_nRowHeight) : -1;
  const int firstStart = s_columns[m_nFirstCol].start;
  if (charColumn < 0 || charColumn > s_columns[8].start - firstStart + s_columns[8].width) return false;
  if (screenRow < 0 || m_nTopRow + screenRow > GetRowCount()) return false;
  int column = 8;
  for (int c = m_nFirstCol; c < kColumns; ++c) {
    if (charColumn < s_columns[c].start - firstStart + s_columns[c].width + 1) {
      column = c;
      break;
    }
  }
  const int row = m_nTopRow + screenRow;
  if (row != m_nCurRow || column != m_nCurCol) {
    HideFocus();
    m_nCurRow = row;
    m_nCurCol = column;
    ShowFocus();
    CSeq* seq = GetSeq();
    if (!Playing() && GetRowCount() > 0 && seq != nullptr) {
      seq->SetNow(RowTick(std::min(m_nCurRow, GetRowCount() - 1)));
    }
  }
  if (cell != nullptr) *cell = CellRect(row, column);
  return true;
}

BOOL CEventView::DoScroll(UINT code, UINT pos, BOOL doScroll) {
  const UINT horz = code & 0xFF;
  const UINT vert = (code >> 8) & 0xFF;
  BOOL moved = FALSE;
  if (horz != 0xFF) {
    int column = m_nFirstCol;
    switch (horz) {
      case SB_LINELEFT:
      case SB_PAGELEFT: column = std::max(0, column - 1); break;
      case SB_LINERIGHT:
      case SB_PAGERIGHT: column = std::min(8, column + 1); break;
      case SB_THUMBTRACK:
        if (!(pos == 8 && m_nFirstCol == 8)) column = std::clamp(static_cast<int>(pos), 0, 8);
        break;
      case SB_TOP: column = 0; break;
      case SB_BOTTOM: column = 8; break;
      default: break;
    }
    if (column != m_nFirstCol) {
      moved = TRUE;
      if (doScroll) {
        m_nFirstCol = column;
        if (m_hWnd != nullptr) {
          if (CWnd* header = GetParent() != nullptr ? GetParent()->GetDlgItem(0xE901) : nullptr) header->Invalidate();
          RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
          UpdateHScroll();
        }
      }
    }
  }
  if (vert != 0xFF) {
    const int visible = VisibleRows() - 1;
    const int bottom = GetRowCount() - visible;
    int top = m_nTopRow;
    switch (vert) {
      case SB_LINEUP:
        if (top >= 1) --top;
        break;
      case SB_LINEDOWN:
        if (top <= bottom) ++top;
        break;
      case SB_PAGEUP: top = top >= visible ? top - visible : 0; break;
      case SB_PAGEDOWN: top = top <= bottom ? top + visible : std::max(top, bottom); break;
      case SB_THUMBTRACK: top = static_cast<int>(pos); break;
      case SB_TOP: top = 0; break;
      case SB_BOTTOM:
        if (top < bottom) top = bottom;
        break;
      default: break;
    }
    top = std::max(0, top);
    if (top != m_nTopRow) {
      moved = TRUE;
      if (doScroll) {
        const int delta = top - m_nTopRow;
        const bool line = delta == 1 || delta == -1;
        if (m_hWnd != nullptr && line) HideFocus();
        m_nTopRow = top;
        if (m_hWnd != nullptr) {
          if (line) {
            ScrollWindow(0, -delta * m_nRowHeight);
            ShowFocus();
          } else {
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
          }
          UpdateVScroll();
          UpdateHScroll();
        }
      }
    }
  }
  return moved;
}

void CEventView::MoveByKey(UINT key) {
  const int visible = VisibleRows();
  const int rows = GetRowCount();
  if (m_nCurRow - m_nTopRow < 0 || m_nCurRow - m_nTopRow > visible) {
    AdjustTopRow(false);
    UpdateVScroll();
    if (m_hWnd != nullptr) Invalidate();
    return;
  }
  int column = m_nCurCol;
  int screen = m_nCurRow - m_nTopRow;
  switch (key) {
    case VK_PRIOR:
      if (m_nTopRow < visible) {
        DoScroll(0xFF | (SB_TOP << 8), 0, TRUE);
        screen = 0;
      } else {
        DoScroll(0xFF | (SB_PAGEUP << 8), 0, TRUE);
      }
      break;
    case VK_NEXT:
      if (m_nTopRow < rows - visible) {
        DoScroll(0xFF | (SB_PAGEDOWN << 8), 0, TRUE);
      } else {
        DoScroll(0xFF | (SB_BOTTOM << 8), 0, TRUE);
        screen = rows - m_nTopRow;
      }
      break;
    case VK_END:
      if (m_nCurRow < rows) {
        DoScroll(0xFF | (SB_BOTTOM << 8), 0, TRUE);
        screen = rows - m_nTopRow;
      }
      break;
    case VK_HOME:
      if (m_nCurRow != 0) {
        DoScroll(0xFF | (SB_TOP << 8), 0, TRUE);
        screen = 0;
      }
      break;
    case VK_LEFT:
      if (column > 0) {
        --column;
        if (column < m_nFirstCol) DoScroll(SB_LINELEFT | 0xFF00, 0, TRUE);
      }
      break;
    case VK_RIGHT:
      if (column < 8) {
        ++column;
        RECT client{};
        if (m_hWnd != nullptr) GetClientRect(&client);
        const int end = (s_columns[column].start - s_columns[m_nFirstCol].start + s_columns[column].width) * m_nCharWidth;
        if (m_hWnd != nullptr && end > client.right) DoScroll(SB_LINERIGHT | 0xFF00, 0, TRUE);
      }
      break;
    case VK_UP:
      if (m_nCurRow == 0) return;
      --screen;
      if (screen <= 0 && DoScroll(0xFF | (SB_LINEUP << 8), 0, FALSE)) {
        DoScroll(0xFF | (SB_LINEUP << 8), 0, TRUE);
        ++screen;
      }
      break;
    case VK_DOWN:
      if (m_nCurRow >= rows) return;
      ++screen;
      if (screen > visible - 1 && DoScroll(0xFF | (SB_LINEDOWN << 8), 0, FALSE)) {
        DoScroll(0xFF | (SB_LINEDOWN << 8), 0, TRUE);
        --screen;
      }
      break;
    default: return;
  }
  const int x = (s_columns[column].start - s_columns[m_nFirstCol].start) * m_nCharWidth;
  SetCurrentCellAt(std::max(0, x), std::max(0, screen) * m_nRowHeight, nullptr);
  UpdateVScroll();
  UpdateHScroll();
}

// ---- now time and hints ----------------------------------------------------------------------

void CEventView::FollowNow(TIME now) {
  const int rows = GetRowCount();
  if (rows == 0) return;
  const bool onEmpty = m_nCurRow >= rows;
  const TIME tick = RowTick(std::min(m_nCurRow, rows - 1));
  const int newRow = m_cursor.Seek(now);
  if ((tick == now || newRow == m_nCurRow) && !(onEmpty && tick == 0)) return;
  const int visible = VisibleRows() - 1;
  auto onScreen = [&](int row) { return m_nTopRow <= row && row < m_nTopRow + visible; };
  const bool free = GetCapture() != this && (::GetKeyState(VK_SCROLL) & 1) == 0;
  const bool minimised = m_hWnd != nullptr && IsIconic();
  if (free && !onScreen(newRow)) {
    m_nCurRow = newRow;
    AdjustTopRow(true);
    if (m_hWnd != nullptr && !minimised) Invalidate();
    return;
  }
  if (minimised) {
    m_nCurRow = newRow;
    return;
  }
  const bool wasOn = onScreen(m_nCurRow);
  if (wasOn) HideFocus();
  if (free && wasOn && onScreen(newRow) && newRow > m_nCurRow && newRow - m_nTopRow > visible / 2 &&
      m_nTopRow < rows - visible + 1) {
    const int delta = newRow - m_nCurRow;
    m_nTopRow += delta;
    if (m_hWnd != nullptr) ScrollWindow(0, -delta * m_nRowHeight);
    UpdateVScroll();
  }
  m_nCurRow = newRow;
  if (onScreen(m_nCurRow)) ShowFocus();
}

void CEventView::FullRefresh() {
  m_cursor.RebuildAndSeek(0);
  m_nCurRow = std::min(m_nCurRow, GetRowCount());
  AdjustTopRow(false);
  if (m_hWnd != nullptr) {
    Invalidate();
    UpdateVScroll();
  }
}

void CEventView::OnUpdate(CView*, LPARAM hint, CObject* hintObject) {
  const LONG param = HintLong(hintObject);
  switch (hint) {
    case 2:
    case 3:
    case 4:
    case 12:
    case 25:
      if (m_hWnd != nullptr) Invalidate();
      return;
    case 5:
      if (IsShownTrack(param) && m_hWnd != nullptr) {
        if (CFrameWnd* frame = CView::GetParentFrame()) frame->OnUpdateFrameTitle(TRUE);
      }
      return;
    case 7:
    case 8:
    case 9:
    case 11:
    case 23:
      if (IsShownTrack(param) && m_hWnd != nullptr) Invalidate();
      return;
    case 13: {
      CSeq* seq = GetSeq();
      FollowNow(param != -1 ? static_cast<TIME>(param) : seq != nullptr ? seq->GetNow() : 0);
      return;
    }
    case 14:
      if (IsShownTrack(param)) FullRefresh();
      return;
    case 16: {
      if (auto* object = dynamic_cast<CHintObject*>(hintObject)) {
        if (const auto* ref = std::get_if<kv::hint::StreamRef>(&object->GetPayload())) {
          CTrack* track = ref->stream != nullptr ? ref->stream->GetTrack() : nullptr;
          if (track != nullptr && m_tracks.Lookup(track->GetId(), nullptr) != 0 && track->GetStreams()->GetCount() <= 1) {
            CloseFrame();
            return;
          }
        }
      }
      FullRefresh();
      return;
    }
    case 17:
      if (param != -1 && m_tracks.Lookup(static_cast<int>(param), nullptr) != 0) CloseFrame();
      return;
    case 6:
    case 10:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 27:
    case 28:
    case 29:
      return;
    default:
      FullRefresh();
      return;
  }
}

void CEventView::OnInitialUpdate() { InitTracks(); }

// ---- window ----------------------------------------------------------------------------------

BOOL CEventView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CView::PreCreateWindow(cs)) return FALSE;
  cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW),
                                     reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
  cs.style |= WS_VSCROLL | WS_HSCROLL;
  return TRUE;
}

void CEventView::ComputeFontMetrics() {
  if (m_listFont.GetSafeHandle() == nullptr) m_listFont.CreatePointFont(100, "Courier New");
  CClientDC dc(this);
  CFont* old = dc.SelectObject(&m_listFont);
  TEXTMETRICA metrics{};
  if (dc.GetTextMetrics(&metrics)) {
    m_nRowHeight = std::max<int>(1, metrics.tmHeight + metrics.tmExternalLeading);
    m_nCharWidth = std::max<int>(1, metrics.tmAveCharWidth);
  }
  dc.SelectObject(old);
}

int CEventView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  ComputeColumns(kv::app::Settings().IsJapanese());
  ComputeFontMetrics();
  return 0;
}

void CEventView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  UpdateVScroll();
  UpdateHScroll();
}

UINT CEventView::OnGetDlgCode() { return CView::OnGetDlgCode() | DLGC_WANTALLKEYS; }

void CEventView::OnVScroll(UINT code, UINT pos, CScrollBar*) { DoScroll(0xFF | ((code & 0xFF) << 8), pos, TRUE); }
void CEventView::OnHScroll(UINT code, UINT pos, CScrollBar*) { DoScroll((code & 0xFF) | 0xFF00, pos, TRUE); }

void CEventView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (GetCapture() == this) return;
  if (key == VK_LEFT || key == VK_RIGHT) {
    MoveByKey(key);
    return;
  }
  if (Playing()) return;
  const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
  switch (key) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_UP:
    case VK_DOWN: {
      const int before = m_nCurRow;
      MoveByKey(key);
      // Shift with a navigation key only adds the rows passed over to the selection.
      if (shift && m_nCurRow != before) SelectRows(std::min(before, m_nCurRow), std::max(before, m_nCurRow), true, true);
      return;
    }
    case VK_SPACE:
      if (shift && (flags & 0x4000) == 0) m_bPreviewing = PreviewEvent(false) ? 1 : 0;
      return;
    case VK_DELETE: DeleteEvent(); return;
    case VK_INSERT: InsertEvent(); return;
    case VK_ADD: EditCell('+', 0); return;
    case VK_SUBTRACT: EditCell('-', 0); return;
    case VK_OEM_PLUS: EditCell(13, '+'); return;
    case VK_OEM_MINUS: EditCell(13, '-'); return;
    default: break;
  }
  // Shift with a navigation key adds the rows passed over to the selection (handled there).
  CView::OnKeyDown(key, repeat, flags);
}

void CEventView::OnKeyUp(UINT key, UINT repeat, UINT flags) {
  if (m_bPreviewing && key == VK_SPACE) {
    // Shift+Space steps through the list audibly; letting go of Shift returns to the last one.
    PreviewEvent(true);
    MoveByKey(VK_DOWN);
    return;
  }
  if (m_bPreviewing && key == VK_SHIFT) {
    MoveByKey(VK_UP);
    m_bPreviewing = 0;
    return;
  }
  CView::OnKeyUp(key, repeat, flags);
}

bool CEventView::PreviewEvent(bool noteOff) {
  CStream* stream = nullptr;
  int index = 0;
  if (m_nCurRow >= GetRowCount() || !m_cursor.GetAtRow(m_nCurRow, &stream, &index)) {
    ::MessageBeep(0);
    return false;
  }
  CEvent event = stream->GetEventCopy(index);
  CTrack* track = stream->GetTrack();
  if (track == nullptr) return false;
  if (noteOff) {
    if (event.GetKind() != CEvent::kNote) return true;
    event.SetNoteVel(0);
  }
  const CXStrip& strip = track->GetStrip();
  PreviewMidiEvent(track, &event, strip.GetKeyOffset(), strip.GetVelocityOffset());
  return true;
}

bool CEventView::IsRowSelected(int row) {
  CTrkEvtSelection* selection = nullptr;
  if (auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument())) {
    if (CDocSelection* holder = doc->GetDocSelection()) selection = holder->GetSelection();
  }
  CStream* stream = nullptr;
  int index = 0;
  return selection != nullptr && m_cursor.GetAtRow(row, &stream, &index) && selection->IsEventSelected(stream, index);
}

void CEventView::SelectRows(int first, int last, bool select, bool onlyAdd) {
  auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (selection == nullptr) return;
  first = std::max(0, first);
  last = std::min(last, GetRowCount() - 1);
  for (int row = first; row <= last; ++row) {
    CStream* stream = nullptr;
    int index = 0;
    if (!m_cursor.GetAtRow(row, &stream, &index)) break;
    const bool selected = selection->IsEventSelected(stream, index) != FALSE;
    if (select && !selected) {
      selection->SelectEvent(stream, index);
    } else if (!select && selected && !onlyAdd) {
      selection->DeselectEvent(stream, index);
    }
  }
  if (m_hWnd != nullptr) {
    RECT strip{0, 0, (s_columns[0].width + 1) * m_nCharWidth, 0};
    RECT client{};
    GetClientRect(&client);
    strip.bottom = client.bottom;
    InvalidateRect(&strip, TRUE);
  }
  holder->NotifyChanged(this);
}

void CEventView::OnChar(UINT ch, UINT repeat, UINT flags) {
  if (GetCapture() == this) return;
  if (ch == 10) {
    // Ctrl+Enter toggles the current row's event in the selection, also while playing.
    if (m_nCurRow >= GetRowCount()) {
      ::MessageBeep(0);
      return;
    }
    SelectRows(m_nCurRow, m_nCurRow, !IsRowSelected(m_nCurRow), false);
    return;
  }
  if (Playing()) {
    ::MessageBeep(0);
    return;
  }
  switch (ch) {
    case '\t': MoveByKey((::GetKeyState(VK_SHIFT) & 0x8000) != 0 ? VK_LEFT : VK_RIGHT); return;
    case '\r': EditCell(13, 0); return;
    case '[':
    case ']': EditCell(ch, 0); return;
    case '-':
    case '+':
    case '=':
    case '_':
    case ' ': return;
    default: break;
  }
  if ((::GetKeyState(VK_CONTROL) & 0x8000) != 0 || ch == 27 || ch == 8 || m_nCurCol == 5) {
    ::MessageBeep(0);
    return;
  }
  (void)repeat;
  (void)flags;
  EditCell(13, ch);
}

void CEventView::OnLButtonDown(UINT flags, CPoint point) {
  if (Playing()) {
    ::MessageBeep(0);
    return;
  }
  SetFocus();
  const int clickedRow = m_nTopRow + point.y / std::max(1, m_nRowHeight);
  if ((flags & MK_SHIFT) != 0) {
    // Shift: the selection becomes the rows from the current one to the clicked one.
    if (m_nCurRow >= GetRowCount() || clickedRow >= GetRowCount()) {
      ::MessageBeep(0);
      return;
    }
    if (auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument())) {
      if (CDocSelection* holder = doc->GetDocSelection()) {
        if (CTrkEvtSelection* selection = holder->GetSelection()) selection->DeselectAll();
      }
    }
    SelectRows(std::min(m_nCurRow, clickedRow), std::max(m_nCurRow, clickedRow), true, true);
    if (m_hWnd != nullptr) Invalidate();
    return;
  }
  if (point.x < m_nCharWidth * s_columns[1].start) {
    // The marker strip toggles the clicked row's event.
    if (clickedRow >= GetRowCount()) {
      ::MessageBeep(0);
      return;
    }
    const bool select = !IsRowSelected(clickedRow);
    SelectRows(clickedRow, clickedRow, select, false);
    // The rows the pointer passes over while the button is down take the same state.
    m_nMouseMode = 2;
    m_bDragSelects = select ? 1 : 0;
    m_nDragLastRow = clickedRow;
    SetCapture();
    return;
  }
  RECT cell{};
  if (!SetCurrentCellAt(point.x, point.y, &cell)) return;
  if ((flags & MK_CONTROL) == 0 && m_nCurRow < GetRowCount()) {
    // A value drag: the pointer stays inside the cell while it nudges.
    m_nMouseMode = 1;
    m_dragCell = cell;
    m_nDragLastY = -1;
    SetCapture();
    RECT screen = cell;
    ClientToScreen(&screen);
    ::ClipCursor(&screen);
  }
}

void CEventView::EndValueDrag() {
  if (m_nMouseMode == 1) ::ClipCursor(nullptr);
  m_nMouseMode = 0;
  if (GetCapture() == this) ReleaseCapture();
}

void CEventView::OnLButtonUp(UINT, CPoint) { EndValueDrag(); }
void CEventView::OnCancelMode() {
  EndValueDrag();
  CView::OnCancelMode();
}

void CEventView::DragSelection(CPoint point) {
  RECT client{};
  GetClientRect(&client);
  // Above or below the list it scrolls a line, and goes on scrolling while the button is held.
  bool scrolled = false;
  const UINT line = point.y < 0 ? SB_LINEUP : point.y >= client.bottom ? SB_LINEDOWN : 0xFF;
  if (line != 0xFF && DoScroll(0xFF | (line << 8), 0, FALSE)) scrolled = DoScroll(0xFF | (line << 8), 0, TRUE) != FALSE;
  const int h = std::max(1, m_nRowHeight);
  const int y = std::clamp(static_cast<int>(point.y), 0, std::max(0, static_cast<int>(client.bottom) - 1));
  const int row = std::clamp(m_nTopRow + y / h, 0, std::max(0, GetRowCount() - 1));
  if (row != m_nDragLastRow && GetRowCount() > 0) {
    SelectRows(std::min(row, m_nDragLastRow), std::max(row, m_nDragLastRow), m_bDragSelects != 0, false);
    m_nDragLastRow = row;
  }
  if (scrolled) DelayDragStart(this, nullptr, 100);
}

void CEventView::OnMouseMove(UINT flags, CPoint point) {
  if (m_nMouseMode == 2) {
    DragSelection(point);
    return;
  }
  if (m_nMouseMode != 1) return;
  if (m_nDragLastY < 0) {
    m_nDragLastY = point.y;
    return;
  }
  const int dy = point.y - m_nDragLastY;
  if (dy == 0) return;
  const bool large = (flags & MK_RBUTTON) != 0;
  EditCell(dy < 0 ? (large ? ']' : '+') : (large ? '[' : '-'), 0);
  // The pointer goes back one pixel toward where it was, at the cell's right edge, so that a
  // continuous movement keeps nudging.
  POINT back{m_dragCell.right - 1, point.y - (dy < 0 ? -1 : 1)};
  m_nDragLastY = back.y;
  ClientToScreen(&back);
  ::SetCursorPos(back.x, back.y);
}

void CEventView::OnLButtonDblClk(UINT flags, CPoint point) {
  if (Playing()) {
    ::MessageBeep(0);
    return;
  }
  if ((flags & MK_CONTROL) != 0 || point.x < m_nCharWidth * s_columns[1].start) return;
  EditCell(13, 0);
}

void CEventView::OnRButtonDown(UINT, CPoint point) {
  if ((::GetKeyState(VK_LBUTTON) & 0x8000) != 0) return;
  RegisterEventListResources();
  CMenu menu;
  if (!menu.LoadMenu(kEventListContextMenu)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  ClientToScreen(&point);
  CWnd* target = CView::GetParentFrame();
  popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, point.x, point.y, target != nullptr ? target : this);
}

void CEventView::OnDraw(CDC* dc) {
  RECT clip{};
  dc->GetClipBox(&clip);
  const int rows = GetRowCount();
  const int first = std::max(0, m_nTopRow + clip.top / m_nRowHeight - 1);
  const int end = std::min(rows, m_nTopRow + clip.bottom / m_nRowHeight + 1);
  CPen pen;
  pen.CreatePen(PS_SOLID, 0, Scaled80(GetScreenColor(0)));
  CPen* oldPen = dc->SelectObject(&pen);
  CFont* oldFont = dc->SelectObject(&m_listFont);
  dc->SetBkColor(GetScreenColor(0));
  dc->SetTextColor(GetScreenColor(1));
  CTrkEvtSelection* selection = nullptr;
  if (auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument())) {
    if (CDocSelection* holder = doc->GetDocSelection()) selection = holder->GetSelection();
  }
  const int firstStart = s_columns[m_nFirstCol].start;
  for (int row = first; row < end; ++row) {
    CStream* stream = nullptr;
    int index = 0;
    if (!m_cursor.GetAtRow(row, &stream, &index)) break;
    const int y = (row - m_nTopRow) * m_nRowHeight;
    if (m_nFirstCol == 0 && selection != nullptr && selection->IsEventSelected(stream, index)) {
      const RECT marker{0, y, (s_columns[0].width + 1) * m_nCharWidth, y + m_nRowHeight};
      dc->SetBkColor(RGB(0, 0, 0));
      dc->ExtTextOut(0, y, ETO_OPAQUE, &marker, "", 0, nullptr);
    }
    const int kindIndex = KindIndex(stream->GetEventAtUTicks(index, nullptr)->GetKind());
    dc->SetTextColor(GetScreenColor(KindColor(kindIndex)));
    dc->SetBkColor(GetScreenColor(0));
    for (int c = m_nFirstCol; c < kColumns; ++c) {
      CString text;
      bool right = true;
      bool clipped = false;
      if (GetCellText(stream, index, c, text, &right, &clipped) == 0) continue;
      const int left = (s_columns[c].start - firstStart) * m_nCharWidth + m_nCharWidth / 2;
      const int rightEdge = left + s_columns[c].width * m_nCharWidth;
      if (right) {
        const CSize extent = dc->GetTextExtent(text.GetString(), text.GetLength());
        dc->ExtTextOut(rightEdge - extent.cx, y, 0, nullptr, text.GetString(), text.GetLength(), nullptr);
      } else {
        const RECT box{left, y, rightEdge, y + m_nRowHeight};
        dc->ExtTextOut(left, y, clipped ? ETO_CLIPPED : 0, clipped ? &box : nullptr, text.GetString(),
                       text.GetLength(), nullptr);
      }
    }
    dc->MoveTo(clip.left, y + m_nRowHeight - 1);
    dc->LineTo(clip.right, y + m_nRowHeight - 1);
  }
  dc->SelectObject(oldPen);
  dc->SelectObject(oldFont);
  DrawFocusCell(dc);
}

// ---- dump ------------------------------------------------------------------------------------

LONG CEventView::Dump(const char* name) {
  auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  if (doc == nullptr) return -1;
  std::vector<VARIANT> args{kv::VariantFromUtf8(name != nullptr ? name : "EventViewDump.txt")};
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = kv::docauto::Invoke(doc, kv::docauto::FindMember("DumpEventList"), args, &result);
  for (VARIANT& v : args) VariantClear(&v);
  const LONG written = SUCCEEDED(hr) && result.vt == VT_I4 ? result.lVal : -1;
  VariantClear(&result);
  return written;
}

std::string CEventView::DumpText() {
  std::string out = "Event View Dump:\r\n";
  const int rows = GetRowCount();
  for (int row = 0; row < rows; ++row) {
    CStream* stream = nullptr;
    int index = 0;
    if (!m_cursor.GetAtRow(row, &stream, &index)) break;
    for (int c = m_nFirstCol; c < kColumns; ++c) {
      CString text;
      if (GetCellText(stream, index, c, text, nullptr, nullptr) == 0) continue;
      out += text.GetString();
      out += ' ';
    }
    out += "\r\n";
  }
  return out;
}
