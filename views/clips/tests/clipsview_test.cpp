// The clips pane in a project's track view: its settings, first position, rows and clip geometry,
// hit tests, band and automation selection, the dump and what it draws.
#include "clipspane_fixture.h"
#include "testing/filesizelimit.h"

namespace {

TEST_F(ClipsPaneTest, SettingsFollowTheProcessorAndTheStore) {
  struct Case {
    int processor;
    BOOL contents, playing;
    int scanBack;
  };
  for (const Case& c : {Case{386, FALSE, FALSE, 16}, Case{486, FALSE, FALSE, 64}, Case{586, TRUE, TRUE, 128}}) {
    CClipsView::SetProcessorTypeSource([&] { return c.processor; });
    CClipsView view;
    EXPECT_EQ(view.m_bDrawClipContents, c.contents) << c.processor;
    EXPECT_EQ(view.m_bDrawPlayingAudio, c.playing) << c.processor;
    EXPECT_EQ(view.m_nScanBack, c.scanBack) << c.processor;
    EXPECT_EQ(view.m_bDrawClipNames, TRUE);
    EXPECT_EQ(view.m_nAudioViewer, 1);
    EXPECT_EQ(view.m_nMidiViewer, 4);
  }
  CClipsView::SetProcessorTypeSource(nullptr);
  CAppRegKey("Track View", TRUE).SetDword("AudioViewer", 3);
  CAppRegKey("Track View", TRUE).SetDword("DrawClipNames", 0);
  const int before = CClipsView::GetSharedGdiCount();
  CClipsView first;
  const UINT format = CClipsView::GetDragFormat();
  {
    CClipsView second;
    EXPECT_EQ(second.m_nAudioViewer, 3);
    EXPECT_EQ(second.m_bDrawClipNames, FALSE);
    EXPECT_EQ(CClipsView::GetSharedGdiCount(), before + 2);
    EXPECT_EQ(CClipsView::GetDragFormat(), format);
  }
  EXPECT_NE(format, 0u);
  EXPECT_EQ(CClipsView::GetSharedGdiCount(), before + 1);
  // The six tools of a pane, in ascending id order, each with its id.
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  std::vector<int> ids;
  for (const auto& [id, tool] : pane->GetTools()) ids.push_back(tool->m_nToolId);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 4, 8, 16, 32}));
  std::vector<int> on;
  for (const auto& [id, tool] : pane->GetTools())
    if (tool->IsActive()) on.push_back(id);
  EXPECT_EQ(on, (std::vector<int>{1, 2, 8}));
}

TEST_F(ClipsPaneTest, TheFirstUpdatePutsTheNowTimeInTheMiddleAndNeverBeforeZero) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  seq->SetNow(0);
  pane->OnInitialUpdate();
  EXPECT_EQ(pane->m_tOrigin, 0);
  TIME bar10 = 0;
  seq->GetMeterMap()->MBTToTicks(&bar10, 10, 1, 0);
  seq->SetNow(bar10);
  pane->OnInitialUpdate();
  EXPECT_EQ(pane->m_tNow, static_cast<LONGLONG>(bar10) * kU);
  EXPECT_NEAR(X(pane->m_tNow), pane->m_rcClient.Width() / 2, 1);
  EXPECT_GT(pane->m_tOrigin, 0);
}

TEST_F(ClipsPaneTest, TheDumpListsEveryTrackNumberWithItsClips) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 2}));
  Clip(0, "A", 0, 960);
  CStream::Create(seq->GetTrack(2), 1, CStream::kClipStream)->SetName("leer");  // no events: not listed
  const std::string dump = pane->GetClipsDumpText();
  EXPECT_EQ(dump.rfind("Clips View Dump:\r\nTrack 1: A, 0, 960; \r\nTrack 2: \r\nTrack 3: \r\nTrack 4: \r\n", 0), 0u);
  size_t lines = 0;
  for (size_t at = 0; (at = dump.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 2049u);
  EXPECT_NE(dump.find("Track 2048: \r\n"), std::string::npos);

  // Without a file the dump goes to the dump folder, whole, and never over a file or a link.
  EXPECT_EQ(pane->DumpClips(nullptr), 0);
  std::ifstream in(dir / "dumps" / "ClipsViewDump.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), dump);
  EXPECT_EQ(pane->DumpClips(nullptr), -1);
  std::filesystem::remove(dir / "dumps" / "ClipsViewDump.txt");
  std::ofstream(dir / "elsewhere.txt") << "keep";
  std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "dumps" / "ClipsViewDump.txt");
  EXPECT_EQ(pane->DumpClips(nullptr), -1);
  std::ifstream kept(dir / "elsewhere.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  std::filesystem::remove(dir / "dumps" / "ClipsViewDump.txt");
  // A dump cut short (here by the file size limit) leaves no half file.
  {
    int result = 0;
    {
      const kvtest::FileSizeLimit limit(1000);
      result = pane->DumpClips(nullptr);
    }
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "dumps" / "ClipsViewDump.txt"));
  }

  // Through the document's automation member: "DumpTrackClips".
  std::vector<VARIANT> args(1);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = ::SysAllocString(u"clips.txt");
  VARIANT result;
  ASSERT_EQ(kv::docauto::Invoke(doc, 82, args, &result), S_OK);
  EXPECT_EQ(result.lVal, 0);
  std::ifstream viaAutomation(dir / "dumps" / "clips.txt", std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(viaAutomation), {});
  EXPECT_NE(text.find("Track 1: A, 0, 960; \r\n"), std::string::npos);
  // "DumpTrackParameters": the track pane's dump, which is the clips pane's list.
  VariantClear(&args[0]);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = ::SysAllocString(u"params.txt");
  ASSERT_EQ(kv::docauto::Invoke(doc, 83, args, &result), S_OK);
  EXPECT_EQ(result.lVal, 0);
  std::ifstream params(dir / "dumps" / "params.txt", std::ios::binary);
  const std::string paramText(std::istreambuf_iterator<char>(params), {});
  EXPECT_NE(paramText.find("Track 1: A, 0, 960; \r\n"), std::string::npos);
  for (VARIANT& v : args) VariantClear(&v);
}

TEST_F(ClipsPaneTest, ClipRectanglesStayInsideTheDrawableRangeAndValuesInsideTheRow) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  CStream* clip = Clip(0, "lang", 0, 200000);
  pane->m_tOrigin = pane->GetRuler()->XToTime(5000);
  CRect r;
  pane->GetClipRect(0, clip, &r);
  EXPECT_EQ(r.left, -2000);
  EXPECT_EQ(r.right, pane->m_rcClient.Width() + 8);
  int x0 = 0, x1 = 0;
  pane->GetClipXRange(clip, &x0, &x1);
  EXPECT_EQ(x0, -2000);
  EXPECT_EQ(x1, pane->m_rcClient.Width() + 8);
  CRect row;
  pane->GetRowRect(0, &row);
  EXPECT_EQ(r.top, row.top + 1);
  EXPECT_EQ(r.bottom, row.bottom - 1);

  EXPECT_DOUBLE_EQ(pane->YToValue(0, row.top - 50), 1.0);
  EXPECT_DOUBLE_EQ(pane->YToValue(0, row.bottom + 50), 0.0);
  const int mid = pane->ValueToY(0, 0.5);
  EXPECT_EQ(mid, (row.bottom - 4) - static_cast<int>((row.Height() - 8) * 0.5 + 0.5));
  // A row of 8 pixels or less: no division by zero.
  CTVStateManager* states = frame->GetStateManager();
  StripState state;
  states->GetState(0, 1, &state);
  state.height = 8;
  states->SetState(0, 1, &state);
  CRect small;
  pane->GetRowRect(1, &small);
  if (small.Height() <= 8) {
    EXPECT_DOUBLE_EQ(pane->YToValue(1, small.top + 2), 0.0);
    EXPECT_EQ(pane->ValueToY(1, 0.7), (small.top + small.bottom) / 2);
  }
}

TEST_F(ClipsPaneTest, HitsFindTheLaterClipOfAnOverlapAndTheFocusClipFirst) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CTrack* track = seq->GetTrack(0);
  CStream* early = Clip(0, "früh", 0, 1920);
  CStream* late = Clip(0, "spät", 960, 1920);
  CStream* empty = CStream::Create(track, 1, CStream::kClipStream);
  empty->SetStart(CXTime(seq->GetTimeConverter(), 3000));
  empty->SetLength(CXTime(seq->GetTimeConverter(), 960));
  CStream* thin = Clip(0, "dünn", 7680, 1);
  CStream* found = nullptr;
  ASSERT_TRUE(pane->FindClipAt(1200 * kU, track, &found, -1, 0, FALSE));
  EXPECT_EQ(found, late);
  ASSERT_TRUE(pane->FindClipAt(100 * kU, track, &found, -1, 0, FALSE));
  EXPECT_EQ(found, early);
  pane->SetCurrentClip(early);
  ASSERT_TRUE(pane->FindClipAt(1200 * kU, track, &found, -1, 0, FALSE));
  EXPECT_EQ(found, early);
  pane->SetCurrentClip(nullptr);
  EXPECT_FALSE(pane->FindClipAt(3200 * kU, track, &found, -1, 0, TRUE));
  // Filters: only audio finds none of these MIDI clips; "not audio" finds them.
  EXPECT_FALSE(pane->FindClipAt(100 * kU, track, &found, CStream::kContentAudio, 0, FALSE));
  EXPECT_TRUE(pane->FindClipAt(100 * kU, track, &found, CStream::kContentAudio, 1, FALSE));

  // A one-pixel clip is found over three handle widths around it.
  const int x = X(7680 * kU);
  EXPECT_TRUE(pane->FindClipNear(x + 8, track, &found, -1, 0, FALSE, 6));
  EXPECT_EQ(found, thin);
  EXPECT_FALSE(pane->FindClipNear(x + 12, track, &found, -1, 0, FALSE, 6));

  // The point test: inside the clip's box only, and not on a row without tracks.
  CRect box;
  pane->GetClipRect(0, late, &box);
  int row = -1;
  EXPECT_TRUE(pane->HitTestClip(box.left + 40, box.top + 3, &row, &found, FALSE, -1, 0));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(found, late);
  CRect rowRect;
  pane->GetRowRect(0, &rowRect);
  EXPECT_FALSE(pane->HitTestClip(box.left + 40, rowRect.bottom + 5, &row, &found, FALSE, -1, 0));
  // MIDI clips have no crossfade pair.
  CStream* a = nullptr;
  CStream* b = nullptr;
  EXPECT_FALSE(pane->FindCrossfadePair(X(1200 * kU), track, &a, &b));
}

