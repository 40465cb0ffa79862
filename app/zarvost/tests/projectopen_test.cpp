// What the program does for a project it opens: the file information the file asks for, and the
// loop explorer's state kept in the project.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/views/appviews.h"
#include "app/zarvost/tests/zarvost_fixture.h"
#include "core/seq.h"
#include "core/seqbag.h"
#include "platform/ui/commdlg.h"
#include "projfile/tests/projfile_fakes.h"
#include "views/auxviews/auxviewframes.h"
#include "views/factories/viewfactories.h"

namespace {

// Message boxes answer OK and keep their texts, so a failed load cannot wait for a user.
class Boxes final : public kv::ui::DialogService {
 public:
  std::optional<int> MessageBox(HWND, const std::string& text, const std::string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  std::vector<std::string> texts;
};

kvtest::FakeProjectEngine* g_engine = nullptr;
CSeq* EngineSeq(CSeq*) { return g_engine->NewSeq(false); }

class ProjectOpenTest : public ZarvostTest {
 protected:
  void SetUp() override {
    ZarvostTest::SetUp();
    g_engine = &engine_;
    CKorvantaDoc::InstallSeqMaker(&EngineSeq);
    kv::ui::SetDialogService(&boxes_);
    CBaseAppViewFactory* factory = nullptr;
    if (!ViewFactoryRegistry().Lookup(static_cast<int>(ID_FILE_INFO), &factory)) {
      ASSERT_TRUE(RegisterViewFactories());
    }
  }
  void TearDown() override {
    CKorvantaDoc::InstallPanelStateHooks(nullptr, nullptr);
    CKorvantaDoc::InstallSeqMaker(nullptr);
    kv::ui::SetDialogService(nullptr);
    EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
    ZarvostTest::TearDown();
  }
  kvtest::FakeProjectEngine engine_;
  Boxes boxes_;
};

TEST_F(ProjectOpenTest, AFileWithItsCopyrightOpensTheFileInformationOnce) {
  ASSERT_NE(OpenFrame(), nullptr);
  const struct {
    const char* name;
    bool copyright;
  } cases[] = {{"plain.mid", false}, {"signed.mid", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteMidiFile(root_ / c.name, c.copyright);
    // Through the template, as the program opens it: the views are made by the template.
    auto* doc = dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(path.c_str(), TRUE));
    ASSERT_NE(doc, nullptr);
    kv::ui::testing::PumpMessages();
    EXPECT_EQ(doc->GetSeq()->m_bCopyrightFromFile != 0, c.copyright);
    CBaseAppView* view = GetFileInfoViewFactory().LookupView(doc);
    EXPECT_EQ(view != nullptr, c.copyright);
    // One already open is kept: no second view, no other.
    EXPECT_FALSE(doc->ShowFileInfoIfAsked());
    EXPECT_EQ(GetFileInfoViewFactory().LookupView(doc), view);
    doc->OnCloseDocument();
    kv::ui::testing::PumpMessages();
    EXPECT_TRUE(CKorvantaDocTemplate::Get()->GetDocuments().empty());
  }
}

// The main window's message opens the file information of a project it names, reusing an open
// one; a project closed before the message arrives is passed over.
TEST_F(ProjectOpenTest, TheFileInformationMessageOpensItOnceForAnOpenProject) {
  ASSERT_NE(OpenFrame(), nullptr);
  const std::string path = WriteMidiFile(root_ / "plain.mid", false);
  auto* doc = dynamic_cast<CKorvantaDoc*>(CKorvantaDocTemplate::Get()->OpenDocumentFile(path.c_str(), TRUE));
  ASSERT_NE(doc, nullptr);
  kv::ui::testing::PumpMessages();
  ASSERT_EQ(GetFileInfoViewFactory().LookupView(doc), nullptr);
  frame->SendMessage(CMainFrame::kMsgShowFileInfo, reinterpret_cast<WPARAM>(doc), 0);
  CBaseAppView* view = GetFileInfoViewFactory().LookupView(doc);
  ASSERT_NE(view, nullptr);
  frame->SendMessage(CMainFrame::kMsgShowFileInfo, reinterpret_cast<WPARAM>(doc), 0);
  EXPECT_EQ(GetFileInfoViewFactory().LookupView(doc), view);
  frame->PostMessage(CMainFrame::kMsgShowFileInfo, reinterpret_cast<WPARAM>(doc), 0);
  doc->OnCloseDocument();
  kv::ui::testing::PumpMessages();
  EXPECT_TRUE(CKorvantaDocTemplate::Get()->GetDocuments().empty());
  EXPECT_EQ(GetFileInfoViewFactory().m_views.GetCount(), 0);
}

// The explorer's state as bytes it hands out and what it was given back.
class FakeExplorer final : public ILoopExplorerState {
 public:
  void ReadState(const BYTE* data, std::uint32_t size) override { read.push_back(std::vector<BYTE>(data, data + size)); }
  std::vector<BYTE> WriteState() override { return state; }
  std::vector<BYTE> state;
  std::vector<std::vector<BYTE>> read;
};

std::vector<BYTE> StoredState(CSeq* seq) {
  CSeqBag* bag = nullptr;
  if (!seq->m_bags.Find(CMainFrame::kExplorerData, &bag) || bag == nullptr) return {};
  return std::vector<BYTE>(bag->GetData(), bag->GetData() + bag->GetSize());
}

TEST_F(ProjectOpenTest, TheLoopExplorersStateGoesIntoTheProjectAndComesBack) {
  ASSERT_NE(OpenFrame(), nullptr);
  CKorvantaDoc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  CSeq* seq = doc.GetSeq();
  FakeExplorer explorer;
  explorer.state = {1, 2, 3};
  // Without an explorer (the workspace bar's own stands aside) nothing is stored or read.
  frame->SetLoopExplorer(nullptr);
  frame->SaveExplorerState(&doc);
  EXPECT_FALSE(seq->m_bags.Find(CMainFrame::kExplorerData));
  frame->SetLoopExplorer(&explorer);
  // A project without the data leaves the explorer as it is.
  frame->LoadExplorerState(&doc);
  EXPECT_TRUE(explorer.read.empty());
  frame->SaveExplorerState(&doc);
  EXPECT_EQ(StoredState(seq), (std::vector<BYTE>{1, 2, 3}));
  explorer.state = {9};
  frame->SaveExplorerState(&doc);  // replaces the old data
  EXPECT_EQ(StoredState(seq), (std::vector<BYTE>{9}));
  frame->LoadExplorerState(&doc);
  ASSERT_EQ(explorer.read.size(), 1u);
  EXPECT_EQ(explorer.read[0], (std::vector<BYTE>{9}));
  // An explorer with nothing to keep leaves no old state behind.
  explorer.state.clear();
  frame->SaveExplorerState(&doc);
  EXPECT_FALSE(seq->m_bags.Find(CMainFrame::kExplorerData));
  frame->SetLoopExplorer(nullptr);
}

TEST_F(ProjectOpenTest, TheExplorersStateTravelsWithTheProjectFile) {
  ASSERT_NE(OpenFrame(), nullptr);
  FakeExplorer explorer;
  frame->SetLoopExplorer(&explorer);
  int loads = 0, saves = 0;
  CKorvantaDoc::InstallPanelStateHooks(
      [&](CKorvantaDoc* d) {
        ++loads;
        frame->LoadExplorerState(d);
      },
      [&](CKorvantaDoc* d) {
        ++saves;
        frame->SaveExplorerState(d);
      });
  const std::string path = (root_ / "song.kvp").string();
  {
    CKorvantaDoc source;
    ASSERT_TRUE(source.OnNewDocument());
    explorer.state = {4, 5, 6};
    ASSERT_TRUE(source.DoSave(path.c_str(), TRUE));
    EXPECT_EQ(saves, 1);
  }
  explorer.state.clear();
  CKorvantaDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  EXPECT_EQ(loads, 1);
  ASSERT_EQ(explorer.read.size(), 1u);
  EXPECT_EQ(explorer.read[0], (std::vector<BYTE>{4, 5, 6}));
  frame->SetLoopExplorer(nullptr);
}

}  // namespace
