// The bus strips pane: its strips from the engine's buses, their keys and rows, the strip drag
// with its undo step, and the pane's view-state record (round trip, an independent decoder, the
// no-strips flag, another bus set, damaged records).
#include "views/trackview/tests/mainsdata_fixture.h"

#include "app/framework/appregkey.h"
#include "views/trackview/trackviewfactory.h"
#include "testing/outsideprogram.h"

namespace {

TEST_F(MainsViewTest, TwoMainAndFourAuxBusesGiveSixRowsWithTheirKeysAndNames) {
  EXPECT_EQ(Keys(), (std::vector<int>{0x4000, 0x4001, 0x4100, 0x4101, 0x4102, 0x4103}));
  EXPECT_EQ(pane->CountMainStrips(), 2);
  EXPECT_EQ(pane->CountAuxStrips(), 4);
  EXPECT_EQ(pane->states.GetCount(1), 6);
  std::vector<CStripInfo> list;
  pane->ListStrips(&list);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0].kind, 3);
  EXPECT_EQ(list[2].kind, 4);
  EXPECT_STREQ(list[2].name, "Aux-Bus 1");
  EXPECT_STREQ(list[5].name, "Aux-Bus 4");
  EXPECT_EQ(list[4].strip, pane->FindStripByKey(0x4102));
  EXPECT_EQ(pane->GetStripPosition(pane->FindStripByKey(0x4102), FALSE), 4);
  EXPECT_EQ(pane->FindStripByKey(0x4104), nullptr);
  EXPECT_EQ(pane->FindStripByKey(0x4002), nullptr);
  // Rows are 18 pixels; below the last one they are counted on.
  EXPECT_EQ(pane->StripAtY(0), 0);
  EXPECT_EQ(pane->StripAtY(17), 0);
  EXPECT_EQ(pane->StripAtY(18), 1);
  EXPECT_EQ(pane->StripAtY(6 * 18 + 1), 6);
  EXPECT_EQ(pane->StripAtY(8 * 18 + 1), 8);

  // The track manager's list hides a bus strip and shows it again.
  list[1].shown = FALSE;
  EXPECT_TRUE(pane->ApplyShownStates(list));
  EXPECT_EQ(pane->GetStripCount(FALSE), 5);
  EXPECT_EQ(pane->ShownIndexToStrip(1), 2);
  pane->ToggleStripShown(0);
  EXPECT_EQ(pane->GetStripCount(FALSE), 4);
  EXPECT_EQ(pane->ShownIndexToStrip(9), 6);

  // Without a fx factory there are no aux strips; a rebuild keeps the states in step.
  kv::audio::SetFxBusServices(nullptr);
  pane->Rebuild(TRUE);
  EXPECT_EQ(Keys(), (std::vector<int>{0x4000, 0x4001}));
  EXPECT_EQ(pane->states.GetCount(1), 2);
}

TEST_F(MainsViewTest, MovingAStripIsOneUndoStep) {
  pane->MoveStrip(2, 5);
  EXPECT_EQ(Keys(), (std::vector<int>{0x4000, 0x4001, 0x4101, 0x4102, 0x4103, 0x4100}));
  pane->MoveStrip(5, 0);
  EXPECT_EQ(Keys(), (std::vector<int>{0x4100, 0x4000, 0x4001, 0x4101, 0x4102, 0x4103}));
  pane->MoveStrip(0, 9);  // out of range: nothing
  EXPECT_EQ(Keys(), (std::vector<int>{0x4100, 0x4000, 0x4001, 0x4101, 0x4102, 0x4103}));
  pane->MoveStrip(0, 2);

  ASSERT_TRUE(CCmdMoveStrip::Create(pane, 2, 5));
  const std::vector<int> moved{0x4000, 0x4001, 0x4101, 0x4102, 0x4103, 0x4100};
  EXPECT_EQ(Keys(), moved);
  CUndoHistory& history = doc->GetUndoHistory();
  ASSERT_EQ(history.GetCount(), 1);
  EXPECT_EQ(history.GetAt(0)->GetName(), "Ziehen und verschieben");
  ASSERT_TRUE(history.Undo());
  EXPECT_EQ(Keys(), (std::vector<int>{0x4000, 0x4001, 0x4100, 0x4101, 0x4102, 0x4103}));
  EXPECT_TRUE(history.GetAt(0)->CanRedo());
  ASSERT_TRUE(history.Redo());
  EXPECT_EQ(Keys(), moved);
}