TEST_F(ClipsPaneTest, AutomationSelectsAndDeselectsClipsByIndex) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  HintSpy spy;
  doc->AddView(&spy);
  CStream* first = Clip(0, "A", 0, 960, 3);
  CStream* second = Clip(0, "B", 1920, 960, 2);
  auto* view = dynamic_cast<kv::docauto::IAutomationView*>(static_cast<CBaseAppView*>(frame));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetAutomationKind(), kv::docauto::IAutomationView::kTrackView);
  auto call = [&](int id, std::vector<VARIANT> args) {
    VARIANT result;
    EXPECT_EQ(kv::docauto::Invoke(doc, id, args, &result), S_OK);
    return static_cast<int>(result.iVal);
  };
  auto arg = [](int vt, LONG value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(vt);
    if (vt == VT_I2) v.iVal = static_cast<SHORT>(value);
    if (vt == VT_I4) v.lVal = value;
    if (vt == VT_BOOL) v.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  };
  EXPECT_EQ(call(69, {arg(VT_I2, 0), arg(VT_I4, 0), arg(VT_BOOL, 0)}), 1);
  EXPECT_TRUE(selection->IsClipSelected(first, FALSE));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(selection->IsEventSelected(first, i));
  EXPECT_EQ(std::count(spy.hints.begin(), spy.hints.end(), 12), 1);
  spy.hints.clear();
  EXPECT_EQ(call(69, {arg(VT_I2, 0), arg(VT_I4, 0), arg(VT_BOOL, 1)}), -4);
  EXPECT_TRUE(selection->IsClipSelected(first, FALSE));
  EXPECT_EQ(std::count(spy.hints.begin(), spy.hints.end(), 12), 0);
  // Adding keeps the first; without adding the second replaces it.
  EXPECT_EQ(call(69, {arg(VT_I2, 0), arg(VT_I4, 1), arg(VT_BOOL, 1)}), 1);
  EXPECT_TRUE(selection->IsClipSelected(first, FALSE));
  EXPECT_TRUE(selection->IsClipSelected(second, FALSE));
  EXPECT_EQ(call(70, {arg(VT_I2, 0), arg(VT_I4, 1)}), 1);
  EXPECT_FALSE(selection->IsClipSelected(second, FALSE));
  EXPECT_EQ(call(70, {arg(VT_I2, 0), arg(VT_I4, 1)}), -4);
  // An index past the count only clears.
  EXPECT_EQ(call(69, {arg(VT_I2, 0), arg(VT_I4, 9), arg(VT_BOOL, 0)}), 1);
  EXPECT_FALSE(selection->IsAnythingSelected());
  EXPECT_EQ(call(69, {arg(VT_I2, 0), arg(VT_I4, 9), arg(VT_BOOL, 0)}), -4);
  EXPECT_EQ(call(69, {arg(VT_I2, 5), arg(VT_I4, 0), arg(VT_BOOL, 0)}), -4);
  doc->RemoveView(&spy);
}

TEST_F(ClipsPaneTest, ABandSelectsTheClipsItCoversWithinFourPixelsOfBothEnds) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2}));
  CStream* a = Clip(0, "A", 960, 960);
  CStream* b = Clip(1, "B", 960, 960);
  CStream* c = Clip(2, "C", 960, 960);
  CXTimeRulerView* ruler = pane->GetRuler();
  const LONGLONG left = ruler->TimeToPixel(960 * kU), right = ruler->TimeToPixel(1920 * kU);
  frame->GetStateManager()->SetShown(0, 2, FALSE, doc);
  EXPECT_TRUE(pane->SelectClipsInBand(0, 2, left + 4, right - 4, FALSE));
  EXPECT_TRUE(selection->IsClipSelected(a, FALSE));
  EXPECT_TRUE(selection->IsClipSelected(b, FALSE));
  EXPECT_FALSE(selection->IsClipSelected(c, FALSE));  // hidden strip
  selection->DeselectAll();
  EXPECT_FALSE(pane->SelectClipsInBand(0, 1, left + 5, right, FALSE));
  EXPECT_FALSE(selection->IsClipSelected(a, FALSE));
  // The toggle deselects what is selected.
  EXPECT_TRUE(pane->SelectClipsInBand(0, 0, left, right, FALSE));
  EXPECT_TRUE(pane->SelectClipsInBand(0, 0, left, right, TRUE));
  EXPECT_FALSE(selection->IsClipSelected(a, FALSE));
}

class ClipsPaneDrawTest : public ClipsPaneTest {
 protected:
  int RowMiddle(int row) {
    CRect r;
    pane->GetRowRect(row, &r);
    return (r.top + r.bottom) / 2;
  }
};

TEST_F(ClipsPaneDrawTest, EmptyLanesShowADotAtEveryMidMeasureClearOfClips) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1, 2}));
  pane->m_tNow = 0;
  pane->m_tOrigin = 1;  // no now line over the dots
  Clip(1, "A", 3840, 3840);  // measure 2 of 4/4
  Clip(2, "B", 2000, 960);   // 80 ticks after the middle of measure 1
  auto dc = Draw();
  const COLORREF marks = GetScreenColor(18);
  const int y = RowMiddle(0) - 1;
  // Track 0 has no clip: a 2x2 dot in the middle of measure 1 (tick 1920), on an even pixel.
  int dotX = X(1920 * kU);
  dotX += dotX % 2;
  EXPECT_EQ(dc->GetPixel(dotX, y), marks);
  EXPECT_EQ(dc->GetPixel(dotX + 1, y + 1), marks);
  EXPECT_NE(dc->GetPixel(dotX + 2, y), marks);
  // Track 1: the dot of measure 1 stays, those under the clip go.
  const int y1 = RowMiddle(1) - 1;
  EXPECT_EQ(dc->GetPixel(dotX, y1), marks);
  int under = X((3840 + 1920) * kU);
  under += under % 2;
  EXPECT_NE(dc->GetPixel(under, y1), marks);
  // Track 2: no dot within 192 ticks of a clip's edge.
  EXPECT_NE(dc->GetPixel(dotX, RowMiddle(2) - 1), marks);
}

TEST_F(ClipsPaneDrawTest, ClipsShowTheirColourNameAndSelection) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  pane->m_tOrigin = 0;
  pane->m_tNow = 0;
  CStream* a = Clip(0, "Alpha", 960, 3840, 2);
  CStream* b = Clip(1, "Beta", 960, 3840, 2);
  a->LinkToStoreOf(a);  // nothing: a stays unlinked
  auto dc = Draw();
  CRect box;
  pane->GetClipRect(0, a, &box);
  // The box's body in the track's cycle colour, the frame black, the name inside.
  EXPECT_EQ(dc->GetPixel(box.right - 5, box.bottom - 4), GetCycleColor(0));
  EXPECT_EQ(dc->GetPixel(box.left, box.top + 3), RGB(0, 0, 0));
  bool named = false;
  for (const std::string& line : dc->Lines()) named = named || line.find("Alpha") != std::string::npos;
  EXPECT_TRUE(named);
  CRect other;
  pane->GetClipRect(1, b, &other);
  EXPECT_EQ(dc->GetPixel(other.right - 5, other.bottom - 4), GetCycleColor(1));

  // A fully selected clip is drawn inverted without a pattern.
  ASSERT_TRUE(pane->SelectClipByIndex(0, 0, TRUE));
  selection->SelectTrack(0, TRUE);
  auto selected = Draw();
  EXPECT_EQ(selected->GetPixel(box.right - 5, box.bottom - 4), GetScreenColor(1));
  EXPECT_EQ(selected->GetPixel(box.right - 6, box.bottom - 4), GetScreenColor(1));
  EXPECT_EQ(selected->GetPixel(other.right - 5, other.bottom - 4), GetCycleColor(1));
}

TEST_F(ClipsPaneDrawTest, ALinkedClipHasADottedFrameAndItsCornerTriangle) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Clip(0, "", 960, 3840, 2);
  CStream* copy = Clip(0, "", 9600, 3840, 0);
  ASSERT_TRUE(copy->LinkToStoreOf(a));
  pane->m_bDrawClipNames = FALSE;
  auto dc = Draw();
  CRect box;
  pane->GetClipRect(0, a, &box);
  const COLORREF inverse = GetCycleColor(0) ^ 0xFFFFFF;
  for (auto [dx, dy] : {std::pair{1, 1}, {4, 1}, {1, 4}, {3, 2}, {2, 3}}) {
    EXPECT_EQ(dc->GetPixel(box.left + dx, box.top + dy), inverse) << dx << "," << dy;
  }
  EXPECT_NE(dc->GetPixel(box.left + 4, box.top + 2), inverse);
}

