// Editing in the event list: cells through their properties and the in-place editor, kind
// changes, inserts and deletes, each one step of the document's undo history.
#include <algorithm>
#include <climits>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/properties/propeditctrl.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "app/properties/timeprops.h"
#include "app/selection/trkevtsel.h"
#include "edit/tools/waveopen.h"
#include "app/shell/transportflags.h"
#include "app/undo/eventundo.h"
#include "audio/base/audevent.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/InstrMgr/instrument.h"
#include "views/eventlist/eventdialogs.h"
#include "views/eventlist/eventstandins.h"
#include "views/eventlist/eventview.h"

namespace {

constexpr UINT kIdsOneTrack = 16604;
constexpr UINT kIdsNoMemory = 17146;

BOOL RunCellEditor(CEventView* view, CProperty* property, const RECT& cell, UINT firstChar, UINT* exitKey) {
  auto* doc = dynamic_cast<CBaseDocument*>(view->GetDocument());
  CCellPropEditCtrl editor(doc, property);
  const BOOL done = editor.EditInPlace(view, cell, WS_BORDER | ES_AUTOHSCROLL, firstChar, 2, nullptr, 1);
  *exitKey = editor.m_exitKey;
  return done;
}

int RunKindDialog(int code, BOOL allowAudio) {
  CEventKindDlg dlg(allowAudio);
  dlg.SetKind(code);
  if (dlg.DoModal() != IDOK) return -1;
  return dlg.GetKind();
}

CEventView::EditorRunner g_editor = &RunCellEditor;
CEventView::KindChooser g_chooser = &RunKindDialog;

bool IsNudge(UINT key) { return key == '+' || key == '-' || key == '[' || key == ']'; }

void Warn(UINT id, const char* fallback) {
  CBaseApp* app = GetBaseApp();
  if (app == nullptr) return;
  const CString text = kv::ui::LoadResString(id);
  app->ShowWarning(text.IsEmpty() ? fallback : text.GetString(), 0);
}

void NoMemory() { Warn(kIdsNoMemory, "Kein Arbeitsspeicher verfügbar."); }

TIME TickOf(CStream* stream, int index) {
  LONGLONG uticks = 0;
  stream->GetEventAtUTicks(index, &uticks);
  return UTicksToTicks(uticks);
}

TIME StreamStartTick(CStream* stream) { return UTicksToTicks(CXTime(stream->GetStart()).GetUTicks()); }

// The stored record: its time relative to the stream's start, as the undo actions take it.
CEvent RecordOf(CStream* stream, int index) { return *stream->GetEventAtUTicks(index, nullptr); }

}  // namespace

void CEventView::SetEditorRunner(EditorRunner runner) { g_editor = runner != nullptr ? runner : &RunCellEditor; }
void CEventView::SetKindChooser(KindChooser chooser) { g_chooser = chooser != nullptr ? chooser : &RunKindDialog; }

CBaseDocument* CEventView::BaseDocument() { return dynamic_cast<CBaseDocument*>(GetDocument()); }

bool CEventView::EditProperty(UINT key, UINT ch, CProperty* property, bool fullWidth) {
  bool result = false;
  if (key == 13) {
    RECT cell = CellRect(m_nCurRow, m_nCurCol);
    if (fullWidth && m_hWnd != nullptr) {
      RECT client{};
      GetClientRect(&client);
      cell.right = client.right;
    }
    HideFocus();
    UINT exitKey = 0;
    result = g_editor(this, property, cell, ch, &exitKey) != FALSE;
    ShowFocus();
    if (result && m_hWnd != nullptr) {
      // The key that ended the edit moves the current cell on.
      if (exitKey == VK_TAB) {
        PostMessage(WM_CHAR, '\t', 0);
      } else if (exitKey >= VK_LEFT && exitKey <= VK_DOWN) {
        PostMessage(WM_KEYDOWN, exitKey, 0);
      }
    }
  } else if (property->IsNumeric()) {
    property->Nudge(static_cast<char>(key), GetSeq());
    result = true;
  } else {
    ::MessageBeep(0);
  }
  if (result) {
    if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(TRUE);
  }
  return result;
}

