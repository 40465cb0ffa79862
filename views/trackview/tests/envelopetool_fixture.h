// The envelope tool's fixture: the bus data pane's first row, 100 px high, holding an envelope
// with two shapes; pixel helpers, drags, menus answered by id and a transport that tests drive.
#pragma once

#include "views/trackview/tests/mainsdata_fixture.h"

#include <tuple>

#include "app/ruler/snapgrid.h"
#include "app/selection/envelopemanager.h"
#include "app/shell/valuehelpers.h"
#include "automation/guids.h"
#include "core/tests/stream_fixture.h"
#include "edit/dialogs/editnodedlg.h"
#include "midi/transportedit.h"
#include "platform/ui/splitter.h"
#include "app/framework/appregkey.h"
#include "testing/automation_stubs.h"
#include "views/trackview/envelopetool.h"

namespace {

// One shape by pixels of the pane: start and end x, values and curve.
struct PixelShape {
  int from;
  int to;
  double v0;
  double v1;
  int curve;
};

// A shape as stored: start and end sample, values, curve.
using StoredShape = std::tuple<LONGLONG, LONGLONG, double, double, int>;

class Transport final : public ITransportControl {
 public:
  BOOL IsPlaying() override { return playing; }
  BOOL IsRecording() override { return recording; }
  BOOL playing = FALSE;
  BOOL recording = FALSE;
};


class EnvelopeToolTest : public MainsDataViewTest {
 protected:
  static constexpr int kHeight = 100;

  void SetUp() override {
    MainsDataViewTest::SetUp();
    if (HasFatalFailure()) return;
    kv::transport::InstallControl(&transport);
    CEnvelopeTool::s_shiftDown = [] { return shiftDown; };
    CEnvelopeTool::s_autoFillGaps = [] { return autoFill; };
    shiftDown = FALSE;
    autoFill = TRUE;
    AttachRuler();
    BeforeEnvelope();
    stream = MakeEnvelope(0);
    ASSERT_NE(stream, nullptr);
    pane->states.SetHeight(1, 0, kHeight, 0);
    tool = dynamic_cast<CEnvelopeTool*>(data->GetTool());
    ASSERT_NE(tool, nullptr);
    SetShapes({{40, 120, 0.25, 0.75, kCurveLinear}, {200, 260, 0.5, 0.5, kCurveLinear}});
  }
  void TearDown() override {
    CEnvelopeTool::s_trackMenu = savedMenu;
    CEnvelopeTool::s_runNodeDialog = savedDialog;
    kv::transport::InstallControl(nullptr);
    MainsDataViewTest::TearDown();
  }

  // Where a test puts its own automation in place before the envelope is made.
  virtual void BeforeEnvelope() {}

  LONGLONG Sample(int x) { return data->XToSample(x); }
  int X(LONGLONG sample) { return data->SampleToX(sample); }
  int Y(double value) { return data->ValueToY(0, value); }

  void SetShapes(const std::vector<PixelShape>& shapes) {
    stream->RemoveEvents(0, stream->GetEventCount(), 0);
    ITimeConvert* converter = doc->GetSeq()->GetTimeConverter();
    for (const PixelShape& s : shapes) {
      CXTime start(converter, XTimeUTicks{0}), length(converter, XTimeUTicks{0});
      start.SetSamples(Sample(s.from), 0);
      length.SetSamples(Sample(s.to) - Sample(s.from), 0);
      CEvent event = kvtest::ShapeEvent(converter, start, length, s.v0, s.v1, s.curve);
      ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event));
    }
    Paint();
  }
  // The pane builds its caches as it paints.
  void Paint() {
    data->ClearCaches(0);
    kv::ui::CRecordingDC dc(300, 300);
    data->OnDraw(&dc);
  }
  std::vector<StoredShape> Shapes() {
    std::vector<StoredShape> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      const CShapeEvent* s = stream->GetChildAt(i)->GetShape();
      if (s == nullptr) continue;
      out.emplace_back(s->GetStart().GetSamples(nullptr, 0), s->GetEndTime().GetSamples(nullptr, 0), s->GetStartValue(),
                       s->GetEndValue(), s->GetCurve());
    }
    return out;
  }
  void Down(int x, int y, UINT flags = 0) { data->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | flags, MAKELPARAM(x, y)); }
  void Move(int x, int y, UINT flags = 0) { data->SendMessage(WM_MOUSEMOVE, MK_LBUTTON | flags, MAKELPARAM(x, y)); }
  void Up(int x, int y, UINT flags = 0) { data->SendMessage(WM_LBUTTONUP, flags, MAKELPARAM(x, y)); }
  void Drag(int x0, int y0, int x1, int y1, UINT flags = 0) {
    Down(x0, y0, flags);
    Move((x0 + x1) / 2, (y0 + y1) / 2 + 4, flags);
    Move(x1, y1, flags);
    Up(x1, y1, flags);
    Paint();
  }
  CShapeCache* Cache() { return data->FindRowCache(0, stream); }
  // The row's cached node at the pixel, else null.
  CShapeCacheItem* NodeAt(int x) {
    CShapeCache* cache = Cache();
    if (cache == nullptr) return nullptr;
    for (CShapeCacheItem& node : cache->m_nodes)
      if (std::abs(X(node.GetSamples()) - x) <= 1) return &node;
    return nullptr;
  }
  int Steps() { return doc->GetUndoHistory().GetCount(); }

  // Answers the next menu with the id and keeps the items' states.
  void AnswerMenu(UINT id) {
    menuAnswer = id;
    menuStates.clear();
    CEnvelopeTool::s_trackMenu = [](CMenu* popup, CPoint, CWnd*) {
      for (UINT i = 0; i < popup->GetMenuItemCount(); ++i) {
        const UINT item = popup->GetMenuItemID(static_cast<int>(i));
        if (item != 0 && item != static_cast<UINT>(-1)) menuStates[item] = popup->GetMenuState(item, MF_BYCOMMAND);
      }
      return menuAnswer;
    };
  }
  void RightClick(int x, int y) {
    data->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
    Paint();
  }

  static BOOL shiftDown;
  static BOOL autoFill;
  static UINT menuAnswer;
  static std::map<UINT, UINT> menuStates;
  Transport transport;
  CStream* stream = nullptr;
  CEnvelopeTool* tool = nullptr;
  UINT (*savedMenu)(CMenu*, CPoint, CWnd*) = CEnvelopeTool::s_trackMenu;
  INT_PTR (*savedDialog)(CEditNodeDlg&) = CEnvelopeTool::s_runNodeDialog;
};
BOOL EnvelopeToolTest::shiftDown = FALSE;
BOOL EnvelopeToolTest::autoFill = TRUE;
UINT EnvelopeToolTest::menuAnswer = 0;
std::map<UINT, UINT> EnvelopeToolTest::menuStates;

}  // namespace