TEST_F(ClipsPaneDrawTest, TheNowLineShowsFromTheOriginOnAndTwiceRestoresThePixels) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  pane->m_tOrigin = 0;
  pane->m_tNow = 1920 * kU;
  const int x = X(pane->m_tNow);
  auto drawn = Draw();
  const COLORREF back = GetScreenColor(32);
  const int y = pane->m_rcClient.bottom - 2;
  EXPECT_EQ(drawn->GetPixel(x, y), back ^ 0xFFFFFF);
  kv::ui::CRecordingDC twice(pane->m_rcClient.Width(), pane->m_rcClient.Height());
  twice.FillSolidRect(&pane->m_rcClient, RGB(10, 200, 30));
  pane->DrawNowLine(&twice, pane->m_tNow);
  EXPECT_EQ(twice.GetPixel(x, 5), RGB(10, 200, 30) ^ 0xFFFFFF);
  pane->DrawNowLine(&twice, pane->m_tNow);
  EXPECT_EQ(twice.GetPixel(x, 5), RGB(10, 200, 30));
  // A hint takes the sequence's now time for the line.
  seq->SetNow(960);
  doc->NotifyViews(nullptr, 13, LONG{0});
  EXPECT_EQ(pane->m_tNow, 960 * kU);
  // The origin after the now time: no now line.
  pane->m_tOrigin = 3840 * kU;
  auto later = Draw();
  for (const std::string& line : later->Lines()) EXPECT_EQ(line.find("SetROP2"), std::string::npos) << line;
}

}  // namespace

namespace {

TEST_F(ClipEditPreviewTest, WithoutAPreviewEveryAccessorIsTheClipsOwn) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Audio(0, 1.0, 5.0, 1.0, 0.5);
  CClipEditPreview& preview = pane->GetPreview();
  EXPECT_EQ(preview.GetVisibleStart(a), a->GetOffsetStart().GetUTicks());
  EXPECT_EQ(preview.GetEnd(a), a->GetEnd().GetUTicks());
  EXPECT_TRUE(preview.GetLength(a) == a->GetLength());
  LONG in = 0, out = 0, own1 = 0, own2 = 0;
  EXPECT_EQ(preview.GetFades(a, &in, &out), S_OK);
  a->GetClipPtr()->GetFades(&own1, &own2);
  EXPECT_EQ(in, own1);
  EXPECT_EQ(out, own2);
  EXPECT_EQ(preview.GetFadePositions(a, &in, &out), S_OK);
  a->GetClipPtr()->GetFadeTimes(&own1, &own2);
  EXPECT_EQ(in, own1);
  EXPECT_EQ(out, own2);

  // Previewed: the pending values, written into the clip once by nested paints.
  preview.Set(a, Seconds(1.0), Seconds(0.5), Seconds(2.0), SamplesOf(0.25), 0);
  EXPECT_EQ(preview.GetVisibleStart(a), Seconds(1.5).GetUTicks());
  EXPECT_EQ(preview.GetEnd(a), Seconds(3.5).GetUTicks());
  const LONGLONG ownLength = a->GetLength().GetUTicks(&a->GetOffsetStart());
  preview.Apply();
  preview.Apply();
  EXPECT_EQ(a->GetEnd().GetUTicks(), Seconds(3.5).GetUTicks());
  preview.Restore();
  EXPECT_EQ(a->GetEnd().GetUTicks(), Seconds(3.5).GetUTicks());
  preview.Restore();
  EXPECT_EQ(a->GetLength().GetUTicks(&a->GetOffsetStart()), ownLength);
  a->GetClipPtr()->GetFades(&in, &out);
  EXPECT_EQ(in, SamplesOf(1.0));
  preview.Restore();  // one too many: nothing
  EXPECT_EQ(a->GetLength().GetUTicks(&a->GetOffsetStart()), ownLength);
  preview.Clear();
  EXPECT_EQ(preview.GetClip(), nullptr);

  // A looping groove clip is never written, but answers with its pending values.
  CStream* loop = Audio(0, 6.0, 8.0, 0.0, 0.0);
  loop->CreateLoopRemix();
  loop->GetLoopRemix()->SetGrooveClip(1);
  loop->GetLoopRemix()->SetLoopEnabled(1);
  const LONGLONG loopEnd = loop->GetEnd().GetUTicks();
  preview.Set(loop, Seconds(6.0), Seconds(0), Seconds(4.0), 0, 0);
  preview.Apply();
  EXPECT_EQ(loop->GetEnd().GetUTicks(), loopEnd);
  EXPECT_EQ(preview.GetEnd(loop), Seconds(10.0).GetUTicks());
  preview.Restore();
  EXPECT_EQ(loop->GetEnd().GetUTicks(), loopEnd);
}

TEST_F(ClipEditPreviewTest, ADraggedStartOverANeighbourCrossfadesBoth) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Audio(0, 0.0, 5.0, 4.0, 0.0);
  CStream* b = Audio(0, 3.0, 10.0, 0.0, 0.0);
  CClipEditPreview& preview = pane->GetPreview();
  auto drag = [&](int side) {
    preview.Set(b, Seconds(3.0), Seconds(0), Seconds(7.0), 0, 0);
    CStream* right = nullptr;
    CStream* left = nullptr;
    LONG was[2] = {-1, -1};
    preview.AutoCrossfade(2, -2, &right, &left, nullptr, side, &was[0], &was[1], nullptr);
    return std::pair{left, std::pair{was[0], was[1]}};
  };
  auto [left, was] = drag(2);  // only the end edge moves: the overlap at the start is left
  EXPECT_EQ(left, nullptr);
  LONG in = 0, out = 0;
  a->GetClipPtr()->GetFades(&in, &out);
  EXPECT_EQ(in, SamplesOf(4.0));
  EXPECT_EQ(out, 0);

  auto [left1, was1] = drag(1);
  EXPECT_EQ(left1, a);
  EXPECT_EQ(was1.first, SamplesOf(4.0));
  EXPECT_EQ(was1.second, 0);
  a->GetClipPtr()->GetFades(&in, &out);
  EXPECT_EQ(in, SamplesOf(3.0));
  EXPECT_EQ(out, SamplesOf(2.0));
  LONG curveIn = 0, curveOut = 0;
  a->GetClipPtr()->GetFadeCurves(&curveIn, &curveOut);
  EXPECT_EQ(curveOut, -2);
  preview.GetFades(b, &in, &out);
  EXPECT_EQ(in, SamplesOf(2.0));
  EXPECT_EQ(out, 0);

  // A clip wholly inside another gets no crossfade with it.
  CStream* inner = Audio(0, 6.0, 7.0, 0.0, 0.0);
  preview.Set(inner, Seconds(6.0), Seconds(0), Seconds(1.0), 0, 0);
  CStream* right = nullptr;
  CStream* l = nullptr;
  LONG w1 = 0, w2 = 0;
  preview.AutoCrossfade(1, 1, &right, &l, nullptr, 0, &w1, &w2, nullptr);
  EXPECT_EQ(right, nullptr);
  EXPECT_EQ(l, nullptr);
}

TEST_F(ClipEditPreviewTest, ACrossfadePairNeedsTheEarlierClipsFadeOut) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Audio(0, 0.0, 5.0, 0.0, 0.0);
  CStream* b = Audio(0, 3.0, 10.0, 2.0, 0.0);
  a->GetClipPtr()->SetFades(SamplesOf(0.5), 0);  // a fade, but no fade-out
  CStream* earlier = nullptr;
  CStream* later = nullptr;
  const int x = X(Seconds(4.0).GetUTicks());
  EXPECT_FALSE(pane->FindCrossfadePair(x, seq->GetTrack(0), &earlier, &later));
  a->GetClipPtr()->SetFades(0, SamplesOf(2.0));
  ASSERT_TRUE(pane->FindCrossfadePair(x, seq->GetTrack(0), &earlier, &later));
  EXPECT_EQ(earlier, a);
  EXPECT_EQ(later, b);
}

}  // namespace

namespace {

using ClipsPaneLayerTest = ClipEditPreviewTest;

TEST_F(ClipsPaneLayerTest, SelectedRangesArePatternedWhereNoClipCoversThem) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  pane->m_tNow = 0;
  pane->m_tOrigin = 1;
  CStream* half = Clip(1, "Halb", 0, 3840, 4);
  pane->m_bDrawClipNames = FALSE;
  selection->SelectTrack(0, TRUE);
  selection->SelectTrack(1, TRUE);
  // Some of the clip's events selected, not all.
  selection->SelectAllEvents(half);
  for (int i = 0; i < 3; ++i) selection->DeselectEvent(half, i);
  CXTime from(seq->GetTimeConverter(), TIME{1920}), thru(seq->GetTimeConverter(), TIME{7680});
  selection->SetTimeRange(&from, &thru, FALSE);
  auto dc = Draw();
  CRect row0;
  pane->GetRowRect(0, &row0);
  // The empty track: black pixels of the pattern inside the range, none before it.
  auto blacks = [&](int x0, int x1, const CRect& r) {
    int n = 0;
    for (int x = x0; x < x1; ++x)
      for (int y = r.top + 2; y < r.bottom - 2; ++y) n += dc->GetPixel(x, y) == RGB(0, 0, 0);
    return n;
  };
  EXPECT_GT(blacks(X(2200 * kU), X(7000 * kU), row0), 0);
  EXPECT_EQ(blacks(2, X(1700 * kU), row0), 0);
  // The clip half in the range with one of its events selected: the pattern on that half only.
  CRect box;
  pane->GetClipRect(1, half, &box);
  ASSERT_TRUE(selection->IsStreamInSelection(half));
  const CRect inner(box.left + 2, box.top + 2, box.right - 2, box.bottom - 2);
  EXPECT_GT(blacks(X(2100 * kU), box.right - 3, inner), 0);
  EXPECT_EQ(blacks(box.left + 3, X(1800 * kU), inner), 0);
}