// The bus menu's meter item switches the strip's meter and the pane's default follows the strips
// (on while one shows its meter); its hide item hides the strip through the pane.
TEST_F(MainsViewTest, TheBusMenusMeterItemSetsThePanesDefaultAndItsHideItemHidesTheStrip) {
  ASSERT_TRUE(pane->GetMetersShown());
  const int count = pane->GetStripCount(TRUE);
  for (int i = 0; i < count; ++i)
    ASSERT_TRUE(dynamic_cast<CTVBusStrip*>(pane->GetStrip(i, TRUE))->OnStripMenuCommand(CTVBusStrip::kCmdShowMeter, 0, 0));
  EXPECT_FALSE(pane->GetMetersShown());
  auto* second = dynamic_cast<CTVBusStrip*>(pane->GetStrip(1, TRUE));
  second->OnStripMenuCommand(CTVBusStrip::kCmdShowMeter, 0, 0);
  EXPECT_TRUE(second->IsMeterShown());
  EXPECT_TRUE(pane->GetMetersShown());
  const int shown = pane->GetStripCount(FALSE);
  ASSERT_TRUE(second->OnStripMenuCommand(CTVBusStrip::kCmdHideBus, 0, 0));
  EXPECT_EQ(pane->GetStripCount(FALSE), shown - 1);
  EXPECT_FALSE(second->IsShown());
}

TEST_F(MainsViewTest, DraggingMovesOnlyFromThreePixelsAndBelowTheLastRowGoesLast) {
  auto drag = [&](int y0, int x1, int y1) {
    pane->BeginStripDrag(pane->GetStrip(0, TRUE), POINT{0, 0});
    pane->ForceDragStart(POINT{5, y0});
    pane->OnMouseMove(0, CPoint(x1, y1));
    const int state = pane->GetDragState();
    pane->OnLButtonUp(0, CPoint(x1, y1));
    return state;
  };
  const std::vector<int> start = Keys();
  EXPECT_EQ(drag(20, 7, 22), 1);  // 2 pixels: still armed
  EXPECT_EQ(Keys(), start);
  EXPECT_EQ(pane->GetDragState(), 0);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  // "Aux-Bus 1" (row 2) dropped below the last row.
  EXPECT_EQ(drag(2 * 18 + 5, 5, 280), 2);
  EXPECT_EQ(Keys(), (std::vector<int>{0x4000, 0x4001, 0x4101, 0x4102, 0x4103, 0x4100}));
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Keys(), start);
}

// The meters run while the graph plays with meters shown, or while a preview sounds; not before
// the strips are ready, and not for a stopped graph or without one.
TEST_F(MainsViewTest, MetersStartWhileTheBusesSound) {
  FakeGraph graph;
  struct Case {
    bool withGraph;
    BOOL shown, stopped, previewIdle, ready;
    bool runs;
  } cases[] = {
      {true, TRUE, FALSE, TRUE, TRUE, true},   {true, TRUE, TRUE, TRUE, TRUE, false},
      {true, FALSE, FALSE, TRUE, TRUE, false}, {true, FALSE, TRUE, FALSE, TRUE, true},
      {false, TRUE, FALSE, TRUE, TRUE, false}, {true, TRUE, FALSE, TRUE, FALSE, false},
  };
  for (const Case& c : cases) {
    audio.graph = c.withGraph ? &graph : nullptr;
    graph.stopped = c.stopped;
    graph.previewIdle = c.previewIdle;
    pane->m_bMetersShown = c.shown;
    pane->EnableMeters(FALSE);
    pane->SetStripsReady(c.ready);
    pane->EnableMeters(TRUE);
    EXPECT_EQ(pane->IsMeterTimerRunning() != FALSE, c.runs)
        << c.withGraph << c.shown << c.stopped << c.previewIdle << c.ready;
    pane->SetStripsReady(TRUE);
  }
  pane->EnableMeters(FALSE);
  EXPECT_FALSE(pane->IsMeterTimerRunning());
  audio.graph = nullptr;
}

