// The envelope tool's node and segment menus, the double click, and the structural edits they
// run: curve changes, inserting, removing and resetting nodes, filling an automation gap,
// removing the envelope or all its nodes, hiding it and the node dialog.
#include <algorithm>
#include <memory>
#include <mutex>

#include "app/document/korvantadoc.h"
#include "app/selection/envelopemanager.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/valuehelpers.h"
#include "app/undo/composite.h"
#include "app/undo/eventundo.h"
#include "app/undo/shapeundo.h"
#include "app/undo/streamundo.h"
#include "app/undo/undohistory.h"
#include "base/strres.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/dialogs/editnodedlg.h"
#include "midi/transportedit.h"
#include "platform/ui/cursors.h"
#include "platform/ui/docview.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "views/trackview/envelopetool.h"

namespace {

UINT TrackMenu(CMenu* popup, CPoint screen, CWnd* owner) {
  return static_cast<UINT>(popup->TrackPopupMenu(TPM_RIGHTBUTTON | TPM_NONOTIFY | TPM_RETURNCMD, screen.x, screen.y, owner));
}
INT_PTR RunNodeDialog(CEditNodeDlg& dialog) { return dialog.DoModal(); }

const CShapeEvent* ShapeAt(CStream* stream, int index) {
  CEvent* event = stream != nullptr && index >= 0 && index < stream->GetEventCount() ? stream->GetChildAt(index) : nullptr;
  return event != nullptr ? event->GetShape() : nullptr;
}

double ShapeValue(const CShapeCacheItem& node) {
  return node.m_taper == 1 ? std::min(FaderPosToGain(static_cast<float>(node.m_value)) / 2.0, 1.0) : node.m_value;
}

bool Bounded(const CShapeCacheItem* a, const CShapeCacheItem* b) {
  return a != nullptr && b != nullptr && ((a->m_eventIndex >= 0 && a->m_eventIndex == b->m_eventIndex) || a->m_kind == 4 || b->m_kind == 4);
}

// A cursor of 32 x 32 pixels drawn from a few strokes: black lines with a white rim.
kv::ui::CursorPicture Arrows(bool horizontal, bool envelope) {
  kv::ui::CursorPicture pic;
  pic.argb.assign(32 * 32, 0);
  auto set = [&](int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < 32 && y < 32) pic.argb[static_cast<size_t>(y * 32 + x)] = c;
  };
  const std::uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
  if (envelope) {
    // An arrow with a small rising line beside it.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x <= y / 2 + 1; ++x) set(x, y, x == 0 || x == y / 2 + 1 ? black : white);
    for (int i = 0; i < 10; ++i) set(14 + i, 22 - i / 2, black), set(14 + i, 23 - i / 2, white);
    pic.hotSpot = POINT{0, 0};
    return pic;
  }
  for (int y = 4; y <= 27; ++y) set(15, y, black), set(14, y, white), set(16, y, white);
  for (int i = 0; i < 5; ++i)
    for (int x = 15 - i; x <= 15 + i; ++x) set(x, 4 + i, black), set(x, 27 - i, black);
  if (horizontal) {
    for (int x = 4; x <= 27; ++x) set(x, 15, black), set(x, 14, white), set(x, 16, white);
    for (int i = 0; i < 5; ++i)
      for (int y = 15 - i; y <= 15 + i; ++y) set(4 + i, y, black), set(27 - i, y, black);
  }
  pic.hotSpot = POINT{15, 15};
  return pic;
}

}  // namespace

UINT (*CEnvelopeTool::s_trackMenu)(CMenu*, CPoint, CWnd*) = TrackMenu;
INT_PTR (*CEnvelopeTool::s_runNodeDialog)(CEditNodeDlg&) = RunNodeDialog;