TEST_F(ClipsPaneLayerTest, GrooveClipsShowTheirTranspositionAndLoopNotches) {
  ASSERT_NO_FATAL_FAILURE(OpenToDraw({0, 1}, 24.0f));
  const LONGLONG beat = 960 * kU;
  auto groove = [&](int key, TIME beats) {
    CStream* s = Clip(key, "Loop", 0, beats * 960, 1);
    s->CreateLoopRemix();
    s->GetLoopRemix()->SetGrooveClip(1);
    s->GetLoopRemix()->SetLoopEnabled(1);
    s->GetLoopRemix()->SetBeats(4);
    return s;
  };
  CStream* three = groove(0, 12);
  CStream* twoAndAHalf = groove(1, 10);
  three->GetLoopRemix()->SetFinePitch(std::pow(2.0, 3.0 / 12.0));
  EXPECT_EQ(CClipsView::ClipLabel(three), "Loop (+3)");
  three->GetLoopRemix()->SetFinePitch(std::pow(2.0, -2.0 / 12.0));
  EXPECT_EQ(CClipsView::ClipLabel(three), "Loop (-2)");
  three->GetLoopRemix()->SetFinePitch(1.0);
  EXPECT_EQ(CClipsView::ClipLabel(three), "Loop");
  auto dc = Draw();
  const COLORREF back = GetScreenColor(32);
  CRect a, b;
  pane->GetClipRect(0, three, &a);
  pane->GetClipRect(1, twoAndAHalf, &b);
  // A notch in the background colour at each loop boundary inside the clip.
  for (LONGLONG k : {4, 8}) {
    EXPECT_EQ(dc->GetPixel(X(k * beat), a.top + 2), back) << k;
    EXPECT_EQ(dc->GetPixel(X(k * beat), b.top + 2), back) << k;
  }
  EXPECT_EQ(dc->GetPixel(a.right - 2, a.top + 1), back);  // the end notch of three loops
  EXPECT_NE(dc->GetPixel(b.right - 2, b.top + 2), back);  // two and a half: none at the end
  EXPECT_NE(dc->GetPixel(X(6 * beat), a.top + 2), back);
  // The edges of inner notches facing into the clip are shaded in the frame colour; the first
  // notch's outer half lies outside the clip.
  for (LONGLONG k : {4, 8}) {
    const int x = X(k * beat);
    EXPECT_EQ(dc->GetPixel(x - 2, a.top + 2), RGB(0, 0, 0)) << k;
    EXPECT_EQ(dc->GetPixel(x + 2, a.top + 2), RGB(0, 0, 0)) << k;
    EXPECT_EQ(dc->GetPixel(x + 2, a.bottom - 3), RGB(0, 0, 0)) << k;
  }
  EXPECT_EQ(dc->GetPixel(X(0) + 2, a.top + 2), RGB(0, 0, 0));
  EXPECT_EQ(dc->GetPixel(a.right - 3, a.top + 2), RGB(0, 0, 0));  // three loops end at the last notch
}

TEST_F(ClipsPaneLayerTest, AFadeReachingBeyondTheCoordinateRangeIsOneChord) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* a = Audio(0, 0.0, 600.0, 500.0, 0.0);
  a->SetColor(static_cast<int>(RGB(200, 200, 200)));
  // The pane in the middle of the fade: both its ends lie far outside.
  pane->m_tOrigin = Seconds(250.0).GetUTicks();
  pane->m_tNow = pane->m_tOrigin;
  CXTimeRulerView* ruler = pane->GetRuler();
  ASSERT_LT(ruler->TimeToPixel(Seconds(0.0).GetUTicks()) - ruler->TimeToPixel(pane->m_tOrigin), -32768);
  ASSERT_GT(ruler->TimeToPixel(Seconds(500.0).GetUTicks()) - ruler->TimeToPixel(pane->m_tOrigin), 32767);
  CRect row;
  pane->GetRowRect(0, &row);
  auto dc = Draw();
  const std::vector<std::string> lines = dc->Recorder().Lines({"MoveTo", "LineTo"});
  const std::string chordEnd = "LineTo(" + std::to_string(pane->m_rcClient.right) + ",";
  int chords = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    int y = 0;
    if (std::sscanf(lines[i].c_str(), "MoveTo(0,%d)", &y) != 1) continue;
    chords += lines[i + 1].rfind(chordEnd, 0) == 0 && y > row.top + 3 && y < row.bottom - 3;
  }
  EXPECT_EQ(chords, 1);
}

}  // namespace

namespace {

TEST_F(ClipsPaneTest, ASelectionChangeRepaintsTheSelectedRangeOfEachSelectedTrack) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  Clip(1, "B", 1920, 1920, 2);
  Pump();
  ASSERT_TRUE(pane->SelectClipByIndex(1, 0, TRUE));
  Pump();
  pane->ValidateRect(nullptr);
  pane->InvalidateSelection();
  CRect update;
  ASSERT_TRUE(pane->GetUpdateRect(&update, FALSE));
  CRect row;
  pane->GetRowRect(1, &row);
  EXPECT_EQ(update.top, row.top);
  EXPECT_EQ(update.bottom, row.bottom + 1);
  EXPECT_EQ(update.left, X(1920 * kU) - 1);
  EXPECT_EQ(update.right, X(3840 * kU) + 3);
}

}  // namespace

namespace {

TEST_F(ClipsPaneDrawTest, TheVerticalRulesOptionDrawsALineAtEveryMeasure) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  pane->m_tOrigin = 1;
  pane->m_tNow = 0;
  const int y = pane->m_rcClient.bottom - 3;
  EXPECT_NE(Draw()->GetPixel(X(3840 * kU), y), GetScreenColor(2));
  frame->SetShowMeasureLines(TRUE);
  auto dc = Draw();
  for (LONGLONG m : {1, 2}) EXPECT_EQ(dc->GetPixel(X(m * 3840 * kU), y), GetScreenColor(2)) << m;
  EXPECT_NE(dc->GetPixel(X(5000 * kU), y), GetScreenColor(2));
}

}  // namespace

namespace {

TEST_F(ClipsPaneTest, WithoutARulerEveryPixelConversionIsZero) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CStream* clip = Clip(0, "A", 960, 960);
  pane->m_tOrigin = 3840 * kU;
  CXTimeRulerView* ruler = pane->GetRuler();
  const LONGLONG atOrigin = CXTime(seq->GetTimeConverter(), XTimeUTicks{pane->m_tOrigin}).GetSamples(nullptr, 0);
  EXPECT_EQ(pane->XToSample(ruler->TimeToX(960 * kU)), atOrigin + CXTime(seq->GetTimeConverter(), XTimeUTicks{960 * kU}).GetSamples(nullptr, 0));
  pane->SetRuler(nullptr);
  EXPECT_EQ(pane->XToSample(100), atOrigin);
  EXPECT_EQ(pane->SampleToX(123456), 0);
  EXPECT_EQ(pane->TicksToPixels(960), 0);
  EXPECT_EQ(pane->PixelsToTicks(96), 0);
  int x0 = 1, x1 = 1;
  pane->GetClipXRange(clip, &x0, &x1);
  EXPECT_EQ(x0, 0);
  pane->SetRuler(ruler);
}

}  // namespace

namespace {

TEST_F(ClipsPaneLayerTest, ACrossfadeShowsTheEarlierClipsFadeOutOverTheOverlap) {
  ASSERT_NO_FATAL_FAILURE(OpenToDraw({0}, 48.0f));
  CStream* a = Audio(0, 0.0, 5.0, 0.0, 2.0);
  CStream* b = Audio(0, 3.0, 10.0, 2.0, 0.0);
  auto dc = Draw();
  CRect first, second;
  pane->GetClipRect(0, a, &first);
  pane->GetClipRect(0, b, &second);
  ASSERT_LT(second.left, first.right);
  // The line that closes the overlap two pixels inside the earlier clip's end.
  EXPECT_EQ(dc->GetPixel(first.right - 2, (first.top + first.bottom) / 2), RGB(0, 0, 0));
  // The earlier fade-out runs down across the overlap: its curve reaches the bottom near A's end.
  const std::vector<std::string> lines = dc->Recorder().Lines({"LineTo"});
  int into = 0;
  for (const std::string& line : lines) {
    int x = 0, y = 0;
    if (std::sscanf(line.c_str(), "LineTo(%d,%d)", &x, &y) == 2 && x > second.left && x < first.right - 2 && y > first.top + 1)
      ++into;
  }
  EXPECT_GT(into, 0);
  // Without clip contents only the fill is drawn: no closing line.
  pane->m_bDrawClipContents = FALSE;
  auto plain = Draw();
  EXPECT_NE(plain->GetPixel(first.right - 2, (first.top + first.bottom) / 2), RGB(0, 0, 0));
}

}  // namespace