bool CEventView::ReplaceEvent(CStream* source, int index, CStream* target, const CEvent& event, int, int* newIndex) {
  CTrkEvtSelection* selection = nullptr;
  if (auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument())) {
    if (CDocSelection* holder = doc->GetDocSelection()) selection = holder->GetSelection();
  }
  const bool selected = selection != nullptr && selection->IsEventSelected(source, index);
  const int oldKind = source->GetEventAtUTicks(index, nullptr)->GetKind();
  int placed = -1;
  if (!CModifyEvent::ModifyUndoable(source, index, target != nullptr ? target : source, event, this, &placed)) {
    return false;
  }
  if (newIndex != nullptr) *newIndex = placed;
  if (selected && selection != nullptr && placed >= 0) selection->SelectEvent(target != nullptr ? target : source, placed);
  if (m_cursor.IsKindShown(oldKind) != m_cursor.IsKindShown(event.GetKind())) {
    RefreshAtNow(false);
  } else {
    // Stream indexes may have moved: the cursor is made again, the current row kept.
    const int row = m_nCurRow;
    m_cursor.Rebuild();
    m_nCurRow = std::min(row, GetRowCount());
  }
  if (m_hWnd != nullptr && (target != nullptr ? target : source)->IsContentType(CStream::kContentAudio)) Invalidate();
  return true;
}

void CEventView::FollowEvent(CStream* stream, int index, TIME tick) {
  m_cursor.RebuildAndSeek(tick);
  const int row = m_cursor.RowOf(stream, index);
  if (row != m_nCurRow) {
    m_nCurRow = row;
    AdjustTopRow(false);
  }
  if (m_hWnd != nullptr) {
    Invalidate();
    UpdateWindow();
    UpdateVScroll();
  }
  if (auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument())) doc->NotifyViews(this, 14, LONG{-1});
}

bool CEventView::ChooseKind(CTrack* track, CEvent* event) {
  if (GetCapture() == this) ReleaseCapture();
  const int code = event->GetKind();
  const int chosen = g_chooser(code, track != nullptr && track->IsAudio() ? TRUE : FALSE);
  if (chosen < 0 || chosen == code) return false;
  const int channel = event->GetChannel();
  event->SetKind(CEvent::IsChannelKind(chosen) ? (chosen | channel) : chosen);
  if (chosen == CEvent::kPatch) {
    // A new patch change: no bank, and the instrument's way of selecting one.
    int method = 0;
    if (CSeq* seq = GetSeq(); seq != nullptr && track != nullptr) {
      const int trackChannel = track->GetStrip().GetChannel();
      if (IInstrument* instrument = seq->GetInstrument(track->GetPort(), trackChannel >= 0 ? trackChannel : channel)) {
        method = instrument->GetBankSelMethod();
      }
    }
    event->SetDataWord2(0xFFFF);
    event->SetDataByte(1, static_cast<BYTE>(method));
  }
  return true;
}