void RegisterEnvelopeToolResources() {
  static std::once_flag once;
  std::call_once(once, [] {
    using Item = kv::ui::MenuTemplateItem;
    const Item sep{"", 0, 0, {}};
    using T = CEnvelopeTool;
    kv::ui::RegisterMenuTemplate(
        nullptr, T::kSegmentMenu,
        {Item{"Segment", 0, 0,
              {{"&Sprung", T::kCmdJump, 0, {}}, {"Linearer &Verlauf", T::kCmdLinear, 0, {}},
               {"Sch&neller Verlauf", T::kCmdFast, 0, {}}, {"&Langsamer Verlauf", T::kCmdSlow, 0, {}}, sep,
               {"&Knoten hinzufügen", T::kCmdAddNode, 0, {}}, sep, {"&Hüllkurve ausblenden", T::kCmdHide, 0, {}}, sep,
               {"Hüllkurve &zuordnen", T::kCmdAssign, 0, {}}, {"Hüllkurve &entfernen", T::kCmdRemoveEnvelope, 0, {}}, sep,
               {"&Alle löschen", T::kCmdDeleteAll, 0, {}}}}});
    kv::ui::RegisterMenuTemplate(
        nullptr, T::kNodeMenu,
        {Item{"Node", 0, 0,
              {{"Knoten &rücksetzen", T::kCmdResetNode, 0, {}}, {"&Knoten entfernen", T::kCmdRemoveNode, 0, {}}, sep,
               {"&Hüllkurve ausblenden", T::kCmdHide, 0, {}}, sep, {"Hüllkurve &zuordnen", T::kCmdAssign, 0, {}},
               {"Hüllkurve &entfernen", T::kCmdRemoveEnvelope, 0, {}}, sep, {"&Alle löschen", T::kCmdDeleteAll, 0, {}}, sep,
               {"E&igenschaften", T::kCmdProperties, 0, {}}}}});
    static const StringTableEntry kTexts[] = {{16624, "Event modifizieren"}, {17367, "Hüllkurve entfernen"},
                                              {17371, "Alle löschen"},       {17373, "Knoten rücksetzen"},
                                              {18315, "Knoten entfernen"},   {18316, "Knoten hinzufügen"}};
    for (const StringTableEntry& entry : kTexts)
      if (!kv::FindStringResource(nullptr, entry.id)) kv::RegisterStringTable(nullptr, &entry, 1);
    kv::ui::RegisterCursorResource("ARROWENVELOPE", Arrows(false, true));
    kv::ui::RegisterCursorResource("PTRUPDOWN", Arrows(false, false));
    kv::ui::RegisterCursorResource("PTRFOURWAY", Arrows(true, false));
  });
}

// ---- right press and double click ----

BOOL CEnvelopeTool::OnRButtonDown(CWnd* view, UINT flags, int x, int y) {
  Press(flags, x, y);
  EnvelopeHit hit;
  const int kind = HitTest(x, y, &hit);
  if (kind == kNoHit) return m_bEngaged;
  const int row = m_pPane->YToRow(y);
  SetCurrentEnvelope(row, hit.cache);
  m_nCurrentRow = row;
  if ((kind == kHitSegment || kind == kHitGap) && hit.node != nullptr && hit.next != nullptr)
    ShowSegmentMenu(view, x, y, hit.track, hit.stream, hit.node, hit.next, TRUE);
  else if (kind == kHitNode)
    ShowNodeMenu(view, x, y, hit.track, hit.stream, hit.cache, hit.node, hit.next);
  Release();
  return TRUE;
}

BOOL CEnvelopeTool::OnLButtonDblClk(CWnd*, UINT flags, int x, int y) {
  Press(flags, x, y);
  EnvelopeHit hit;
  const int kind = HitTest(x, y, &hit);
  Release();
  if (kind == kNoHit) return m_bEngaged;
  const int row = m_pPane->YToRow(y);
  m_nCurrentRow = row;
  if (kind == kHitNode) {
    if (hit.node->m_eventIndex >= 0) ResetNodeCommand(hit.stream, hit.cache, hit.node);
    return TRUE;
  }
  if (hit.next == nullptr) return TRUE;
  SetCurrentEnvelope(row, hit.cache);
  ClearNodeSelection();
  const bool split = (hit.node->m_kind == 2 || hit.node->m_kind == 4) && (hit.next->m_kind == 3 || hit.next->m_kind == 4);
  InsertNodeCommand(x, y, hit.stream, hit.node, hit.next, split ? TRUE : FALSE);
  return TRUE;
}

// ---- the menus ----