namespace {

TEST_F(ClipsPaneLayerTest, TheFocusClipLiesOnTopAndACrossfadeAroundItStaysVisible) {
  ASSERT_NO_FATAL_FAILURE(OpenToDraw({0}, 48.0f));
  CStream* a = Audio(0, 0.0, 5.0, 0.0, 2.0);
  CStream* focus = Audio(0, 1.0, 2.0, 0.0, 0.0);
  CStream* b = Audio(0, 3.0, 10.0, 2.0, 0.0);
  a->SetColor(static_cast<int>(RGB(10, 20, 30)));
  focus->SetColor(static_cast<int>(RGB(200, 20, 30)));
  b->SetColor(static_cast<int>(RGB(10, 220, 30)));
  pane->m_bDrawClipContents = FALSE;
  pane->SetCurrentClip(focus);
  auto dc = Draw();
  std::vector<std::string> fills;
  for (const std::string& line : dc->Recorder().Lines({"FillSolidRect"})) {
    for (const char* colour : {"#0A141E", "#C8141E", "#0ADC1E"}) {
      if (line.find(colour) != std::string::npos) fills.push_back(colour);
    }
  }
  // A, B, the focus clip, and B once more (it crossfades with A, which lies before the focus).
  EXPECT_EQ(fills, (std::vector<std::string>{"#0A141E", "#0ADC1E", "#C8141E", "#0ADC1E"}));
}

}  // namespace

namespace {

// An audio event of the test's own of a duration; the derived class gives the samples.
template <class Derived>
class TestAudio : public CAudEvent {
 public:
  explicit TestAudio(LONG duration) : duration(duration) {}
  CAudEvent* CreateClone() const override { return new Derived(static_cast<const Derived&>(*this)); }
  LONG GetDuration() const override { return duration; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
  LONG duration;
};

// An audio clip whose samples cross zero every 100 samples (at 50, 150, ...).
class ZigZagClip final : public TestAudio<ZigZagClip> {
 public:
  explicit ZigZagClip(LONG duration) : TestAudio(duration) {}
  int GetWaveDataLong(LONG start, LONG end, LONG* buffer) const override {
    for (LONG i = start; i < end; ++i) buffer[i - start] = (i / 100) % 2 == 0 ? 50 - i % 100 : i % 100 - 50;
    return TRUE;
  }
};

TEST_F(ClipEditPreviewTest, ABandSnapsToTheZeroCrossingsOfTheAudioUnderItsEnds) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CTrack* track = seq->GetTrack(0);
  CStream* s = CStream::Create(track, 1, CStream::kClipStream);
  CEvent event{ZigZagClip(SamplesOf(4.0))};
  ASSERT_TRUE(s->InsertEventAt(0, &event));
  s->SetStart(Seconds(0.0));
  s->SetLength(Seconds(4.0));
  CRect row;
  pane->GetRowRect(0, &row);
  auto atSample = [&](LONGLONG n) {
    CXTime t(seq->GetTimeConverter());
    t.SetSamples(n, 0);
    return t.GetUTicks();
  };
  TimeBand band;
  band.start = atSample(1040);
  band.end = atSample(2170);
  band.top = row.top + 2;
  band.bottom = row.bottom - 2;
  TimeBand off = band;
  pane->SnapToZeroCrossings(&off);  // the option is off: nothing moves
  EXPECT_EQ(off.start, band.start);
  EXPECT_EQ(off.end, band.end);
  CSnapGrid& grid = pane->GetRuler()->GetSnapGrid();
  grid.SetZeroCrossing(TRUE);
  pane->SnapToZeroCrossings(&band);
  // The clip starts at sample 0: each end goes to the grid's crossing next to it, at 1050 and 2150.
  const ZigZagClip samples(SamplesOf(4.0));
  const int first = grid.FindZeroCrossing(&samples, 1040), last = grid.FindZeroCrossing(&samples, 2170);
  EXPECT_NEAR(first, 1050, 1);
  EXPECT_NEAR(last, 2150, 1);
  EXPECT_EQ(band.start, atSample(first));
  EXPECT_EQ(band.end, atSample(last));
  pane->GetRuler()->GetSnapGrid().SetZeroCrossing(FALSE);
}

}  // namespace

namespace {

TEST_F(ClipsPaneTest, AClipThatLeavesTheProjectIsNoLongerTheFocusClip) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CTrack* track = seq->GetTrack(0);
  CStream* first = Clip(0, "A", 0, 960);
  CStream* second = Clip(0, "B", 1920, 960);
  CStream* found = nullptr;
  // Announced by hint 16.
  pane->SetCurrentClip(first);
  doc->NotifyViews(nullptr, kv::hint::kStreamCreatedOrDestroyed, kv::hint::StreamRef{first});
  EXPECT_EQ(pane->GetFocusClip(), nullptr);
  // Gone without a word: the next lookup forgets it rather than reading it.
  pane->SetCurrentClip(second);
  CStream::Destroy(second);
  EXPECT_FALSE(pane->FindClipAt(2000 * kU, track, &found, -1, 0, FALSE));
  EXPECT_EQ(pane->GetFocusClip(), nullptr);
  EXPECT_NO_FATAL_FAILURE(Draw());
  ASSERT_TRUE(pane->FindClipAt(100 * kU, track, &found, -1, 0, FALSE));
  EXPECT_EQ(found, first);
}

}  // namespace

// The walk over every clip of the track that the bisecting hit test must agree with: among the
// clips before the first start past t, the one starting last that holds t (the later one of equals).
CStream* WalkForClip(CTrack* track, LONGLONG t) {
  KVArray<CStream*>* streams = track->GetStreams();
  CStream* found = nullptr;
  LONGLONG foundStart = 0;
  for (int i = 0; i < streams->GetCount(); ++i) {
    CStream* s = streams->GetItem(i);
    if (s->GetEventCount() == 0) continue;
    const LONGLONG start = s->GetOffsetStart().GetUTicks();
    if (start > t) break;
    if (t <= s->GetEnd().GetUTicks() && (found == nullptr || foundStart <= start)) {
      found = s;
      foundStart = start;
    }
  }
  return found;
}

TEST_F(ClipsPaneTest, TheBisectingHitTestAgreesWithTheWalkOnRandomLayouts) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 1}));
  pane->GetRuler()->SetZoom(4.0f);
  unsigned seed = 115;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<unsigned>(n));
  };
  for (int layout = 0; layout < 18; ++layout) {
    const int key = layout % 2;
    // The later layouts pile many clips on the same starts, so one time bucket holds a crowd.
    const bool crowded = layout >= 12;
    CTrack* track = seq->GetTrack(key);
    while (track->GetStreams()->GetCount() > 0) CStream::Destroy(track->GetStreams()->GetItem(0));
    pane->OnUpdate(nullptr, 0, nullptr);
    // Clips in start order with gaps, overlaps, long clips covering later ones, start offsets
    // and clips without events.
    TIME start = 0;
    for (int i = 0; i < 60; ++i) {
      if (!crowded || next(4) == 0) start += static_cast<TIME>(next(4) == 0 ? 2000 + next(4000) : next(600));
      const TIME length = static_cast<TIME>(next(8) == 0 ? 6000 + next(9000) : 1 + next(900));
      CStream* s = Clip(key, "c", start, length, next(10) == 0 ? 0 : 1);
      if (next(3) == 0) {
        const TIME offset = static_cast<TIME>(next(static_cast<int>(length)));
        s->SetStartOffset(CXTime(seq->GetTimeConverter(), offset));
        s->SetLength(CXTime(seq->GetTimeConverter(), length - offset));
      }
    }
    // The track keeps its clips in order of their visible starts.
    track->SortStreams();
    const int row = pane->RowOfTrack(key);
    CRect rowRect;
    pane->GetRowRect(row, &rowRect);
    auto agrees = [&](LONGLONG t) {
      CStream* found = nullptr;
      const bool hit = pane->FindClipAt(t, track, &found, -1, 0, TRUE);
      CStream* expected = WalkForClip(track, t);
      EXPECT_EQ(hit, expected != nullptr) << "layout " << layout << " t " << t;
      return hit ? found == expected : expected == nullptr;
    };
    for (int probe = 0; probe < 400; ++probe) {
      const LONGLONG t = static_cast<LONGLONG>(next(static_cast<int>(start) + 16000)) * kU + next(65536);
      ASSERT_TRUE(agrees(t)) << "layout " << layout << " t " << t;
    }
    // Exactly at each clip's ends and one UTick either side, where a bucket may begin.
    KVArray<CStream*>* streams = track->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      const LONGLONG a = streams->GetItem(i)->GetOffsetStart().GetUTicks(), b = streams->GetItem(i)->GetEnd().GetUTicks();
      for (const LONGLONG t : {a - 1, a, a + 1, b - 1, b, b + 1}) ASSERT_TRUE(agrees(t)) << "layout " << layout << " t " << t;
    }
    // The point test finds what the walk finds at the pixel's time.
    for (int x = 0; x < pane->m_rcClient.Width(); x += 7) {
      int hitRow = -1;
      CStream* found = nullptr;
      const bool hit = pane->HitTestClip(x, rowRect.top + 3, &hitRow, &found, FALSE, -1, 0);
      CStream* expected = WalkForClip(track, pane->m_tOrigin + pane->GetRuler()->XToTime(x));
      if (expected == nullptr) {
        ASSERT_FALSE(hit);
      }
      if (hit) {
        ASSERT_EQ(found, expected);
      }
    }
  }
}

