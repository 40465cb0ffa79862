// The project template with windows: every project opens in a track view, single-document mode
// and its suspension, and the window arrangement that travels with a project file.
#include <filesystem>
#include <string>

#include "app/document/doctemplate.h"
#include "app/document/docfile.h"
#include "app/document/korvantadoc.h"
#include "app/document/tests/server_doc.h"
#include "app/framework/appview.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/ui/mdi.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "projfile/tests/projfile_fakes.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"
#include "views/clips/clipsview.h"
#include "views/trackview/trackviewfactory.h"

namespace {

kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }
constexpr const char* kOlderGroups = "Console View Groups";
// A sequence with an audio document on the real automation server (or without one) and an empty
// block of older console groups.
template <bool kWithAudio>
CSeq* SeqWithOlderGroups(CSeq*) {
  CSeq* seq = CSeq::Create(nullptr);
  if (kWithAudio) {
    delete seq->m_pAudDoc;
    seq->m_pAudDoc = new kvtest::ServerAudDocument();
  }
  const BYTE empty[8] = {};
  CSeqBag* bag = CSeqBag::Create();
  bag->SetName(kOlderGroups);
  bag->SetData(empty, sizeof empty);
  seq->m_bags.Add(bag);
  return seq;
}

class PlayingTransport final : public ITransportControl {
 public:
  BOOL IsPlaying() override { return TRUE; }
};

class DocTemplateTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting((dir / "config").c_str());
    kv::registry::ReloadForTesting();
    kv::app::InstallUiServices();
    g_engine = &engine;
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
    RegisterClipsPane();
    factories.Add(ID_VIEW_TRACKVIEW, &GetTrackViewFactory());
    CBaseAppViewFactory::RegisterFactories(&factories);
    tpl = CKorvantaDocTemplate::Get();
  }
  void TearDown() override {
    while (!tpl->GetDocuments().empty()) {
      CDocument* doc = tpl->GetDocuments().front();
      doc->SetModifiedFlag(FALSE);
      doc->OnCloseDocument();
    }
    CKorvantaDocTemplate::SuspendSingleDocMode(FALSE);
    CKorvantaDocTemplate::SetSingleDocMode(FALSE);
    kv::transport::InstallControl(nullptr);
    CBaseAppViewFactory::RegisterFactories(nullptr);
    if (main->GetSafeHwnd() != nullptr) main->DestroyWindow();
    Pump();
    app.m_pMainWnd = nullptr;
    CKorvantaDoc::InstallSeqMaker(nullptr);
    UiTest::TearDown();
    kv::SetConfigRootForTesting("");
    kv::registry::ReloadForTesting();
  }
  CKorvantaDoc* Open(const char* path = nullptr) {
    CKorvantaDoc* doc = dynamic_cast<CKorvantaDoc*>(tpl->OpenDocumentFile(path, TRUE));
    Pump();
    return doc;
  }
  size_t Count() const { return tpl->GetDocuments().size(); }

  kvtest::TempDir dir;
  kvtest::FakeProjectEngine engine;
  kvtest::RecordingService boxes;
  CBaseApp app;
  CMDIFrameWnd* main = nullptr;
  CDict<int, CBaseAppViewFactory*> factories{16, 0, FALSE};
  CKorvantaDocTemplate* tpl = nullptr;
};

TEST_F(DocTemplateTest, EveryProjectOpensInATrackView) {
  EXPECT_EQ(tpl, CKorvantaDocTemplate::Get());
  EXPECT_EQ(tpl->GetResourceId(), 158u);
  CKorvantaDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  auto* frame = dynamic_cast<CTrackViewFrame*>(CAppView::FindTrackView(doc));
  ASSERT_NE(frame, nullptr);
  EXPECT_NE(frame->GetTrackView(), nullptr);
  EXPECT_EQ(frame->GetTrackView()->GetDocument(), doc);
  EXPECT_EQ(static_cast<CBaseDocument*>(doc)->GetDocTemplate(), tpl);
  std::size_t position = 0;
  EXPECT_EQ(tpl->GetNextDoc(position), doc);
  EXPECT_EQ(tpl->GetNextDoc(position), nullptr);
}