// The record as an independent reader sees it, little-endian, with python's struct and uuid.
std::string Decode(const std::vector<BYTE>& bytes) {
  const auto dir = std::filesystem::temp_directory_path() / ("busview_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto data = dir / "record.bin";
  const auto script = dir / "decode.py";
  std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  std::ofstream(script) << R"PY(import struct, sys, uuid
b = open(sys.argv[1], 'rb').read()
tag = uuid.UUID(bytes_le=b[0:16])
length, = struct.unpack_from('<I', b, 16)
version, shown, enable, rng, loc, style, setting, listlen, count = struct.unpack_from('<9i', b, 20)
out = ['%s' % str(tag).upper(), 'len=%d total=%d' % (length, len(b) - 20),
       'v=%d meters=%d,%d,%d,%d,%d setting=%d list=%d count=%d' % (version, shown, enable, rng, loc, style, setting, listlen, count)]
p = 56
keys = []
for i in range(count):
    key, n = struct.unpack_from('<iI', b, p)
    keys.append('%04X:%d' % (key, n))
    p += 8 + n
out.append(' '.join(keys))
out.append('end=%d' % (p == len(b)))
print('\n'.join(out))
)PY";
  std::string command = "python3 " + script.string() + " " + data.string();
  std::string output;
  if (FILE* pipe = kvtest::Popen(command)) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  return output;
}