// ---- clip contents ----

// A MIDI clip at tick 0 of the track with the events (times relative to the clip).
CStream* MidiClip(CSeq* seq, int key, TIME length, const std::vector<CEvent>& events) {
  CStream* s = CStream::Create(seq->GetTrack(key), 1, CStream::kClipStream);
  s->SetStart(CXTime(seq->GetTimeConverter(), 0));
  s->SetLength(CXTime(seq->GetTimeConverter(), length));
  for (CEvent e : events) s->InsertEventAt(s->GetEventCount(), &e);
  return s;
}
CEvent Note(TIME t, int pitch, int duration) {
  CEvent e(CEvent::kNote);
  e.SetXTime(t);
  e.SetDataByte(0, static_cast<BYTE>(pitch));
  e.SetDataByte(1, 100);
  e.SetDuration(duration);
  return e;
}
CEvent Controller(TIME t, int number, int value) {
  CEvent e(CEvent::kController);
  e.SetXTime(t);
  e.SetCtrlNum(number);
  e.SetCtrlVal(value);
  return e;
}

TEST_F(ClipsPaneDrawTest, MidiMiniaturesShowNoteTailsAndOneControllerBarAColumn) {
  ASSERT_NO_FATAL_FAILURE(OpenToDraw({0, 1}, 96.0f));
  // Track 0: a note of five measures from tick 0, the pane four measures on.
  CStream* notes = MidiClip(seq, 0, 6 * 3840, {Note(0, 64, 5 * 3840)});
  // Track 1: sustain, then volume 127 half a measure later and a volume 10 one tick after it.
  MidiClip(seq, 1, 6 * 3840, {Controller(4 * 3840 + 960, 64, 0), Controller(4 * 3840 + 1920, 7, 127),
                              Controller(4 * 3840 + 1921, 7, 10)});
  pane->m_tOrigin = 4 * 3840 * kU;
  CRect box0, box1;
  pane->GetClipRect(0, notes, &box0);
  CRect row1;
  pane->GetRowRect(1, &row1);
  const COLORREF ink = GetScreenColor(1);
  auto innerBottom = [](const CRect& row) { return row.bottom - 1 - 2; };
  auto h = [](const CRect& row) { return (row.bottom - 3) - (row.top + 3) + 1; };
  CRect row0;
  pane->GetRowRect(0, &row0);
  const int noteY = innerBottom(row0) - static_cast<int>(std::floor(64 * h(row0) / 128.0 + 0.5));
  {
    auto dc = Draw();
    EXPECT_EQ(dc->GetPixel(100, noteY), ink) << "the tail of the note begun four measures before";
    // Sustain: a quarter of h whatever its value; volume 127 nearly full height; the volume 10 in
    // the same column draws nothing more.
    const int sustainX = X((4 * 3840 + 960) * kU), volumeX = X((4 * 3840 + 1920) * kU);
    const int ib = innerBottom(row1);
    EXPECT_EQ(dc->GetPixel(sustainX, ib - h(row1) / 4), ink);
    EXPECT_NE(dc->GetPixel(sustainX, ib - h(row1) / 4 - 1), ink);
    const int full = 127 * h(row1) / 128;
    EXPECT_EQ(dc->GetPixel(volumeX, ib - full), ink);
    EXPECT_NE(dc->GetPixel(volumeX, ib - full - 1), ink);
    EXPECT_NE(dc->GetPixel(volumeX + 1, ib - 2), ink);
  }
  // Scanning back a quarter note no longer reaches the note's start.
  pane->m_nScanBack = 1;
  {
    auto dc = Draw();
    EXPECT_NE(dc->GetPixel(100, noteY), ink);
  }
  // A clip whose first event is a shape draws none of its events.
  pane->m_nScanBack = 128;
  CEvent shape(CEvent::kNone);
  shape.SetKind(CEvent::kShape, seq->GetTimeConverter());
  shape.SetRawTime(XTimeValue::FromUTicks(0));
  notes->InsertEventAt(0, &shape);
  {
    auto dc = Draw();
    EXPECT_NE(dc->GetPixel(100, noteY), ink);
  }
}

// Notes of the scan back near the pane's left edge: at this zoom a pixel is ten ticks, and a
// note shows in the first column when it starts in it (pixels truncate towards the origin) or
// its end lies a whole pixel inside the pane.
TEST_F(ClipsPaneDrawTest, MidiMiniatureNotesAtTheLeftEdgeShowExactlyWhereTheyReachIntoThePane) {
  struct Case {
    TIME from;  // ticks before the origin
    int duration;
    bool firstColumn, secondColumn;
  };
  const std::vector<Case> cases = {
      {5, 3, true, false},       // starts within the first pixel
      {15, 12, false, false},    // starts a pixel and a half before, ends before the origin
      {400, 395, false, false},  // ends half a pixel before
      {400, 405, false, false},  // ends half a pixel inside
      {400, 415, true, false},   // ends a pixel and a half inside
      {400, 425, true, true},
  };
  std::vector<int> keys;
  for (int k = 0; k < static_cast<int>(cases.size()); ++k) keys.push_back(k);
  ASSERT_NO_FATAL_FAILURE(OpenToDraw(keys, 96.0f));
  constexpr TIME kOrigin = 4 * 3840;
  for (int k = 0; k < static_cast<int>(cases.size()); ++k) {
    MidiClip(seq, k, 6 * 3840, {Note(kOrigin - cases[k].from, 64, cases[k].duration)});
  }
  pane->m_tOrigin = kOrigin * kU;
  ASSERT_EQ(X((kOrigin - 10) * kU), -1) << "a pixel is ten ticks";
  const COLORREF ink = GetScreenColor(1);
  auto dc = Draw();
  for (int k = 0; k < static_cast<int>(cases.size()); ++k) {
    const CRect row = Row(k);
    const int h = (row.bottom - 3) - (row.top + 3) + 1;
    const int y = row.bottom - 1 - 2 - static_cast<int>(std::floor(64 * h / 128.0 + 0.5));
    EXPECT_EQ(dc->GetPixel(0, y) == ink, cases[k].firstColumn) << k;
    EXPECT_EQ(dc->GetPixel(1, y) == ink, cases[k].secondColumn) << k;
  }
}

// ---- waveforms ----

// An audio event that records what the pane asks of it: full-scale pictures, or raw samples
// alternating between the full-scale extremes.
class PictureClip final : public TestAudio<PictureClip> {
 public:
  PictureClip(LONG duration, unsigned channels) : TestAudio(duration), channels(channels) {}
  unsigned GetInterleave() const override { return channels; }
  double GetUTicksPerSample() const override { return uticksPerSample; }
  int GetWavePicture(LONG start, LONG end, double zoom, LONG* entries, unsigned count, LONG_PTR* pending) const override {
    ++pictures;
    scales.push_back(zoom);
    ranges.emplace_back(start, end);
    *pending = pendingId;
    auto* v = reinterpret_cast<short*>(entries);
    for (unsigned i = 0; i < count; ++i) {
      v[4 * i] = v[4 * i + 1] = -32768;
      v[4 * i + 2] = v[4 * i + 3] = 32767;
    }
    return TRUE;
  }
  int GetWaveDataLong(LONG start, LONG end, LONG* buffer) const override {
    rawFrom = start;
    rawTo = end;
    for (LONG i = start; i < end; ++i) buffer[i - start] = i % 2 == 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
    return TRUE;
  }
  // Channel 1 at full scale up, channel 2 down, any further ones silent.
  int GetWaveDataShort(LONG start, LONG end, short* buffer) const override {
    rawFrom = start;
    rawTo = end;
    for (LONG i = start; i < end; ++i) {
      short* frame = buffer + static_cast<std::ptrdiff_t>(channels) * (i - start);
      for (unsigned c = 0; c < channels; ++c) frame[c] = c == 0 ? 32767 : (c == 1 ? -32768 : 0);
    }
    return TRUE;
  }
  unsigned channels;
  LONG_PTR pendingId = 0;
  mutable int pictures = 0;
  mutable std::vector<double> scales;
  mutable std::vector<std::pair<LONG, LONG>> ranges;
  mutable LONG rawFrom = -1, rawTo = -1;
  double uticksPerSample = 0.0;
};

class ClipsPaneWaveTest : public ClipsPaneDrawTest {
 protected:
  void SetUp() override {
    ClipsPaneDrawTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(OpenToDraw({0}, 96.0f));
    pane->GetRowRect(0, &row);
    rect = CRect(100, row.top + 1, 100 + kW, row.bottom - 1);
    painter.Setup(1.0f, RGB(255, 0, 0), rect);
  }
  void TearDown() override {
    CPendingPictures::SetReadyCheck(nullptr);
    g_bPlaying = FALSE;
    ClipsPaneDrawTest::TearDown();
  }
  std::unique_ptr<kv::ui::CRecordingDC> Paint(const PictureClip& clip, LONGLONG samples) {
    auto dc = std::make_unique<kv::ui::CRecordingDC>(pane->m_rcClient.Width(), pane->m_rcClient.Height());
    dc->FillSolidRect(&pane->m_rcClient, RGB(255, 255, 255));
    pane->DrawWaveform(dc.get(), rect, &clip, 0, 0, samples, 1.0f, &painter);
    return dc;
  }
  static constexpr int kW = 50;
  CRect row, rect;
  CWaveformPainter painter;
};