void CEnvelopeTool::ShowMenu(CWnd* view, UINT resource, int x, int y, CStream* stream,
                             const std::function<void(CMenu*)>& prepare, const std::function<void(UINT)>& run) {
  HCURSOR saved = ::GetCursor();
  ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
  CMenu menu;
  if (!menu.LoadMenu(resource)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (popup == nullptr) return;
  prepare(popup);
  // A manager of the menu's own fills the reassign item; its menu goes with the pop-up.
  CEnvelopeManager envelopes(m_pDoc);
  envelopes.BuildReassignMenu(stream, popup, CEnvelopeManager::kFirstReassignId);
  POINT screen{x, y};
  if (view != nullptr && view->GetSafeHwnd() != nullptr) ::ClientToScreen(view->GetSafeHwnd(), &screen);
  const UINT id = s_trackMenu != nullptr ? s_trackMenu(popup, CPoint(screen.x, screen.y), view) : 0;
  envelopes.DetachMenus();
  if (id == CEnvelopeManager::kMidiItemId ||
      (id >= CEnvelopeManager::kFirstReassignId && id < CEnvelopeManager::kFirstMenuId)) {
    // The move takes the stream out of its track: the track is read first.
    CTrack* track = stream != nullptr ? stream->GetTrack() : nullptr;
    if (m_pPendingStream == stream) CancelShapeEdit();
    CPluginMenuInfo plugin;
    if (envelopes.GetPluginMenuInfo(id, &plugin)) envelopes.ReassignPluginEnvelope(plugin, stream);
    else envelopes.AssignEnvelope(id, stream);
    if (track != nullptr && m_pDoc != nullptr) m_pDoc->NotifyViews(nullptr, 14, LONG{track->GetTrackIndex()});
  } else if (id != 0 && id != kCmdAssign) {
    run(id);
  }
  ::SetCursor(saved);
}

void CEnvelopeTool::ShowSegmentMenu(CWnd* view, int x, int y, CTrack*, CStream* stream, CShapeCacheItem* node,
                                    CShapeCacheItem* next, BOOL offerAdd) {
  if (stream == nullptr || node == nullptr || next == nullptr) return;
  const CShapeCacheItem a = *node, b = *next;
  ShowMenu(
      view, kSegmentMenu, x, y, stream,
      [&](CMenu* popup) {
        const bool bounded = Bounded(&a, &b);
        const CShapeEvent* shape = ShapeAt(stream, a.m_eventIndex);
        UINT check = 0;
        bool disable = false;
        if (a.m_eventIndex >= 0 && bounded && shape != nullptr) {
          switch (shape->GetCurve()) {
            case kCurveJump: check = kCmdJump; break;
            case kCurveLinear: check = kCmdLinear; break;
            case kCurveFastStart: check = kCmdFast; break;
            case kCurveSlowStart: check = kCmdSlow; break;
            default: break;
          }
        } else if (b.m_kind == 0 || a.m_eventIndex < 0) {
          disable = true;
        } else if (a.m_kind == 1) {
          check = kCmdJump;
        }
        if (check != 0) popup->CheckMenuRadioItem(kCmdJump, kCmdSlow, check, MF_BYCOMMAND);
        const bool recording = kv::transport::Control().IsRecording() != FALSE;
        for (UINT id : {kCmdJump, kCmdLinear, kCmdFast, kCmdSlow})
          if (disable || recording) popup->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
        if (!offerAdd || recording) popup->EnableMenuItem(kCmdAddNode, MF_BYCOMMAND | MF_GRAYED);
        if (recording)
          for (UINT id : {kCmdRemoveEnvelope, kCmdDeleteAll}) popup->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
      },
      [&](UINT id) {
        CShapeCacheItem first = a, second = b;
        RunSegmentCommand(id, x, y, stream, &first, &second);
      });
}

void CEnvelopeTool::ShowNodeMenu(CWnd* view, int x, int y, CTrack*, CStream* stream, CShapeCache* cache,
                                 CShapeCacheItem* node, CShapeCacheItem* next) {
  if (stream == nullptr || node == nullptr) return;
  ShowMenu(
      view, kNodeMenu, x, y, stream,
      [&](CMenu* popup) {
        if (kv::transport::Control().IsRecording() != FALSE)
          for (UINT id : {kCmdResetNode, kCmdRemoveNode, kCmdRemoveEnvelope, kCmdDeleteAll})
            popup->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
      },
      [&](UINT id) { RunNodeCommand(id, stream, cache, node, next); });
}

void CEnvelopeTool::RunSegmentCommand(UINT id, int x, int y, CStream* stream, CShapeCacheItem* node,
                                      CShapeCacheItem* next) {
  switch (id) {
    case kCmdJump: ChangeCurve(stream, node, next, kCurveJump); break;
    case kCmdLinear: ChangeCurve(stream, node, next, kCurveLinear); break;
    case kCmdFast: ChangeCurve(stream, node, next, kCurveFastStart); break;
    case kCmdSlow: ChangeCurve(stream, node, next, kCurveSlowStart); break;
    case kCmdAddNode: InsertNodeCommand(x, y, stream, node, next, Bounded(node, next) ? TRUE : FALSE); break;
    case kCmdHide: HideEnvelope(stream); break;
    case kCmdRemoveEnvelope: {
      CUndoComposite* undo = BeginEnvelopeEdit(17367, stream);
      CTrack* track = stream->GetTrack();
      RemoveEnvelope(stream, undo);
      if (track != nullptr && m_pDoc != nullptr && undo->GetCount() > 0) m_pDoc->GetUndoHistory().Add(undo);
      else delete undo;
      if (track != nullptr && m_pDoc != nullptr) m_pDoc->NotifyViews(nullptr, 14, LONG{track->GetTrackIndex()});
      break;
    }
    case kCmdDeleteAll: {
      CUndoComposite* undo = BeginEnvelopeEdit(17371, stream);
      CTrack* track = stream->GetTrack();
      DeleteAllNodes(stream, undo);
      if (m_pDoc != nullptr && undo->GetCount() > 0) m_pDoc->GetUndoHistory().Add(undo);
      else delete undo;
      if (track != nullptr && m_pDoc != nullptr) m_pDoc->NotifyViews(nullptr, 14, LONG{track->GetTrackIndex()});
      break;
    }
    default: break;
  }
}

void CEnvelopeTool::RunNodeCommand(UINT id, CStream* stream, CShapeCache* cache, CShapeCacheItem* node,
                                   CShapeCacheItem* next) {
  switch (id) {
    case kCmdResetNode: ResetNodeCommand(stream, cache, node); break;
    case kCmdRemoveNode: {
      CUndoComposite* undo = BeginEnvelopeEdit(18315, stream);
      CTrack* track = stream->GetTrack();
      RemoveNode(stream, cache, node, undo);
      if (m_pDoc != nullptr && undo->GetCount() > 0) m_pDoc->GetUndoHistory().Add(undo);
      else delete undo;
      if (track != nullptr && m_pDoc != nullptr) m_pDoc->NotifyViews(nullptr, 14, LONG{track->GetTrackIndex()});
      break;
    }
    case kCmdProperties: EditNodeProperties(stream, cache, node); break;
    case kCmdHide: case kCmdRemoveEnvelope: case kCmdDeleteAll: RunSegmentCommand(id, 0, 0, stream, node, next); break;
    default: break;
  }
}

// ---- the edits ----

void CEnvelopeTool::ChangeCurve(CStream* stream, CShapeCacheItem* a, CShapeCacheItem* b, int curve) {
  if (stream == nullptr || a == nullptr || b == nullptr) return;
  const bool bounded = Bounded(a, b);
  const CShapeEvent* shape = ShapeAt(stream, a->m_eventIndex);
  if (bounded && shape != nullptr && shape->GetCurve() == curve) return;
  CSeq* seq = Seq();
  ITimeConvert* converter = seq != nullptr ? seq->GetTimeConverter() : stream->GetTimeConverter();
  CView* view = PaneView();
  if (shape != nullptr && shape->GetCurve() == kCurveJump) {
    CShapeEvent* copy = CShapeEvent::Clone(shape);
    if (copy == nullptr) return;
    CXTime duration(copy->GetStoredDuration());
    duration.SetSamples(std::max<LONGLONG>(0, b->GetSamples() - a->GetSamples()), 0);
    copy->SetDuration(duration);
    copy->SetEndValue(ShapeValue(*b));
    copy->SetCurve(curve);
    CModifyShapeEvent::ModifyUndoable(m_pDoc, stream, a->m_eventIndex, CEvent(*copy), view);
    CShapeEvent::Destroy(copy);
  } else if (!bounded) {
    CShapeEvent* made = CShapeEvent::Create(converter);
    if (made == nullptr) return;
    made->SetStart(a->m_time.GetValue());
    CXTime duration(a->m_time.GetValue());
    duration.SetSamples(std::max<LONGLONG>(0, b->GetSamples() - a->GetSamples()), 0);
    made->SetDuration(duration);
    made->SetStartValue(ShapeValue(*a));
    made->SetEndValue(ShapeValue(*b));
    made->SetCurve(curve);
    const int at = b->m_eventIndex >= 0 ? b->m_eventIndex : stream->GetEventCount();
    CInsertShapeEvent::InsertUndoable(m_pDoc, stream, at, CEvent(*made), view);
    CShapeEvent::Destroy(made);
  } else if (shape != nullptr) {
    if (curve == kCurveJump && a->m_kind == 4 && b->m_kind == 4 && a->m_eventIndex != stream->GetEventCount() - 1) {
      CUndoComposite* undo = BeginEnvelopeEdit(16624, stream);
      if (CRemoveEvent* remove = CRemoveEvent::Create(stream, a->m_eventIndex, nullptr, FALSE, TRUE)) undo->Add(remove);
      if (m_pDoc != nullptr && undo->GetCount() > 0) m_pDoc->GetUndoHistory().Add(undo);
      else delete undo;
    } else {
      CShapeEvent* copy = CShapeEvent::Clone(shape);
      if (copy == nullptr) return;
      copy->SetCurve(curve);
      if (curve == kCurveJump) copy->SetDuration(CXTime(copy->GetStoredDuration().GetConverter(), XTimeUTicks{0}));
      CModifyShapeEvent::ModifyUndoable(m_pDoc, stream, a->m_eventIndex, CEvent(*copy), view);
      CShapeEvent::Destroy(copy);
    }
  }
  NotifyTrack(stream);
  if (!kv::transport::Control().IsPlaying()) SendValueAtNow(stream);
}

void CEnvelopeTool::InsertNodeCommand(int x, int y, CStream* stream, CShapeCacheItem* node, CShapeCacheItem*,
                                      BOOL split) {
  if (stream == nullptr || node == nullptr) return;
  if (CDocSelection* holder = m_pDoc != nullptr ? m_pDoc->GetDocSelection() : nullptr)
    if (CTrkEvtSelection* selection = holder->GetSelection()) selection->DeselectAllEvents(stream);
  CUndoComposite* undo = BeginEnvelopeEdit(18316, stream);
  // A segment from the virtual first node gives no shape index.
  const int index = node->m_eventIndex;
  InsertNode(x, y, m_pPane->YToRow(y), stream, index, split, kCurveLinear, undo);
  EndEnvelopeEdit(undo, stream);
  if (!kv::transport::Control().IsPlaying()) SendValueAtNow(stream);
}

BOOL CEnvelopeTool::InsertNode(int x, int y, int row, CStream* stream, int shapeIndex, BOOL split, int curve,
                               CUndoComposite* undo) {
  if (stream == nullptr || m_pPane == nullptr) return FALSE;
  CSeq* seq = Seq();
  ITimeConvert* converter = seq != nullptr ? seq->GetTimeConverter() : stream->GetTimeConverter();
  const LONGLONG sample = m_pPane->XToSample(x);
  const CShapeEvent* shape = ShapeAt(stream, shapeIndex);
  CXTime click = shape != nullptr ? CXTime(shape->GetStart()) : CXTime(converter, XTimeUTicks{0});
  click.SetSamples(sample, 0);
  double value = 0.5;
  if (shape == nullptr) {
    value = m_pPane->YToValue(row, y);
  } else {
    value = shape->GetStartValue();
    double v = 0.0;
    if (shape->GetCurve() != kCurveJump && SUCCEEDED(shape->GetValueAt(&v, click))) value = v;
  }
  BeginShapeEdit(stream);
  if (m_pPendingCopy == nullptr) return FALSE;
  CStream* copy = m_pPendingCopy;
  auto make = [&](const CXTime& start, LONGLONG endSample, double v0, double v1, int kind) {
    CShapeEvent* made = CShapeEvent::Create(converter);
    if (made == nullptr) return CEvent();
    made->SetStart(start);
    CXTime duration(start);
    duration.SetSamples(std::max<LONGLONG>(0, endSample - start.GetSamples(nullptr, 0)), 0);
    made->SetDuration(duration);
    made->SetStartValue(v0);
    made->SetEndValue(v1);
    made->SetCurve(kind);
    CEvent event(*made);
    CShapeEvent::Destroy(made);
    return event;
  };
  if (shape == nullptr) {
    CEvent event = make(click, sample, value, value, kCurveJump);
    copy->InsertEventAt(0, &event);
  } else if (split) {
    CShapeEvent* head = CShapeEvent::Clone(shape);
    CShapeEvent* tail = CShapeEvent::Clone(shape);
    if (head == nullptr || tail == nullptr) {
      CShapeEvent::Destroy(head);
      CShapeEvent::Destroy(tail);
      return FALSE;
    }
    const LONGLONG end = shape->GetEndTime().GetSamples(nullptr, 0);
    CXTime d(head->GetStoredDuration());
    d.SetSamples(std::max<LONGLONG>(0, sample - head->GetStart().GetSamples(nullptr, 0)), 0);
    head->SetDuration(d);
    head->SetEndValue(value);
    tail->SetStart(click);
    CXTime rest(tail->GetStoredDuration());
    rest.SetSamples(std::max<LONGLONG>(0, end - sample), 0);
    tail->SetDuration(rest);
    tail->SetStartValue(value);
    CEvent first(*head), second(*tail);
    copy->SetEventAt(shapeIndex, &first);
    copy->InsertEventAt(std::min(shapeIndex + 1, copy->GetEventCount()), &second);
    CShapeEvent::Destroy(head);
    CShapeEvent::Destroy(tail);
  } else if (shape->GetCurve() == kCurveJump) {
    CEvent event = make(shape->GetStart(), sample, shape->GetStartValue(), value, curve);
    copy->SetEventAt(shapeIndex, &event);
  } else {
    CEvent event = make(shape->GetEndTime(), sample, shape->GetEndValue(), value, curve);
    copy->InsertEventAt(std::min(shapeIndex + 1, copy->GetEventCount()), &event);
  }
  stream->SwapEventStores(copy);
  CommitShapeEdit(undo, stream, FALSE);
  return TRUE;
}

void CEnvelopeTool::RemoveNode(CStream* stream, CShapeCache* cache, CShapeCacheItem* node, CUndoComposite* undo) {
  if (stream == nullptr || node == nullptr || undo == nullptr || node->m_eventIndex < 0) return;
  const int index = node->m_eventIndex;
  const CShapeEvent* shape = ShapeAt(stream, index);
  if (shape == nullptr) return;
  CShapeCacheItem previous, next;
  const bool hasPrevious = cache != nullptr && cache->FindPrevious(*node, &previous);
  const bool hasNext = cache != nullptr && cache->FindNext(*node, &next);
  CView* view = PaneView();
  auto remove = [&](int at) {
    if (CRemoveEvent* action = CRemoveEvent::Create(stream, at, nullptr, FALSE, TRUE)) undo->Add(action);
  };
  auto modify = [&](int at, CShapeEvent* changed) {
    if (CModifyShapeEvent* action = CModifyShapeEvent::Create(m_pDoc, stream, at, CEvent(*changed), view)) undo->Add(action);
    CShapeEvent::Destroy(changed);
  };
  auto collapse = [&](bool atEnd) {
    CShapeEvent* jump = CShapeEvent::Clone(shape);
    if (jump == nullptr) return;
    if (atEnd) {
      jump->SetStart(shape->GetEndTime());
      jump->SetStartValue(shape->GetEndValue());
    }
    jump->SetDuration(CXTime(jump->GetStoredDuration().GetConverter(), XTimeUTicks{0}));
    jump->SetCurve(kCurveJump);
    modify(index, jump);
  };
  switch (node->m_kind) {
    case 1: remove(index); break;
    case 4: {
      const CShapeEvent* before = ShapeAt(stream, index - 1);
      if (before != nullptr) {
        CShapeEvent* longer = CShapeEvent::Clone(before);
        if (longer != nullptr) {
          CXTime d(longer->GetStoredDuration());
          d.SetSamples(std::max<LONGLONG>(0, shape->GetEndTime().GetSamples(nullptr, 0) - longer->GetStart().GetSamples(nullptr, 0)), 0);
          longer->SetDuration(d);
          longer->SetEndValue(shape->GetCurve() == kCurveJump ? shape->GetStartValue() : shape->GetEndValue());
          modify(index - 1, longer);
        }
      }
      remove(index);
      break;
    }
    case 2:
      if (hasNext && next.m_kind == 4) remove(index);
      else collapse(true);
      break;
    case 3:
      if (hasPrevious && previous.m_kind == 4) remove(index);
      else collapse(false);
      break;
    default: break;
  }
  if (stream->GetEventCount() == 0) RemoveEnvelope(stream, undo);
  else if (!kv::transport::Control().IsPlaying()) SendValueAtNow(stream);
}

void CEnvelopeTool::ResetNode(CStream* stream, CShapeCache* cache, CShapeCacheItem* node, CUndoComposite* undo) {
  if (stream == nullptr || cache == nullptr || node == nullptr) return;
  // The cache in hand becomes the one the write-back takes.
  SetCurrentEnvelope(m_nCurrentRow, cache);
  cache->m_highlight = 1;
  for (CShapeCacheItem& item : cache->m_nodes) item.m_selected = 0;
  node->m_selected = 1;
  SetValueTipStream(stream);
  MP_PARAMINFO info{};
  IParamConnection* connection = nullptr;
  if (stream->GetParamConnection(&connection) != nullptr && connection != nullptr) {
    if (FAILED(connection->GetParamInfo(&info))) info = MP_PARAMINFO{};
    connection->Release();
  }
  node->m_value = node->PositionToValue(DefaultPosition(info, ParameterOf(cache)));
  BeginShapeEdit(stream);
  CommitShapeEdit(undo, stream, TRUE);
}

void CEnvelopeTool::ResetNodeCommand(CStream* stream, CShapeCache* cache, CShapeCacheItem* node) {
  CUndoComposite* undo = BeginEnvelopeEdit(17373, stream);
  ResetNode(stream, cache, node, undo);
  EndEnvelopeEdit(undo, stream);
  if (!kv::transport::Control().IsPlaying()) SendValueAtNow(stream);
}

void CEnvelopeTool::FillGap(CStream* stream, int index, CUndoComposite* undo) {
  if (stream == nullptr || undo == nullptr || index < 0 || index >= stream->GetEventCount()) return;
  const CShapeEvent* before = ShapeAt(stream, index - 1);
  const CShapeEvent* after = ShapeAt(stream, index);
  if (after == nullptr) return;
  CXTime start(after->GetStart());
  double value = 0.5;
  if (before != nullptr) {
    start = before->GetEndTime();
    value = before->GetCurve() == kCurveJump ? before->GetStartValue() : before->GetEndValue();
  } else {
    GUID kind{}, id{};
    INT number = 0;
    IParamConnection* connection = nullptr;
    bool clip = false;
    if (stream->GetParamConnection(&connection) != nullptr && connection != nullptr) {
      clip = SUCCEEDED(connection->GetContainerAttributes(&kind, &number, &id)) &&
             kind == kEnvelopeClipContainer;
      connection->Release();
    }
    start = clip ? stream->GetStart() : CXTime(start.GetConverter(), XTimeUTicks{0});
    value = after->GetStartValue();
  }
  CShapeEvent* fill = CShapeEvent::Create(after->GetStart().GetConverter());
  if (fill == nullptr) return;
  fill->SetStart(start);
  CXTime d(start);
  d.SetSamples(std::max<LONGLONG>(0, after->GetStart().GetSamples(nullptr, 0) - start.GetSamples(nullptr, 0)), 0);
  fill->SetDuration(d);
  fill->SetStartValue(value);
  fill->SetEndValue(value);
  fill->SetCurve(kCurveLinear);
  const bool jumpBefore = before != nullptr && before->GetCurve() == kCurveJump;
  if (CInsertShapeEvent* insert = CInsertShapeEvent::Create(m_pDoc, stream, index, CEvent(*fill), PaneView(), TRUE))
    undo->Add(insert);
  CShapeEvent::Destroy(fill);
  if (jumpBefore)
    if (CRemoveEvent* remove = CRemoveEvent::Create(stream, index - 1, nullptr, FALSE, TRUE)) undo->Add(remove);
}

BOOL CEnvelopeTool::RemoveEnvelope(CStream* stream, CUndoComposite* undo) {
  if (stream == nullptr || undo == nullptr) return FALSE;
  if (m_pPendingStream == stream) CancelShapeEdit();
  auto action = std::make_unique<CDestroyStream>(stream);
  if (!action->Do(PaneView())) return FALSE;
  undo->Add(action.release());
  return TRUE;
}

void CEnvelopeTool::DeleteAllNodes(CStream* stream, CUndoComposite* undo) {
  if (stream == nullptr || undo == nullptr) return;
  for (int i = stream->GetEventCount() - 1; i >= 0; --i)
    if (CRemoveEvent* remove = CRemoveEvent::Create(stream, i, nullptr, FALSE, TRUE)) undo->Add(remove);
  RemoveEnvelope(stream, undo);
}

void CEnvelopeTool::HideEnvelope(CStream* stream) {
  if (stream == nullptr) return;
  stream->SetShown(0);
  NotifyTrack(stream);
}

void CEnvelopeTool::EditNodeProperties(CStream* stream, CShapeCache* cache, CShapeCacheItem* node) {
  if (stream == nullptr || cache == nullptr || node == nullptr) return;
  CShapeCacheItem previous, next;
  if (!cache->FindPrevious(*node, &previous) || !cache->FindNext(*node, &next)) return;
  const CXTime& before = previous.m_time.GetValue();
  // The dialog needs a limit that lies after the previous node: a sample later for a time held
  // in seconds, else a whole tick later.
  LONGLONG earliest = before.GetUTicks();
  if (previous.m_kind != 0) {
    if (before.IsSeconds()) {
      CXTime later(before);
      later.SetSamples(before.GetSamples(nullptr, 0) + 1, 0);
      earliest = later.GetUTicks();
    } else {
      earliest = static_cast<LONGLONG>(UTicksToTicks(earliest) + 1) * kUTicksPerTick;
    }
  }
  const int kind = CEnvelopeManager::GetNodeValueKind(stream);
  CEditNodeDlg dialog(Seq(), node->m_time.GetValue().GetUTicks(), node->ValueToPosition(node->m_value), earliest,
                      next.m_time.GetValue().GetUTicks(), kind, dynamic_cast<CWnd*>(m_pPane));
  if (s_runNodeDialog == nullptr || s_runNodeDialog(dialog) != IDOK) return;
  CommitNodeEdit(stream, cache, node, dialog.m_value, dialog.m_time.GetTime().GetUTicks());
}

void CEnvelopeTool::CommitNodeEdit(CStream* stream, CShapeCache* cache, CShapeCacheItem* node, double position,
                                   LONGLONG time) {
  if (stream == nullptr || cache == nullptr || node == nullptr) return;
  SetCurrentEnvelope(m_nCurrentRow, cache);
  cache->m_highlight = 1;
  node->m_value = node->PositionToValue(std::clamp(position, 0.0, 1.0));
  CXTime t(node->m_time.GetValue());
  t.SetUTicks(time);
  node->m_time.Set(t);
  for (CShapeCacheItem& item : cache->m_nodes) item.m_selected = 0;
  node->m_selected = 1;
  m_nGapIndex = -1;
  BeginShapeEdit(stream);
  CommitDrag();
}
