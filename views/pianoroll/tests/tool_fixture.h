// A project document with its undo history and the piano roll's frame logic, for the tools of the
// note grid and of the controller pane in windows of their own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "app/selection/trkevtsel.h"
#include "app/transport/timeruler.h"
#include "app/undo/undohistory.h"
#include "edit/clipboard/dragdrop.h"
#include "base/threadmsg.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "platform/ui/testing.h"
#include "ui_test_util.h"
#include "views/pianoroll/notetools.h"
#include "views/pianoroll/pianorollframe.h"
#include "views/pianoroll/pianorolllabel.h"
#include "views/pianoroll/pianorollview.h"

namespace kvtest {

class NoteToolTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    kvtest::UiTest::SetUp();
    savedLineHeight = g_nLineHeight;
    g_nLineHeight = 16;
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    top = kvtest::MakeTop("pianoroll", 0, 0, 1100, 500);
    grid = new CPianoRollView;
    frame.SetDocument(doc.get());
    frame.SetPanes(grid, &ruler);
    ruler.m_nZoom = 96;  // ten ticks a pixel
    ruler.m_grid.SetDocument(doc.get());
    ruler.m_grid.m_nResolution = 240;
    ruler.m_grid.m_bOn = TRUE;
    ASSERT_TRUE(grid->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 1000, 320), CWnd::FromHandle(top), 1));
    doc->AddView(grid);
    grid->isDrumTrack = [this](CTrack* track) { return track != nullptr && track->GetId() == drumTrack; };
    grid->SetTopPitch(72);
    savedPreview = CPianoRollLabelView::s_preview;
    CPianoRollLabelView::s_preview = [this](CTrack*, const CEvent& e) {
      sent.push_back((e.GetDataByte(1) != 0 ? "on " : "off ") + std::to_string(e.GetDataByte(0) & 0x7F));
    };
    savedDrop = CNoteToolSelect::s_drop;
    savedDelete = CNoteToolSelect::s_delete;
  }
  void TearDown() override {
    CPianoRollLabelView::s_preview = savedPreview;
    CNoteToolSelect::s_drop = savedDrop;
    CNoteToolSelect::s_delete = savedDelete;
    if (grid != nullptr) doc->RemoveView(grid);
    ::DestroyWindow(top);
    grid = nullptr;
    kvtest::UiTest::TearDown();
    doc.reset();
    g_nLineHeight = savedLineHeight;
  }

  CStream* Clip(int trackIndex, TIME start = 0, TIME length = 100000) {
    CTrack* track = seq->GetTrack(trackIndex);
    if (track == nullptr) track = CTrack::Create(seq, trackIndex, 0);
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    stream->SetStart(CXTime(seq->GetTimeServer(), start));
    stream->SetLength(CXTime(seq->GetTimeServer(), length));
    return stream;
  }
  static int Note(CStream* stream, TIME tick, int key, int length, int velocity = 100, int channel = 0) {
    CEvent note(CEvent::kNote | channel);
    note.SetDataByte(0, static_cast<BYTE>(key));
    note.SetNoteVel(velocity);
    note.SetDuration(length);
    note.SetXTime(tick - stream->GetStart().GetTIME());
    const int index = stream->FindEventAtTIME(tick, 0);
    EXPECT_TRUE(stream->InsertEventAt(index, &note));
    return index;
  }
  // "time:key:length:velocity:channel" of every note of the track, in order.
  std::vector<std::string> Notes(int trackIndex) {
    std::vector<std::string> out;
    CTrack* track = seq->GetTrack(trackIndex);
    if (track == nullptr) return out;
    for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
      CStream* stream = track->GetStreams()->GetItem(s);
      for (int i = 0; i < stream->GetEventCount(); ++i) {
        TIME t = 0;
        CEvent* e = stream->GetEventAtTicks(i, &t);
        if (e->GetKind() != CEvent::kNote) continue;
        out.push_back(std::to_string(t) + ":" + std::to_string(e->GetDataByte(0) & 0x7F) + ":" +
                      std::to_string(e->GetDuration()) + ":" + std::to_string(e->GetNoteVel()) + ":" +
                      std::to_string(e->GetChannel()));
      }
    }
    return out;
  }
  // The steps done (an undone step no longer counts).
  int Entries() { return doc->GetUndoHistory().GetPosition(); }
  // The point on the row of the key at a tick.
  CPoint At(TIME tick, int key) const { return CPoint(grid->XOfTime(tick), (grid->GetTopPitch() - key) * grid->RowHeight() + 2); }
  void Send(UINT message, UINT flags, CPoint p) {
    grid->SendMessage(message, flags, MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y))));
  }
  // Press, moves along the way and release, with the same keys throughout.
  void Drag(CPoint from, const std::vector<CPoint>& via, CPoint to, UINT keys = 0) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON | keys, from);
    for (CPoint p : via) Send(WM_MOUSEMOVE, MK_LBUTTON | keys, p);
    Send(WM_MOUSEMOVE, MK_LBUTTON | keys, to);
    Send(WM_LBUTTONUP, keys, to);
  }
  void UseTool(int kind) {
    grid->SetTool(kind);
    ASSERT_EQ(grid->GetTool()->GetKind(), kind);
  }
  void ShowTracks(const std::vector<int>& tracks) {
    for (int index : tracks) {
      if (seq->GetTrack(index) == nullptr) CTrack::Create(seq, index, 0);
    }
    frame.SetTrackList(tracks);
  }

  int savedLineHeight = 0;
  int drumTrack = -1;
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
  HWND top = nullptr;
  CTimeRulerView ruler;
  CPianoRollView* grid = nullptr;
  CPianoRollViewFrame frame;
  std::vector<std::string> sent;
  std::function<void(CTrack*, const CEvent&)> savedPreview;
  CNoteToolSelect::DropFn savedDrop;
  CNoteToolSelect::DeleteFn savedDelete;
};

}  // namespace kvtest