TEST_F(ClipsPaneWaveTest, AsManySamplesAsPixelsAreRawAndOneMoreIsAPicture) {
  PictureClip clip(1000, 1);
  Paint(clip, kW);
  EXPECT_EQ(clip.pictures, 0);
  // The point after the last sample is read with the range, not taken from unfilled memory.
  EXPECT_EQ(clip.rawFrom, 0);
  EXPECT_EQ(clip.rawTo, kW + 1);
  Paint(clip, kW + 1);
  EXPECT_EQ(clip.pictures, 1);
  // At the event's end there is no sample after the range: the range alone is read.
  PictureClip shortClip(kW, 1);
  Paint(shortClip, kW);
  EXPECT_EQ(shortClip.rawTo, kW);
  // Duration 0: one inverted line through the middle, nothing asked of the engine.
  PictureClip empty(0, 1);
  auto dc = Paint(empty, kW + 1);
  EXPECT_EQ(empty.pictures + (empty.rawTo >= 0 ? 1 : 0), 0);
  EXPECT_EQ(dc->GetPixel(rect.left + 5, rect.top + painter.height / 2), RGB(0, 0, 0));
  EXPECT_EQ(dc->GetPixel(rect.left + 5, rect.top + painter.height / 2 + 1), RGB(255, 255, 255));
}

TEST_F(ClipsPaneWaveTest, StereoPeaksStopAtTheCentreAndMonoRawSamplesAreSteps) {
  PictureClip stereo(100000, 2);
  auto dc = Paint(stereo, 10000);
  const COLORREF pen = RGB(255, 0, 0);
  const int x = rect.left + 10;
  EXPECT_EQ(dc->GetPixel(x, painter.centre - 1), pen);
  EXPECT_EQ(dc->GetPixel(x, painter.centre + 1), pen);
  EXPECT_NE(dc->GetPixel(x, painter.centre), pen);
  // Mono raw, samples alternating between the extremes 2.5 pixels apart: each level is held
  // flat to the next sample's x, so the top and the bottom each show a horizontal run.
  PictureClip mono(1000, 1);
  dc = Paint(mono, kW / 5 * 2);
  const auto run = [&](int y) {
    int longest = 0, current = 0;
    for (int px = rect.left; px < rect.right; ++px) {
      current = dc->GetPixel(px, y) == pen ? current + 1 : 0;
      longest = std::max(longest, current);
    }
    return longest;
  };
  EXPECT_GE(run(rect.top), 2);
  EXPECT_GE(std::max(run(rect.bottom - 1), run(rect.bottom)), 2);
}

TEST_F(ClipsPaneWaveTest, APictureNotReadyIsTheCheckerUntilTheTimerFindsItReady) {
  bool ready = false;
  CPendingPictures::SetReadyCheck([&](LONG_PTR id) { return id == 7 && ready; });
  PictureClip clip(100000, 1);
  clip.pendingId = 7;
  auto dc = Paint(clip, 10000);
  CPendingPictures& pending = pane->GetPendingPictures();
  ASSERT_EQ(pending.GetPending().size(), 1U);
  EXPECT_EQ(pending.GetPending().begin()->first, 0);
  EXPECT_EQ(pending.GetPending().begin()->second, std::set<LONG_PTR>{7});
  EXPECT_TRUE(pending.IsTimerActive());
  // The checker lies on the middle half only.
  const int quarter = rect.Height() / 4;
  bool checker = false;
  for (int x = rect.left; x < rect.left + 4; ++x) checker |= dc->GetPixel(x, rect.top + quarter + 1) != RGB(255, 255, 255);
  EXPECT_TRUE(checker);
  EXPECT_EQ(dc->GetPixel(rect.left + 1, rect.top + quarter - 1), RGB(255, 255, 255));
  pane->OnTimer(CPendingPictures::kTimerId);
  EXPECT_EQ(pending.GetPending().size(), 1U);
  ready = true;
  pane->OnTimer(CPendingPictures::kTimerId);
  EXPECT_TRUE(pending.GetPending().empty());
  EXPECT_FALSE(pending.IsTimerActive());

  // Playing audio not drawn: the pattern with id 0, the engine not asked, redrawn after the stop.
  pane->m_bDrawPlayingAudio = FALSE;
  g_bPlaying = TRUE;
  clip.pictures = 0;
  Paint(clip, 10000);
  EXPECT_EQ(clip.pictures, 0);
  ASSERT_EQ(pending.GetPending().size(), 1U);
  EXPECT_EQ(pending.GetPending().begin()->second, std::set<LONG_PTR>{0});
  pane->OnTimer(CPendingPictures::kTimerId);
  EXPECT_EQ(pending.GetPending().size(), 1U);
  g_bPlaying = FALSE;
  pane->OnTimer(CPendingPictures::kTimerId);
  EXPECT_TRUE(pending.GetPending().empty());

  // A request wider than the virtual screen draws nothing, not even the pattern.
  rect.right = rect.left + pane->GetWaveBuffer().GetCapacity() + 1;
  clip.pictures = 0;
  dc = Paint(clip, 10 * rect.Width());
  EXPECT_EQ(clip.pictures, 0);
  EXPECT_EQ(dc->GetPixel(rect.left + 1, rect.top + quarter + 1), RGB(255, 255, 255));
  EXPECT_TRUE(pending.GetPending().empty());
}

TEST_F(ClipsPaneWaveTest, ARangeIsCutAtTheTempoChangesInsideItWithTheSmallestScale) {
  for (auto [tick, tempo] : {std::pair{3840, 6000}, std::pair{7680, 24000}}) {
    TempoEntry entry;
    entry.tick = tick;
    entry.tempo = tempo;
    ASSERT_TRUE(seq->GetTempoMap()->AddTempo(seq, entry, nullptr));
  }
  pane->GetRuler()->RebuildSamplesPerPixel();
  auto samples = [&](TIME tick) {
    return CXTime(seq->GetTimeConverter(), XTimeUTicks{tick * kU}).GetSamples(nullptr, 0);
  };
  PictureClip clip(100000000, 1);
  rect = CRect(0, row.top + 1, pane->m_rcClient.Width(), row.bottom - 1);
  auto dc = std::make_unique<kv::ui::CRecordingDC>(pane->m_rcClient.Width(), pane->m_rcClient.Height());
  // Inside one segment: one piece at that segment's scale.
  pane->DrawWaveformByTempo(dc.get(), rect, &clip, 0, samples(100), samples(3000), &painter);
  ASSERT_EQ(clip.scales.size(), 1U);
  EXPECT_FLOAT_EQ(static_cast<float>(clip.scales[0]), pane->GetSegmentScale(100 * kU));
  // Across both changes: three pieces, every one at the smallest of the three scales (all above 1).
  clip.scales.clear();
  pane->DrawWaveformByTempo(dc.get(), rect, &clip, 0, samples(1000), samples(9000), &painter);
  const float smallest = std::min({pane->GetSegmentScale(1000 * kU), pane->GetSegmentScale(3840 * kU),
                                   pane->GetSegmentScale(7680 * kU)});
  ASSERT_GT(smallest, 1.0f);
  EXPECT_NE(pane->GetSegmentScale(1000 * kU), pane->GetSegmentScale(7680 * kU));
  ASSERT_EQ(clip.scales.size(), 3U);
  for (double scale : clip.scales) EXPECT_FLOAT_EQ(static_cast<float>(scale), smallest);
}

TEST_F(ClipsPaneWaveTest, PulseMarksDrawEveryEvenIndexInTheirTopStrip) {
  KVArray<LONG> positions;
  for (LONG v : {44100L, 7L, 88200L}) positions.InsertAt(-1, v);
  pane->ShowPulseMarkers(positions);
  RECT strip;
  pane->GetPulseStrip(&strip);
  EXPECT_EQ(strip.bottom - strip.top, 2 * ::GetSystemMetrics(SM_CXVSCROLL));
  auto dc = std::make_unique<kv::ui::CRecordingDC>(pane->m_rcClient.Width(), pane->m_rcClient.Height());
  dc->FillSolidRect(&pane->m_rcClient, RGB(255, 255, 255));
  pane->DrawPulseMarks(dc.get());
  const int q = ::GetSystemMetrics(SM_CXVSCROLL) / 4;
  // The stem of each mark, the odd count's last value included; the value after a position is no mark.
  for (LONG position : {44100L, 88200L}) EXPECT_NE(dc->GetPixel(pane->SampleToX(position) + q, 5), RGB(255, 255, 255));
  EXPECT_EQ(dc->GetPixel(pane->SampleToX(7) + q, 5), RGB(255, 255, 255));
  pane->ClearPulseMarkers();
  EXPECT_FALSE(pane->ArePulseMarksShown());
  dc->FillSolidRect(&pane->m_rcClient, RGB(255, 255, 255));
  pane->DrawPulseMarks(dc.get());
  EXPECT_EQ(dc->GetPixel(pane->SampleToX(44100) + q, 5), RGB(255, 255, 255));
}

TEST_F(ClipsPaneDrawTest, EachRowIsPaintedOffScreenAndCopiedWhole) {
  ASSERT_NO_FATAL_FAILURE(OpenToDraw({0, 1, 2}, 24.0f));
  Clip(1, "A", 0, 3840);
  auto dc = Draw();
  const auto copies = dc->Recorder().Lines({"BitBlt"});
  ASSERT_EQ(copies.size(), 3U);
  for (int row = 0; row < 3; ++row) {
    CRect r;
    pane->GetRowRect(row, &r);
    EXPECT_NE(copies[static_cast<std::size_t>(row)].find(std::to_string(r.top)), std::string::npos) << copies[row];
  }
  // What the rows hold reaches the target: the clip's body in its cycle colour.
  CRect box;
  pane->GetClipRect(1, seq->GetTrack(1)->GetStreams()->GetItem(0), &box);
  EXPECT_EQ(dc->GetPixel(box.right - 5, box.bottom - 4), GetCycleColor(1));
}