void CEventView::EditCell(UINT key, UINT ch) {
  CStream* stream = nullptr;
  int index = 0;
  if (m_nCurRow >= GetRowCount() || !m_cursor.GetAtRow(m_nCurRow, &stream, &index)) {
    ::MessageBeep(0);
    return;
  }
  CEvent event = RecordOf(stream, index);
  const int kind = event.GetKind();
  if (kind == CEvent::kShape) {
    ::MessageBeep(static_cast<UINT>(-1));
    return;
  }
  CSeq* seq = GetSeq();
  CTrack* track = stream->GetTrack();
  const TIME tick = TickOf(stream, index);
  bool apply = false;
  switch (m_nCurCol) {
    case 1: {
      if (m_tracks.GetCount() < 2) {
        if (GetCapture() == this) ReleaseCapture();
        Warn(kIdsOneTrack, "Für die Event-Listenansicht ist nur eine Spur ausgewählt.");
        return;
      }
      if (!IsNudge(key)) {
        ::MessageBeep(0);
        return;
      }
      const int at = m_tracks.FindIndex(track != nullptr ? track->GetId() : -1);
      const int n = m_tracks.GetCount();
      const int next = (key == '+' || key == ']') ? (at + 1) % n : (at + n - 1) % n;
      CTrack* to = m_tracks.GetItem(next);
      if (to == nullptr || to == track) return;
      LONGLONG uticks = LONGLONG{tick} * kUTicksPerTick;
      CStream* target = to->FindStreamAt(&uticks, -1);
      if (target == nullptr) target = CStream::Create(to, 1, CStream::kClipStream);
      if (target == nullptr) {
        NoMemory();
        return;
      }
      // The record's time is made relative to the target's start.
      event.SetXTime(tick - StreamStartTick(target));
      int placed = -1;
      if (!ReplaceEvent(stream, index, target, event, 1, &placed)) {
        NoMemory();
        return;
      }
      FollowEvent(target, placed, tick);
      return;
    }
    case 2:
    case 3: {
      if (tick < 0) return;
      std::unique_ptr<CProperty> property;
      const TIME lo = 0;
      const TIME hi = 0x7FFFFFFF;
      if (m_nCurCol == 2) {
        property = std::make_unique<CPropHMSF>(tick, lo, hi);
      } else {
        property = std::make_unique<CPropMBT>(&tick, &lo, &hi);
      }
      if (!EditProperty(key, ch, property.get(), false)) return;
      TIME edited = tick;
      if (auto* hmsf = dynamic_cast<CPropHMSF*>(property.get())) {
        edited = hmsf->m_value;
      } else if (auto* mbt = dynamic_cast<CPropMBT*>(property.get())) {
        edited = UTicksToTicks(mbt->m_value);
      }
      if (edited == tick) return;
      const TIME relative = edited - StreamStartTick(stream);
      if (kind == CEvent::kAudio) {
        event.SetXTimeRaw(CXTime(stream->GetTimeConverter(), relative));
      } else {
        event.SetXTime(relative);
      }
      if (seq != nullptr) seq->SetNow(edited);
      int placed = -1;
      if (!ReplaceEvent(stream, index, stream, event, 1, &placed)) {
        NoMemory();
        return;
      }
      FollowEvent(stream, placed, edited);
      return;
    }
    case 4: {
      if (!CEvent::IsChannelKind(event.GetKindByte())) {
        ::MessageBeep(0);
        return;
      }
      CPropInt channel(event.GetChannel() + 1, 1, 16);
      if (!EditProperty(key, ch, &channel, false)) return;
      event.SetChannel(channel.m_value - 1);
      apply = true;
      break;
    }
    case 5:
      if (!ChooseKind(track, &event)) return;
      if (m_hWnd != nullptr && (kind == CEvent::kPatch || event.GetKind() == CEvent::kPatch)) Invalidate();
      if (event.GetKind() == CEvent::kAudio) {
        // The audio comes from an import; the imported event then replaces this one in its own
        // stream, one undo step. A failed or empty import changes nothing.
        const XTimeValue at = event.GetRawTime();
        CEvent other(CEvent::kAudio);
        if (!ImportAudioFile(seq, &event, &other, nullptr, TRUE)) return;
        CAudEvent* clip = event.GetAudEvent();
        if (clip == nullptr || clip->GetDuration() <= 0) return;
        event.SetRawTime(at);
        if (seq != nullptr && !Playing() && g_bRecording == FALSE && seq->GetClock() == CSeq::kClockInternal) {
          seq->SetClock(CSeq::kClockAudio);
          if (CDocument* doc = GetDocument()) doc->SetModifiedFlag(TRUE);
        }
      }
      apply = true;
      break;
    case 6:
      switch (kind) {
        case CEvent::kNote:
        case CEvent::kKeyAftertouch: {
          CPropPitch pitch(event.GetDataByte(0) & 127, SpellingKeyAt(seq, track, tick));
          if (!EditProperty(key, ch, &pitch, false)) return;
          event.SetDataByte(0, static_cast<BYTE>(std::clamp(pitch.m_value, 0, 127)));
          if (kind == CEvent::kNote) event.SetDataByte(1, static_cast<BYTE>(event.GetDataByte(1) & 127));
          apply = true;
          break;
        }
        case CEvent::kController:
        case CEvent::kRpn:
        case CEvent::kNrpn: {
          if (kind == CEvent::kController) {
            CPropInt number(event.GetCtrlNum(), 0, 127);
            if (!EditProperty(key, ch, &number, false)) return;
            event.SetCtrlNum(number.m_value);
          } else {
            CPropRPN number(event.GetCtrlNum());
            if (!EditProperty(key, ch, &number, false)) return;
            event.SetCtrlNum(number.m_value);
          }
          apply = true;
          break;
        }
        case CEvent::kPatch: {
          if (key == 13 && ch == 0) {
            apply = EditPatchEvent(&event, track != nullptr ? track->GetId() : 0, 0, this) != FALSE;
            if (!apply) return;
            break;
          }
          CPropEnum<IInstrument::BankSelMethod> method(static_cast<IInstrument::BankSelMethod>(std::min<int>(event.GetDataByte(1), 3)),
                                                       IInstrument::Normal, IInstrument::Patch100);
          if (!EditProperty(key, ch, &method, true)) return;
          event.SetDataByte(1, static_cast<BYTE>(method.Get()));
          apply = true;
          break;
        }
        case CEvent::kChannelAftertouch: {
          CPropInt pressure(event.GetVelocity(), 0, 127);
          if (!EditProperty(key, ch, &pressure, false)) return;
          event.SetVelocity(pressure.m_value);
          apply = true;
          break;
        }
        case CEvent::kWheel: {
          CPropInt wheel(event.GetWheel() - 8192, -8192, 8191);
          if (!EditProperty(key, ch, &wheel, false)) return;
          const int v = std::clamp(wheel.m_value, -8192, 8191) + 8192;
          event.SetDataByte(1, static_cast<BYTE>((v >> 7) & 127));
          event.SetDataByte(0, static_cast<BYTE>(v & 127));
          apply = true;
          break;
        }
        case CEvent::kSysxBank: {
          CPropInt bank(event.GetValue16(), 0, 8192);
          if (!EditProperty(key, ch, &bank, false)) return;
          event.SetValue16(static_cast<WORD>(bank.m_value));
          apply = true;
          break;
        }
        case CEvent::kText:
        case CEvent::kMci:
        case CEvent::kExpression: {
          CPropText text(event.GetText(), 0x7FFFFFFF);
          if (!EditProperty(key, ch, &text, true)) return;
          CString value;
          text.Format(value, seq);
          event.SetText(value.GetString());
          apply = true;
          break;
        }
        case CEvent::kLyric: {
          CPropLyric text(event.GetText(), 0x7FFFFFFF);
          if (!EditProperty(key, ch, &text, true)) return;
          CString value;
          text.FormatRaw(value, seq);
          event.SetText(value.GetString());
          apply = true;
          break;
        }
        case CEvent::kAudio:
          // The audio view shows the clip; nothing is applied here.
          return;
        case CEvent::kHairpin:
          event.SetHairpinDirection(event.GetHairpinDirection() == 0 ? 1 : 0);
          apply = true;
          break;
        case CEvent::kChord:
          if (!EditChordEvent(&event, track != nullptr ? track->GetId() : 0, this)) return;
          apply = true;
          break;
        case CEvent::kSysxData: {
          CPropHexText bytes(event.GetSysxLength(), event.GetSysxBytes());
          if (!EditProperty(key, ch, &bytes, true)) return;
          event.SetSysxData(bytes.m_data, std::clamp<int>(bytes.m_length, 0, CPropHexText::kCapacity));
          apply = true;
          break;
        }
        default:
          return;
      }
      break;
    case 7:
      switch (kind) {
        case CEvent::kNote: {
          CPropInt velocity(event.GetNoteVel(), 0, 127);
          if (!EditProperty(key, ch, &velocity, false)) return;
          event.SetNoteVel(velocity.m_value);
          apply = true;
          break;
        }
        case CEvent::kKeyAftertouch: {
          CPropInt pressure(event.GetVelocity(), 0, 127);
          if (!EditProperty(key, ch, &pressure, false)) return;
          event.SetVelocity(pressure.m_value);
          apply = true;
          break;
        }
        case CEvent::kController: {
          CPropInt value(event.GetCtrlVal(), 0, 127);
          if (!EditProperty(key, ch, &value, false)) return;
          event.SetCtrlVal(value.m_value, 0);
          apply = true;
          break;
        }
        case CEvent::kRpn:
        case CEvent::kNrpn: {
          CPropRPN value(event.GetCtrlVal());
          if (!EditProperty(key, ch, &value, false)) return;
          event.SetCtrlVal(value.m_value, 0);
          apply = true;
          break;
        }
        case CEvent::kPatch: {
          if (key == 13 && ch == 0) {
            if (!EditPatchEvent(&event, track != nullptr ? track->GetId() : 0, 1, this)) return;
            apply = true;
            break;
          }
          CPropInt bank(static_cast<std::int16_t>(event.GetDataWord2()), -1, 16383);
          if (!EditProperty(key, ch, &bank, true)) return;
          event.SetDataWord2(static_cast<WORD>(bank.m_value));
          apply = true;
          break;
        }
        case CEvent::kAudio: return;
        default: ::MessageBeep(0); return;
      }
      break;
    case 8:
      switch (kind) {
        case CEvent::kNote:
        case CEvent::kHairpin: {
          CPropDur duration(event.GetDuration());
          if (!EditProperty(key, ch, &duration, false)) return;
          event.SetDuration(std::max(0, duration.m_value));
          apply = true;
          break;
        }
        case CEvent::kPatch: {
          if (key == 13 && ch == 0) {
            if (!EditPatchEvent(&event, track != nullptr ? track->GetId() : 0, 2, this)) return;
          } else {
            CPropInt patch(event.GetDataByte(0) & 127, 0, 127);
            if (!EditProperty(key, ch, &patch, true)) return;
            event.SetDataByte(0, static_cast<BYTE>(patch.m_value));
          }
          apply = true;
          break;
        }
        default: ::MessageBeep(0); return;
      }
      break;
    default:
      return;
  }
  if (!apply) return;
  if (!ReplaceEvent(stream, index, stream, event, 1, nullptr)) {
    NoMemory();
    return;
  }
  if (m_hWnd != nullptr) {
    const RECT cell = CellRect(m_nCurRow, 0);
    RECT row{0, cell.top, 0, cell.bottom};
    RECT client{};
    GetClientRect(&client);
    row.right = client.right;
    InvalidateRect(&row, TRUE);
    UpdateWindow();
  }
}