TEST_F(MainsViewTest, TheViewStateRoundTripsAndAnIndependentDecoderReadsIt) {
  pane->m_bMetersShown = FALSE;
  pane->m_dwMeterEnable = 2;  // the automation mute bit of older records
  pane->m_nMeterRange = 48;
  pane->m_dwMeterLocation = 5;
  pane->m_dwMeterOptions = 3;
  pane->states.SetNameWidth(1, 77);
  pane->MoveStrip(2, 5);
  pane->states.SetHeight(1, 1, 40, 3);
  const std::vector<BYTE> bytes = Saved(FALSE);
  const std::string decoded = Decode(bytes);
  EXPECT_NE(decoded.find("3A296F80-E8AC-11D4-9CD4-0050DAC9CAC1"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("v=6 meters=0,2,48,5,3 setting=77"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("count=6"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("4000:"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("4103:"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("4100:"), decoded.find("4103:") + 1) << decoded;
  EXPECT_NE(decoded.find("end=1"), std::string::npos) << decoded;
  EXPECT_NE(decoded.find(std::string("len=") + std::to_string(bytes.size() - 20) + " "), std::string::npos) << decoded;

  TestMains* again = Reloaded(bytes);
  EXPECT_EQ(Keys(again), (std::vector<int>{0x4000, 0x4001, 0x4101, 0x4102, 0x4103, 0x4100}));
  EXPECT_FALSE(again->m_bMetersShown);
  EXPECT_EQ(again->m_dwMeterEnable, 1u);  // bit 1 became bit 0
  EXPECT_EQ(again->m_nMeterRange, 48);
  EXPECT_EQ(again->m_dwMeterLocation, 5u);
  EXPECT_EQ(again->m_dwMeterOptions, 3u);
  int setting = 0;
  again->states.GetNameWidth(1, &setting);
  EXPECT_EQ(setting, 77);
  StripState state;
  ASSERT_EQ(again->states.GetState(1, 1, &state), S_OK);
  EXPECT_EQ(state.height, 40);
  std::vector<CStripInfo> list;
  again->ListStrips(&list);
  EXPECT_STREQ(list[5].name, "Aux-Bus 1");
  again->DestroyWindow();

  // The no-strips flag: count 0, only the meters and the setting come back.
  const std::vector<BYTE> bare = Saved(TRUE);
  EXPECT_NE(Decode(bare).find("count=0"), std::string::npos);
  again = Reloaded(bare);
  EXPECT_EQ(Keys(again), (std::vector<int>{0x4000, 0x4001, 0x4100, 0x4101, 0x4102, 0x4103}));
  EXPECT_EQ(again->m_nMeterRange, 48);
  again->DestroyWindow();

  // Another bus set: a saved key without a strip keeps the default order.
  audio.mains = 1;
  again = Reloaded(bytes);
  EXPECT_EQ(Keys(again), (std::vector<int>{0x4000, 0x4100, 0x4101, 0x4102, 0x4103}));
  again->DestroyWindow();
}

TEST_F(MainsViewTest, ForeignRecordsOtherTagsAndLengths) {
  auto le = [](std::vector<BYTE>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  auto tagged = [](const GUID& g) {
    std::vector<BYTE> b(16);
    std::memcpy(b.data(), &g, 16);
    return b;
  };
  struct Case {
    std::uint32_t length;
    std::size_t body;
    ULONGLONG end;  // where the file is left
  };
  // The foreign record's length counts itself; outside 4..bytes left the rest is skipped.
  for (const Case& c : {Case{12, 8, 28}, Case{4, 0, 20}, Case{3, 8, 28}, Case{100, 8, 28}, Case{0xFFFFFFFF, 8, 28}}) {
    std::vector<BYTE> b = tagged(GUID_BusViewForeign);
    le(b, c.length);
    b.resize(b.size() + c.body, 0xAB);
    b.resize(b.size() + 4, 0xCD);  // what follows
    CMemFile file;
    file.Write(b.data(), static_cast<UINT>(b.size()));
    file.SeekToBegin();
    EXPECT_TRUE(pane->LoadViewState(&file, 0)) << c.length;
    if (c.length >= 4 && c.length - 4 <= c.body + 4)
      EXPECT_EQ(file.GetPosition(), 20 + c.length - 4) << c.length;
    else
      EXPECT_EQ(file.GetPosition(), file.GetLength()) << c.length;
  }
  // Another tag: FALSE with its 16 bytes read.
  std::vector<BYTE> other = tagged(GUID_TVStripState);
  le(other, 4);
  CMemFile file;
  file.Write(other.data(), static_cast<UINT>(other.size()));
  file.SeekToBegin();
  EXPECT_FALSE(pane->LoadViewState(&file, 0));
  EXPECT_EQ(file.GetPosition(), 16u);
}

TEST_F(MainsViewTest, CutAndMutatedRecordsKeepTheDefaultsOrder) {
  pane->MoveStrip(0, 5);
  pane->m_nMeterRange = 36;
  const std::vector<BYTE> bytes = Saved(FALSE);
  const std::vector<int> defaults{0x4000, 0x4001, 0x4100, 0x4101, 0x4102, 0x4103};
  const std::vector<int> saved = Keys();
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    TestMains* again = Reloaded(part);
    const std::vector<int> keys = Keys(again);
    EXPECT_TRUE(keys == defaults || keys == saved) << cut;
    EXPECT_EQ(keys.size(), 6u) << cut;
    again->DestroyWindow();
  }
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 random(seed);
    std::vector<BYTE> mutated = bytes;
    for (int n = 0; n < 4; ++n) mutated[random() % mutated.size()] = static_cast<BYTE>(random());
    TestMains* again = Reloaded(mutated);
    EXPECT_EQ(Keys(again).size(), 6u) << seed;
    again->DestroyWindow();
  }
}

TEST_F(MainsDataViewTest, RowsAndKeys) {
  EXPECT_EQ(CMainsDataView::StripKey(pane->GetStrip(4, TRUE)), 0x4102);
  EXPECT_EQ(CMainsDataView::StripKey(nullptr), -1);
  EXPECT_EQ(CMainsDataView::KeyToBusIndex(0x4102), 2);
  EXPECT_EQ(CMainsDataView::KeyToBusIndex(0x4001), 1);
  EXPECT_EQ(CMainsDataView::KeyToBusIndex(12), -1);
  EXPECT_EQ(data->KeyToRow(0x4102), 4);
  EXPECT_EQ(data->KeyToRow(0x4001), 1);
  GUID kind{};
  DWORD number = 0;
  ASSERT_EQ(CMainsDataView::StripContainer(pane->GetStrip(3, TRUE), &kind, &number), S_OK);
  EXPECT_EQ(kind, GUID_AudAuxBusContainer);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(CMainsDataView::StripContainer(nullptr, &kind, &number), E_FAIL);

  // A strip without envelopes has no streams; a row without a strip none at all.
  std::vector<CStream*> streams;
  EXPECT_TRUE(data->GetRowStreams(4, &streams));
  EXPECT_TRUE(streams.empty());
  EXPECT_FALSE(data->GetRowStreams(6, &streams));
  EXPECT_EQ(CMainsDataView::StreamKey(nullptr), -1);
  // Rows of 18 pixels, counted on below the last one.
  EXPECT_EQ(data->YToStripIndex(17), 0);
  EXPECT_EQ(data->YToStripIndex(4 * 18 + 2), 4);
  EXPECT_EQ(data->YToStripIndex(8 * 18 + 2), 8);
}

// The envelope menu of a row: none below the last row; the bus's parameters from the first id; a
// choice without an envelope is one undo step that makes it, a second one only shows or hides it.
TEST_F(MainsDataViewTest, TheEnvelopeMenuCreatesOneStepAndThenTogglesTheEnvelope) {
  EXPECT_EQ(data->BuildContextMenu(CPoint(20, 6 * 18 + 5)), nullptr);
  std::string envelopes;
  std::vector<MenuItem> items = EnvelopeItems(3 * 18 + 5, &envelopes);
  EXPECT_EQ(envelopes, "&Hüllkurven");
  EXPECT_EQ(data->GetContextKey(), 0x4101);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, 55296u);
  EXPECT_EQ(items[0].text, "Aux-Return Master");
  EXPECT_EQ(items[1].id, 55297u);
  EXPECT_EQ(items[1].text, "Aux-Return Master Balance");
  EXPECT_FALSE(items[0].checked);
  // A main bus row names its own parameters.
  const std::vector<MenuItem> main = EnvelopeItems(1 * 18 + 5);
  ASSERT_EQ(main.size(), 2u);
  EXPECT_EQ(main[0].text, "Gesamtlautstärke");
  EXPECT_EQ(main[1].text, "Gesamt-Balance");

  EnvelopeItems(3 * 18 + 5);
  CUndoHistory& history = doc->GetUndoHistory();
  const int steps = history.GetCount();
  data->OnEnvelopeCommand(55296);
  ASSERT_EQ(history.GetCount(), steps + 1);
  EXPECT_EQ(history.GetUndoMenuText().find("Hüllkurve erzeugen") != std::string::npos, true)
      << history.GetUndoMenuText();
  ASSERT_EQ(BusStreams().size(), 1u);
  CStream* made = BusStreams()[0];
  EXPECT_EQ(CMainsDataView::StreamKey(made), 0x4101);
  EXPECT_EQ(made->GetContentType(), CStream::kContentEnvelope);
  EXPECT_EQ(made->GetShown(), 1);
  EXPECT_EQ(made->GetEventCount(), 1);
  std::vector<CStream*> rowStreams;
  ASSERT_TRUE(data->GetRowStreams(3, &rowStreams));
  EXPECT_EQ(rowStreams, std::vector<CStream*>{made});
  EXPECT_TRUE(EnvelopeItems(3 * 18 + 5)[0].checked);

  // A second choice hides it, a third shows it again; neither is a step. Ids past the list and a
  // menu for another row leave the envelope alone.
  data->OnEnvelopeCommand(55296);
  EXPECT_EQ(made->GetShown(), 0);
  EXPECT_FALSE(EnvelopeItems(3 * 18 + 5)[0].checked);
  data->OnEnvelopeCommand(55296);
  EXPECT_EQ(made->GetShown(), 1);
  for (UINT id : {55298u, 55807u, 55295u}) data->OnEnvelopeCommand(id);
  EXPECT_EQ(history.GetCount(), steps + 1);
  EXPECT_EQ(BusStreams().size(), 1u);
  EXPECT_EQ(made->GetShown(), 1);

  // Undo takes the envelope out, redo puts it back.
  ASSERT_TRUE(history.Undo());
  EXPECT_TRUE(BusStreams().empty());
  ASSERT_TRUE(history.Redo());
  ASSERT_EQ(BusStreams().size(), 1u);
  EXPECT_EQ(CMainsDataView::StreamKey(BusStreams()[0]), 0x4101);
  EXPECT_EQ(BusStreams()[0]->GetEventCount(), 1);
}

// Alt-drag over two rows selects every event of their shown envelopes and sets the time range
// rounded outward to the grid; a plain click deselects, with Shift or Ctrl it does not.
TEST_F(MainsDataViewTest, AltDragSelectsTheRowsEnvelopesAndAPlainClickDeselects) {
  AttachRuler();
  CStream* main = MakeEnvelope(0);
  CStream* second = MakeEnvelope(3);
  CStream* third = MakeEnvelope(4);
  CStream* hidden = MakeEnvelope(5);
  ASSERT_TRUE(main && second && third && hidden);
  // The sequence is empty, so their first shapes have no length: each becomes one of 20 s.
  for (CStream* stream : {main, second, third, hidden}) {
    CShapeEvent* shape = CShapeEvent::Create(doc->GetSeq()->GetTimeConverter());
    CXTime length(doc->GetSeq()->GetTimeConverter());
    length.SetSeconds(20.0);
    shape->SetDuration(length);
    shape->SetStartValue(0.5);
    shape->SetEndValue(0.5);
    shape->SetCurve(2);
    CEvent event(*shape);
    CShapeEvent::Destroy(shape);
    stream->RemoveEvents(0, 1, 1);
    ASSERT_TRUE(stream->InsertEventAt(0, &event));
  }
  EnvelopeItems(5 * 18 + 5);
  data->OnEnvelopeCommand(55296);
  ASSERT_EQ(hidden->GetShown(), 0);
  CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
  ASSERT_NE(selection, nullptr);
  // The pane's mouse tool is the plain one of id 1; it declines the presses below.
  ASSERT_NE(data->GetTool(), nullptr);
  EXPECT_EQ(data->GetTool()->m_nToolId, CMouseTool::kEnvelope);

  // A grid of quarter notes.
  CSnapGrid& grid = ruler->GetSnapGrid();
  grid.SetDocument(doc.get());
  grid.m_bOn = TRUE;
  grid.SetMode(CSnapGrid::kMusical);
  grid.m_nResolution = 960;
  const int x0 = 37, x1 = 151;
  ASSERT_EQ(data->GridStepAt(data->XToTime(x1, FALSE)), 960 * kUTicksPerTick);
  const LONGLONG raw0 = data->XToTime(x0, FALSE), raw1 = data->XToTime(x1, FALSE);
  kv::ui::testing::PressKey(VK_MENU);
  Pump();
  ASSERT_NE(::GetKeyState(VK_MENU) & 0x8000, 0);
  data->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, 3 * 18 + 4));
  data->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(90, 4 * 18 + 2));
  data->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x1, 5 * 18 + 9));
  // Only the selected envelopes are drawn anew: the rows of the second and third.
  RECT dirty{};
  ASSERT_TRUE(data->GetUpdateRect(&dirty));
  EXPECT_EQ(dirty.top, 3 * 18 - 1);
  EXPECT_EQ(dirty.bottom, 5 * 18 + 1);
  kv::ui::testing::ReleaseKey(VK_MENU);
  Pump();
  EXPECT_TRUE(selection->IsEventSelected(second, 0));
  EXPECT_TRUE(selection->IsEventSelected(third, 0));
  EXPECT_FALSE(selection->IsEventSelected(main, 0));
  EXPECT_FALSE(selection->IsEventSelected(hidden, 0));
  CXTime startBase, startOffset, endBase, endOffset;
  selection->GetTimeRangeParts(&startBase, &startOffset, &endBase, &endOffset);
  const LONGLONG start = startBase.GetUTicks() + startOffset.GetUTicks();
  const LONGLONG end = endBase.GetUTicks() + endOffset.GetUTicks();
  EXPECT_LE(start, raw0);
  EXPECT_GE(end, raw1);
  EXPECT_EQ(grid.SnapTime(start), start);
  EXPECT_EQ(grid.SnapTime(end), end);
  EXPECT_LT(end - start, raw1 - raw0 + 2 * data->GridStepAt(raw1));
  // The painting dots the range in the rows of the selected envelopes only.
  const auto bandRows = [&] {
    kv::ui::CRecordingDC dc(300, 300);
    data->OnDraw(&dc);
    std::set<int> tops;
    for (const auto& call : dc.Recorder().Calls()) {
      int x = 0, y = 0, w = 0, h = 0;
      if (call.name == "BitBlt" && std::sscanf(call.args.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h) == 4) tops.insert(y);
    }
    return tops;
  };
  EXPECT_EQ(bandRows(), (std::set<int>{3 * 18, 4 * 18}));

  // A click with Shift or Ctrl keeps the selection; a plain one clears it and, with the option
  // on, moves the now time.
  for (UINT key : {static_cast<UINT>(MK_SHIFT), static_cast<UINT>(MK_CONTROL)}) {
    data->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | key, MAKELPARAM(200, 3));
    data->SendMessage(WM_LBUTTONUP, key, MAKELPARAM(200, 3));
    EXPECT_TRUE(selection->IsEventSelected(second, 0)) << key;
  }
  const LONGLONG nowBefore = ruler->GetNowTime();
  data->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 3));
  data->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 3));
  EXPECT_FALSE(selection->IsEventSelected(second, 0));
  EXPECT_FALSE(selection->IsEventSelected(third, 0));
  EXPECT_TRUE(bandRows().empty());
  EXPECT_EQ(ruler->GetNowTime(), nowBefore);
  data->movesNow = TRUE;
  g_bPlaying = TRUE;
  data->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 3));
  data->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 3));
  g_bPlaying = FALSE;
  EXPECT_EQ(ruler->GetNowTime(), nowBefore);
  data->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 3));
  data->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 3));
  EXPECT_EQ(ruler->GetNowTime(), data->XToTime(200, TRUE));
  EXPECT_NE(data->XToTime(200, TRUE), nowBefore);
}

