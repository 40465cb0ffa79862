// The bus strips pane and the bus data pane over a test document: two main and four aux buses,
// their strips pane, and the data pane beside it with a ruler for the mouse gestures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/undo/undohistory.h"
#include "base/ui/uiservices.h"
#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"
#include "audio/mix/fxbus.h"
#include "core/seq.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/testing.h"
#include "testing/fxbus_fake.h"
#include "ui_test_util.h"
#include "views/trackview/mainsview.h"
#include "views/trackview/strips/tvbusstrip.h"
#include "views/trackview/tvstate.h"

namespace {

class FakeGraph final : public IAudFilterGraph {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Invalidate() override { return S_OK; }
  BOOL IsStopped() override { return stopped; }
  BOOL IsPreviewIdle() override { return previewIdle; }
  BOOL stopped = TRUE;
  BOOL previewIdle = TRUE;
};

class BusesAudio final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return KVComPtr<IAudFilterGraph>(graph); }
  IAudFilterGraph* graph = nullptr;
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return KVComPtr<IAutomationDoc>(automation); }
  int GetVirtualBusCount() override { return mains; }
  int mains = 2;
  IAutomationDoc* automation = nullptr;
};

using kvtest::AuxBuses;

class TestMains : public CMainsView {
 public:
  CTVStateManager* GetStateManager() const override { return const_cast<CTVStateManager*>(&states); }
  void SetDocument(CDocument* document) { m_pDocument = document; }
  // The press point a drag measures from (the real cursor is elsewhere).
  void ForceDragStart(POINT point) { m_ptDragStart = point; }
  CTVStateManager states;
};

class MainsViewTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::app::InstallUiServices();
    kv::audio::SetFxBusServices(&buses);
    doc = std::make_unique<CKorvantaDoc>();
    doc->GetSeq()->m_pAudDoc = &audio;
    top = kvtest::MakeTop("buses", 10, 10, 400, 400);
    pane = MakePane();
  }
  void TearDown() override {
    if (pane != nullptr && ::IsWindow(pane->m_hWnd)) pane->DestroyWindow();
    doc->GetSeq()->m_pAudDoc = nullptr;
    doc.reset();
    kv::audio::SetFxBusServices(nullptr);
    UiTest::TearDown();
  }
  TestMains* MakePane() {
    auto* made = new TestMains();
    made->SetDocument(doc.get());
    EXPECT_TRUE(made->Create(nullptr, "buses", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 300}, CWnd::FromHandle(top), 1));
    made->Rebuild(TRUE);
    Pump();
    return made;
  }
  // The strips' keys in position order.
  std::vector<int> Keys(CMainsView* of = nullptr) {
    CMainsView* p = of != nullptr ? of : pane;
    std::vector<int> keys;
    for (int i = 0; i < p->GetStripCount(TRUE); ++i)
      if (auto* strip = dynamic_cast<CTVBusStrip*>(p->GetStrip(i, TRUE))) keys.push_back(strip->GetKey());
    return keys;
  }
  std::vector<BYTE> Saved(BOOL noStrips) {
    CMemFile file;
    pane->SaveViewState(&file, noStrips);
    std::vector<BYTE> bytes(static_cast<std::size_t>(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
  }
  // A new pane that reads the record first.
  TestMains* Reloaded(const std::vector<BYTE>& bytes) {
    auto* made = new TestMains();
    made->SetDocument(doc.get());
    EXPECT_TRUE(made->Create(nullptr, "buses2", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 300}, CWnd::FromHandle(top), 2));
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    made->LoadViewState(&file, 0);
    made->Rebuild(TRUE);
    return made;
  }
  BusesAudio audio;
  AuxBuses buses;
  std::unique_ptr<CKorvantaDoc> doc;
  HWND top = nullptr;
  TestMains* pane = nullptr;
};

}  // namespace

#include "audio/base/audenginedoc.h"
#include <algorithm>
#include <cstdio>
#include <set>