TEST_F(DocTemplateTest, SingleDocumentModeClosesTheOpenProjectUnlessTheQuestionIsCancelled) {
  CKorvantaDocTemplate::SetSingleDocMode(TRUE);
  EXPECT_EQ(kv::doc::ReadAppDword("SingleDocMode", 0), 1u);
  CKorvantaDoc* first = Open();
  ASSERT_NE(first, nullptr);
  first->SetModifiedFlag(TRUE);
  boxes.answers = {IDCANCEL};
  EXPECT_EQ(Open(), nullptr);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(tpl->GetDocuments().front(), first);
  EXPECT_EQ(boxes.texts.size(), 1u);
  // Answered No: the old project goes without a save and the new one takes its place.
  boxes.answers = {IDNO};
  CKorvantaDoc* second = Open();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST_F(DocTemplateTest, WhileTheTransportPlaysNothingOpensAndNothingIsAsked) {
  CKorvantaDocTemplate::SetSingleDocMode(TRUE);
  CKorvantaDoc* first = Open();
  ASSERT_NE(first, nullptr);
  first->SetModifiedFlag(TRUE);
  PlayingTransport playing;
  kv::transport::InstallControl(&playing);
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DocTemplateTest, SuspendedModeOpensBesideAndTheResumeClosesNothing) {
  CKorvantaDocTemplate::SetSingleDocMode(TRUE);
  CKorvantaDoc* first = Open();
  ASSERT_NE(first, nullptr);
  first->SetModifiedFlag(TRUE);
  CKorvantaDocTemplate::SuspendSingleDocMode(TRUE);
  CKorvantaDocTemplate::SuspendSingleDocMode(TRUE);  // a second suspension keeps the first's mode
  EXPECT_FALSE(CKorvantaDocTemplate::GetSingleDocMode());
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Count(), 2u);
  EXPECT_TRUE(boxes.texts.empty());
  CKorvantaDocTemplate::SuspendSingleDocMode(FALSE);
  EXPECT_TRUE(CKorvantaDocTemplate::GetSingleDocMode());
  Pump();
  EXPECT_EQ(Count(), 2u);
  // Without a suspension, ending one changes nothing.
  CKorvantaDocTemplate::SetSingleDocMode(FALSE);
  CKorvantaDocTemplate::SuspendSingleDocMode(FALSE);
  EXPECT_FALSE(CKorvantaDocTemplate::GetSingleDocMode());
}

TEST_F(DocTemplateTest, OutsideTheModeOnlyAnUntouchedUntitledProjectGivesWay) {
  ASSERT_NE(Open(), nullptr);
  CKorvantaDoc* second = Open();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(tpl->GetDocuments().front(), second);
  second->SetModifiedFlag(TRUE);
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Count(), 2u);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DocTemplateTest, TheWindowArrangementIsSavedWithTheProjectAndRestoredOnOpening) {
  CKorvantaDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_NE(CTrack::Create(doc->GetSeq(), i, 0), nullptr);
  doc->RebuildTrackMap();
  doc->SetCurrentTrack(2, FALSE);
  const std::string path = dir / "song.kvp";
  ASSERT_TRUE(doc->DoSave(path.c_str(), TRUE));
  CSeqBag* bag = nullptr;
  EXPECT_TRUE(doc->GetSeq()->m_bags.Find("WindowInstanceData", &bag));

  CKorvantaDoc* reopened = Open(path.c_str());
  ASSERT_NE(reopened, nullptr);
  ASSERT_NE(reopened, doc);
  EXPECT_EQ(reopened->GetCurrentTrack(), 2);
  // The recreated frames were brought to the front, the track view among them, and forgotten.
  EXPECT_TRUE(reopened->GetChildFrames().empty());
  CBaseAppView* view = CAppView::FindTrackView(reopened);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(main->MDIGetActive(), view->GetChildFrame());
  // A new project from a template file brings its recreated frames up by itself.
  ASSERT_TRUE(reopened->NewFromTemplate(path.c_str()));
  EXPECT_TRUE(reopened->GetChildFrames().empty());
  EXPECT_EQ(reopened->GetCurrentTrack(), 2);
}

TEST_F(DocTemplateTest, OlderConsoleGroupsAreConvertedWhenTheSequenceHasAnAudioDocument) {
  CSeqBag* bag = nullptr;
  CKorvantaDoc::InstallSeqMaker(&SeqWithOlderGroups<true>);
  CKorvantaDoc* converted = Open();
  ASSERT_NE(converted, nullptr);
  EXPECT_FALSE(converted->GetSeq()->m_bags.Find(kOlderGroups, &bag));
  converted->SetModifiedFlag(TRUE);  // stays open beside the next
  CKorvantaDoc::InstallSeqMaker(&SeqWithOlderGroups<false>);
  CKorvantaDoc* kept = Open();
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->GetSeq()->m_bags.Find(kOlderGroups, &bag));
}

}  // namespace