// Hiding every bus envelope deselects their events; showing them again shows every one.
TEST_F(MainsDataViewTest, HidingEveryBusEnvelopeDeselectsTheirEvents) {
  AttachRuler();
  CStream* first = MakeEnvelope(0);
  CStream* second = MakeEnvelope(3);
  ASSERT_TRUE(first && second);
  CTrkEvtSelection* selection = doc->GetDocSelection()->GetSelection();
  ASSERT_NE(selection, nullptr);
  for (CStream* stream : {first, second}) ASSERT_TRUE(selection->SelectAllEvents(stream));
  data->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  data->ShowAllBusEnvelopes(FALSE);
  for (CStream* stream : {first, second}) {
    EXPECT_EQ(stream->GetShown(), 0);
    EXPECT_FALSE(selection->IsEventSelected(stream, 0));
  }
  data->ShowAllBusEnvelopes(TRUE);
  for (CStream* stream : {first, second}) EXPECT_EQ(stream->GetShown(), 1);
}

// A stream's drawn extent: from its start (0 before the origin) to a pixel past its end (past the
// client when the end is out of sight), in the row of its bus, a pixel wider above and below. The
// now line follows the ruler; the colour hint gives every cached stream its parameter's colour
// again.
TEST_F(MainsDataViewTest, StreamRectsTheNowLineAndRecolouring) {
  AttachRuler();
  CStream* stream = MakeEnvelope(3);
  ASSERT_NE(stream, nullptr);
  ITimeConvert* converter = doc->GetSeq()->GetTimeConverter();
  CXTime t(converter);
  t.SetSeconds(1.0);
  stream->SetStart(t);
  t.SetSeconds(2.0);
  stream->SetLength(t);
  const LONGLONG start = stream->GetStart().GetUTicks(), end = stream->GetEnd().GetUTicks();
  CRect client;
  data->GetClientRect(&client);
  const LONGLONG visible = ruler->XToTime(client.Width());
  struct Case {
    LONGLONG origin;
    int left, right;
  } cases[] = {
      {0, ruler->TimeToX(start), ruler->TimeToX(end) + 1},
      {start + 1, 0, ruler->TimeToX(end - start - 1) + 1},
      {end - visible - 1000, start < end - visible - 1000 ? 0 : ruler->TimeToX(start - (end - visible - 1000)),
       client.Width() + 2},
  };
  ASSERT_LT(cases[0].right, client.Width());
  for (const Case& c : cases) {
    data->SetTimeOrigin(c.origin);
    RECT r{};
    data->GetStreamRect(stream, &r);
    EXPECT_EQ(r.left, c.left) << c.origin;
    EXPECT_EQ(r.right, c.right) << c.origin;
    EXPECT_EQ(r.top, 3 * 18 - 1);
    EXPECT_EQ(r.bottom, 4 * 18 + 1);
  }
  data->SetTimeOrigin(0);
  // The now line follows the ruler's now time.
  ruler->SetNow(ruler->XToTime(120));
  data->OnUpdate(nullptr, 13, nullptr);
  EXPECT_EQ(data->m_tNow, ruler->XToTime(120));
  // Drawn once, so that a cache holds the stream.
  data->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_NE(data->FindRowCache(3, stream), nullptr);
  stream->SetColor(0x123456);
  data->OnUpdate(nullptr, 24, nullptr);
  EXPECT_EQ(static_cast<COLORREF>(stream->GetColor()), CEnvelopeManager::GetParamColor(PARAMTYPE_GAIN, 0));
  EXPECT_NE(CEnvelopeManager::GetParamColor(PARAMTYPE_GAIN, 0), static_cast<COLORREF>(0x123456));
  // Taken out by an undo, the stream's caches go with it; the colour hint then asks no cache of it.
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  const CHintObject gone(16, kv::hint::StreamRef{stream});
  data->OnUpdate(nullptr, 16, const_cast<CHintObject*>(&gone));
  EXPECT_EQ(data->FindRowCache(3, stream), nullptr);
  data->OnUpdate(nullptr, 24, nullptr);
}