#include "app/ruler/xtimeruler.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "audio/mix/paramconnection.h"
#include "core/event.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/tests/envelope_fakes.h"
#include "platform/ui/recorder.h"
#include "core/track.h"
#include "views/trackview/mainsdataview.h"


namespace {

class TestData : public CMainsDataView {
 public:
  void SetDocument(CDocument* document) { m_pDocument = document; }
  BOOL MovesNowOnClick(BOOL right) override { return right ? FALSE : movesNow; }
  CTrackViewFrame* GetFrame() override { return frame != nullptr ? frame : CMainsDataView::GetFrame(); }
  BOOL movesNow = FALSE;
  CTrackViewFrame* frame = nullptr;
};

class MainsDataViewTest : public MainsViewTest {
 protected:
  void SetUp() override {
    MainsViewTest::SetUp();
    audio.automation = &automation;
    CKorvantaDoc::CreateMainsTrack(doc->GetSeq());
    data = new TestData();
    data->SetStripsPane(pane);
    ASSERT_TRUE(data->Create(nullptr, "data", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 300}, CWnd::FromHandle(top), 3));
    data->SetDocument(doc.get());
  }
  void TearDown() override {
    if (data != nullptr && ::IsWindow(data->m_hWnd)) data->DestroyWindow();
    if (ruler != nullptr && ::IsWindow(ruler->m_hWnd)) ruler->DestroyWindow();
    MainsViewTest::TearDown();
  }
  // A time ruler over the document for the mouse gestures.
  void AttachRuler() {
    ruler = new CXTimeRulerView();
    CCreateContext context;
    context.m_pCurrentDoc = doc.get();
    ASSERT_TRUE(ruler->Create(nullptr, "ruler", WS_CHILD | WS_VISIBLE, RECT{0, 300, 300, 330}, CWnd::FromHandle(top), 4,
                              &context));
    ruler->OnInitialUpdate();
    data->SetRuler(ruler);
    data->OnInitialUpdate();
  }
  // The menu's envelope items (id, text, checked) for the row at y.
  struct MenuItem {
    UINT id;
    std::string text;
    bool checked;
  };
  std::vector<MenuItem> EnvelopeItems(int y, std::string* popupText = nullptr) {
    std::vector<MenuItem> items;
    CMenu* popup = data->BuildContextMenu(CPoint(20, y));
    if (popup == nullptr) return items;
    for (UINT i = 0; i < popup->GetMenuItemCount(); ++i) {
      CMenu* sub = popup->GetSubMenu(static_cast<int>(i));
      if (sub == nullptr) continue;
      if (popupText != nullptr) {
        CString text;
        popup->GetMenuString(i, text, MF_BYPOSITION);
        *popupText = static_cast<const char*>(text);
      }
      for (UINT j = 0; j < sub->GetMenuItemCount(); ++j) {
        CString text;
        sub->GetMenuString(j, text, MF_BYPOSITION);
        const UINT id = sub->GetMenuItemID(static_cast<int>(j));
        items.push_back({id, static_cast<const char*>(text), (sub->GetMenuState(id, MF_BYCOMMAND) & MF_CHECKED) != 0});
      }
    }
    return items;
  }
  std::vector<CStream*> BusStreams() {
    std::vector<CStream*> out;
    KVArray<CStream*>* all = doc->GetMainsTrack()->GetStreams();
    for (int i = 0; i < all->GetCount(); ++i) out.push_back(all->GetItem(i));
    return out;
  }
  // Makes the row's envelope of the first menu item through the menu.
  CStream* MakeEnvelope(int row) {
    const std::vector<MenuItem> items = EnvelopeItems(row * 18 + 5);
    if (items.empty()) return nullptr;
    const std::vector<CStream*> before = BusStreams();
    data->OnEnvelopeCommand(items[0].id);
    for (CStream* stream : BusStreams())
      if (std::find(before.begin(), before.end(), stream) == before.end()) return stream;
    return nullptr;
  }
  kvtest::FakeConnectionFactory connections;
  kvtest::NullAutomationDoc automation;
  TestData* data = nullptr;
  CXTimeRulerView* ruler = nullptr;
};

}  // namespace