void CEventView::InsertEvent() {
  if (m_tracks.GetCount() == 0) return;
  CSeq* seq = GetSeq();
  const TIME now = seq != nullptr ? seq->GetNow() : 0;
  CStream* stream = nullptr;
  int index = 0;
  CEvent event;
  const int rows = GetRowCount();
  if (m_nCurRow < rows && m_cursor.GetAtRow(m_nCurRow, &stream, &index)) {
    event = RecordOf(stream, index);
  } else if (rows > 0 && m_cursor.GetAtRow(rows - 1, &stream, &index)) {
    event = RecordOf(stream, index);
    event.SetXTime(now - StreamStartTick(stream));
    index = stream->GetEventCount();
  } else {
    CTrack* track = m_tracks.GetItem(0);
    LONGLONG uticks = LONGLONG{now} * kUTicksPerTick;
    stream = track->FindStreamAt(&uticks, -1);
    if (stream == nullptr) stream = CStream::Create(track, 1, CStream::kClipStream);
    if (stream == nullptr) {
      NoMemory();
      return;
    }
    event = CEvent(0x90);
    event.SetDataByte(0, 60);
    event.SetVelocity(100);
    event.SetDuration(960);
    event.SetXTime(now - StreamStartTick(stream));
    index = stream->FindEventAtTIME(now, 0);
  }
  if (event.GetKind() == CEvent::kShape) {
    ::MessageBeep(static_cast<UINT>(-1));
    return;
  }
  if (event.GetKind() == CEvent::kAudio && !stream->IsLoopEnabled() && !stream->IsGrooveClip()) {
    const TIME at = TickOf(stream, std::min(index, stream->GetEventCount() - 1));
    CStream* fresh = CStream::Create(stream->GetTrack(), 1, CStream::kClipStream);
    if (fresh == nullptr) {
      NoMemory();
      return;
    }
    event.SetXTimeRaw(CXTime(fresh->GetTimeConverter(), at - StreamStartTick(fresh)));
    stream = fresh;
    index = 0;
  }
  if (!CInsertEvent::InsertUndoable(stream, index, event, this)) {
    NoMemory();
    return;
  }
  const TIME tick = TickOf(stream, std::min(index, stream->GetEventCount() - 1));
  m_cursor.RebuildAndSeek(tick);
  if (m_hWnd != nullptr) {
    Invalidate();
    UpdateWindow();
    UpdateVScroll();
  }
}

void CEventView::DeleteEvent() {
  CStream* stream = nullptr;
  int index = 0;
  if (m_nCurRow >= GetRowCount() || !m_cursor.GetAtRow(m_nCurRow, &stream, &index)) {
    ::MessageBeep(0);
    return;
  }
  CSelection* selection = nullptr;
  if (auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument())) {
    if (CDocSelection* holder = doc->GetDocSelection()) selection = holder->GetSelection();
  }
  if (!CRemoveEvent::RemoveUndoable(stream, index, selection)) {
    NoMemory();
    return;
  }
  CSeq* seq = GetSeq();
  m_cursor.RebuildAndSeek(seq != nullptr ? seq->GetNow() : 0);
  m_nCurRow = std::min(m_nCurRow, GetRowCount());
  if (m_hWnd != nullptr) {
    Invalidate();
    UpdateWindow();
    UpdateVScroll();
  }
}

void CEventView::OnInsertEvent() { InsertEvent(); }
void CEventView::OnDeleteEvent() { DeleteEvent(); }