// With "UseMinClipWidth" a stream shorter than "MinClipWidth" - 1 ticks is drawn that long; a
// longer one keeps its own end.
TEST_F(MainsDataViewTest, AShortStreamIsDrawnAtTheMinimumClipWidth) {
  {
    CAppRegKey key("Track View", TRUE);
    ASSERT_TRUE(key.SetDword("UseMinClipWidth", 1));
    ASSERT_TRUE(key.SetDword("MinClipWidth", 960));
  }
  data->DestroyWindow();
  data = new TestData();
  data->SetStripsPane(pane);
  ASSERT_TRUE(data->Create(nullptr, "data", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 300}, CWnd::FromHandle(top), 3));
  data->SetDocument(doc.get());
  AttachRuler();
  CStream* stream = MakeEnvelope(3);
  ASSERT_NE(stream, nullptr);
  ITimeConvert* converter = doc->GetSeq()->GetTimeConverter();
  for (const TIME ticks : {TIME{10}, TIME{958}, TIME{959}, TIME{1920}}) {
    stream->SetStart(CXTime(converter, TIME{480}));
    stream->SetLength(CXTime(converter, ticks));
    RECT r{};
    data->GetStreamRect(stream, &r);
    const LONGLONG start = stream->GetStart().GetUTicks();
    const LONGLONG end = ticks < 959 ? start + 960 * kUTicksPerTick : stream->GetEnd().GetUTicks();
    EXPECT_EQ(r.right, ruler->TimeToX(end) + 1) << ticks;
  }
  CAppRegKey("Track View", TRUE).SetDword("UseMinClipWidth", 0);
}