// ---- update hints ----

TEST_F(ClipsPaneTest, ATrackHintRepaintsTheRowOfItsKeyAndNothingForTheHiddenOrUnknownKeys) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 2}));
  auto updateAfter = [&](int hint, kv::hint::Payload payload) {
    Pump();
    pane->ValidateRect(nullptr);
    CHintObject object(hint, std::move(payload));
    pane->OnUpdate(nullptr, hint, &object);
    CRect r;
    if (!pane->GetUpdateRect(&r)) r.SetRectEmpty();
    return r;
  };
  CRect client, row1;
  pane->GetClientRect(&client);
  pane->GetRowRect(1, &row1);
  row1.IntersectRect(&row1, &client);
  // Key 2 is the second row: that row only, not the row whose number is 2 nor the whole pane.
  EXPECT_EQ(updateAfter(kv::hint::kTrackContentChanged, LONG{2}), row1);
  EXPECT_EQ(updateAfter(kv::hint::kTrackContentChanged, LONG{-1}), client);
  EXPECT_TRUE(updateAfter(kv::hint::kTrackContentChanged, LONG{2047}).IsRectEmpty());
  EXPECT_TRUE(updateAfter(kv::hint::kTrackContentChanged, LONG{1}).IsRectEmpty());
  // Hints that change nothing the pane shows repaint nothing; others the whole pane.
  EXPECT_TRUE(updateAfter(kv::hint::kMarkersChanged, std::monostate{}).IsRectEmpty());
  EXPECT_EQ(updateAfter(kv::hint::kTempoChanged, std::monostate{}), client);
}

TEST_F(ClipsPaneTest, ASelectionHintRepaintsTheOldAndNewRangesAndClipsPastTheirEnd) {
  ASSERT_NO_FATAL_FAILURE(Open({0, 2}));
  CStream* longClip = Clip(2, "L", 0, 7680);
  auto change = std::make_shared<kv::hint::SelectionChange>();
  change->oldState = {{0}, 960 * kU, 1920 * kU};
  change->newState = {{2}, 0, 960 * kU};
  Pump();
  pane->ValidateRect(nullptr);
  CHintObject object(kv::hint::kSelectionChanged, std::shared_ptr<const kv::hint::SelectionChange>(change));
  pane->OnUpdate(nullptr, kv::hint::kSelectionChanged, &object);
  CRect r, row0, clip;
  ASSERT_TRUE(pane->GetUpdateRect(&r));
  pane->GetRowRect(0, &row0);
  pane->GetClipRect(1, longClip, &clip);
  // The old range on key 0's row, and the clip of key 2 reaching past the new range's end whole.
  EXPECT_LE(r.top, row0.top);
  EXPECT_LE(r.left, X(960 * kU) - 1);
  CRect client;
  pane->GetClientRect(&client);
  EXPECT_GE(r.right, std::min<int>(clip.right, client.right));
  EXPECT_GE(r.bottom, clip.bottom);
}

// A horizontal request only asks the ruler, which moves the column (the splitter asks it too);
// the origin the ruler hands down carries a dragged range with it.
TEST_F(ClipsPaneTest, AHorizontalScrollIsTheRulersAndTheDraggedRangeFollowsTheOrigin) {
  ASSERT_NO_FATAL_FAILURE(Open({0}));
  CXTimeRulerView* ruler = pane->GetRuler();
  ASSERT_EQ(ruler->GetLeftTime(), 0);
  pane->m_tOrigin = 0;
  EXPECT_TRUE(pane->OnScroll(0xFF00 | SB_THUMBPOSITION, 960, TRUE));
  EXPECT_TRUE(pane->OnScroll(0xFF00 | SB_LINERIGHT, 0, FALSE));
  EXPECT_EQ(pane->m_tOrigin, 0);
  EXPECT_EQ(ruler->GetLeftTime(), 0);
  // At the start there is nothing to the left; neither part: nothing scrolls.
  EXPECT_FALSE(pane->OnScroll(0xFF00 | SB_LINELEFT, 0, TRUE));
  EXPECT_FALSE(pane->OnScroll(0xFFFF, 0, TRUE));
  // The rows alone: the pane repaints.
  EXPECT_TRUE(pane->OnScroll((SB_LINEDOWN << 8) | 0xFF, 0, TRUE));
  pane->m_dragged.range.start = 100 * kU;
  pane->m_dragged.range.end = 200 * kU;
  pane->SetTimeOrigin(960 * kU);
  EXPECT_EQ(pane->m_tOrigin, 960 * kU);
  EXPECT_EQ(pane->m_dragged.range.start, (100 + 960) * kU);
  EXPECT_EQ(pane->m_dragged.range.end, (200 + 960) * kU);
}

TEST_F(ClipsPaneWaveTest, AnAudioClipOnAnAudioTrackShowsItsWaveformWithGuides) {
  seq->GetTrack(0)->SetPort(-1);
  PictureClip audio(44100 * 20, 2);
  CStream* s = CStream::Create(seq->GetTrack(0), 1, CStream::kClipStream);
  s->SetStart(CXTime(seq->GetTimeConverter(), 0));
  CEvent e(CEvent::kAudio);
  e.SetAudEvent(&audio);
  s->InsertEventAt(0, &e);
  s->SetLength(CXTime(seq->GetTimeConverter(), 960 * 16));
  pane->m_bDrawClipContents = TRUE;
  auto dc = Draw();
  const auto polylines = dc->Recorder().Lines({"Polyline"});
  EXPECT_EQ(polylines.size(), 2U) << "a picture polyline for each channel";
}

TEST_F(ClipsPaneWaveTest, AGrooveClipIsDrawnAtItsOwnRateAndItsLoopsScale) {
  seq->GetTrack(0)->SetPort(-1);
  pane->m_tOrigin = 0;
  pane->m_bDrawClipContents = TRUE;
  CXTime second(seq->GetTimeConverter());
  second.SetSeconds(1.0);
  // The clip's audio plays at half the project's rate: a sample takes twice the UTicks.
  const double projectRate = static_cast<double>(second.GetUTicks()) / static_cast<double>(second.GetSamples(nullptr, 0));
  const LONGLONG beat = 960 * kU;
  struct Case {
    const char* what;
    bool loop;
  } cases[] = {{"not looping", false}, {"looping over two beats", true}};
  for (const Case& c : cases) {
    PictureClip made(20000, 2);
    made.uticksPerSample = 2.0 * projectRate;
    CStream* s = CStream::Create(seq->GetTrack(0), 1, CStream::kClipStream);
    s->SetStart(CXTime(seq->GetTimeConverter(), 0));
    CEvent e(CEvent::kAudio);
    e.SetAudEvent(&made);
    s->InsertEventAt(0, &e);
    // The stream keeps its own copy of the event.
    const auto& audio = *static_cast<const PictureClip*>(s->GetChildAt(0)->GetAudEvent());
    s->SetLength(CXTime(seq->GetTimeConverter(), 960 * 64));
    s->CreateLoopRemix();
    s->GetLoopRemix()->SetGrooveClip(1);
    s->GetLoopRemix()->SetLoopEnabled(c.loop ? 1 : 0);
    s->GetLoopRemix()->SetBeats(2);
    Draw();
    ASSERT_FALSE(audio.ranges.empty()) << c.what;
    const LONGLONG eventEnd = static_cast<LONGLONG>(20000 * audio.uticksPerSample);
    const LONGLONG thru = std::min(eventEnd, pane->GetRuler()->XToTime(pane->m_rcClient.Width()));
    // The range in the clip's own samples, from its start to the end of what shows.
    EXPECT_EQ(audio.ranges.front().first, 0) << c.what;
    EXPECT_EQ(audio.ranges.front().second, static_cast<LONG>(static_cast<double>(thru) / audio.uticksPerSample)) << c.what;
    const double expected = c.loop ? static_cast<double>(s->GetLoopRemix()->GetLengthSamples(1)) / pane->GetRuler()->TimeToX(2 * beat)
                                   : 20000.0 / pane->GetRuler()->TimeToX(eventEnd);
    EXPECT_NEAR(audio.scales.front(), expected, 1e-3) << c.what;
    CStream::Destroy(s);
  }
}

TEST_F(ClipsPaneWaveTest, AnEventOfFourChannelsShowsItsFirstTwo) {
  PictureClip four(1000, 4);
  auto dc = Paint(four, kW / 2);
  const COLORREF pen = RGB(255, 0, 0);
  // Channel 1 up in the upper half, channel 2 down in the lower half: pen near both edges and none
  // at either half's zero line away from the first column.
  const int halfH = (rect.bottom - rect.top - 2) / 2;
  const int upperZero = rect.top + halfH / 2, lowerZero = rect.bottom - halfH / 2;
  bool top = false, bottom = false;
  for (int y = rect.top; y < upperZero - 2; ++y) top |= dc->GetPixel(rect.left + 20, y) == pen;
  for (int y = lowerZero + 2; y <= rect.bottom; ++y) bottom |= dc->GetPixel(rect.left + 20, y) == pen;
  EXPECT_TRUE(top);
  EXPECT_TRUE(bottom);
  EXPECT_EQ(four.rawTo - four.rawFrom, kW / 2 + 1);
}