// The pane takes drops on its window from its creation to its end; it sets the cursor itself
// (the tool or the mouse move does), and hint 22 goes to the tool without repainting the pane.
TEST_F(MainsDataViewTest, TheWindowTakesDropsSetsItsOwnCursorAndHandsHint22ToTheTool) {
  AttachRuler();
  const HWND window = data->m_hWnd;
  COleDropTarget* target = COleDropTarget::FromWindow(window);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->GetWindow(), data);
  EXPECT_EQ(data->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
  data->ValidateRect(nullptr);
  data->OnUpdate(nullptr, 22, nullptr);
  RECT dirty{};
  EXPECT_FALSE(data->GetUpdateRect(&dirty)) << "hint 22 repainted the pane";
  data->OnUpdate(nullptr, 2, nullptr);
  EXPECT_TRUE(data->GetUpdateRect(&dirty)) << "another hint repaints it";
  data->DestroyWindow();
  data = nullptr;
  EXPECT_EQ(COleDropTarget::FromWindow(window), nullptr);
}

// With the frame's measure lines on, the pane draws a line from its top to its bottom at the
// measures in view; off, none.
TEST_F(MainsDataViewTest, MeasureLinesCrossThePaneWhenTheFrameShowsThem) {
  CTrackViewFrame frame;
  data->frame = &frame;
  AttachRuler();
  ruler->SetZoom(10.0f);  // a 4/4 measure is 40 pixels
  const auto fullLines = [&] {
    kv::ui::CRecordingDC dc(300, 300);
    kv::ui::DrawRecorder recorder;
    kv::ui::SetDcRecorder(dc.GetSafeHdc(), &recorder);
    data->OnDraw(&dc);
    kv::ui::SetDcRecorder(dc.GetSafeHdc(), nullptr);
    int count = 0;
    for (const std::string& line : recorder.Lines({"LineTo"})) count += line.find(",300)") != std::string::npos ? 1 : 0;
    return count;
  };
  frame.SetShowMeasureLines(FALSE);
  EXPECT_EQ(fullLines(), 0);
  frame.SetShowMeasureLines(TRUE);
  EXPECT_GE(fullLines(), 7);
  data->frame = nullptr;
}

// A horizontal request is answered by the ruler's steps and left to the ruler, which moves the
// column; the origin it hands down moves the dragged range; the rows follow the strips pane.
TEST_F(MainsDataViewTest, AScrollRequestAsksTheRulerAndTheOriginCarriesTheDraggedRange) {
  AttachRuler();
  data->m_dragged.range = ToolViewRange{1000, 5000, 0, 1};
  EXPECT_FALSE(data->OnScroll(0xFFFF, 0, TRUE));
  EXPECT_FALSE(data->OnScroll(MAKEWORD(SB_LINELEFT, 0xFF), 0, TRUE));
  EXPECT_TRUE(data->OnScroll(MAKEWORD(SB_LINERIGHT, 0xFF), 0, TRUE));
  EXPECT_TRUE(data->OnScroll(MAKEWORD(SB_LINERIGHT, 0xFF), 0, FALSE));
  EXPECT_EQ(data->m_tOrigin, 0);
  EXPECT_TRUE(data->OnScroll(MAKEWORD(0xFF, SB_LINEDOWN), 0, TRUE));
  data->SetTimeOrigin(3840);
  EXPECT_EQ(data->m_dragged.range.start, 1000 + 3840);
  EXPECT_EQ(data->m_dragged.range.end, 5000 + 3840);
  data->SetTimeOrigin(0);
  EXPECT_EQ(data->m_dragged.range.start, 1000);
}

}  // namespace
