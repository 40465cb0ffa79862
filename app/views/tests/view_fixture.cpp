#include "view_fixture.h"

#include <unistd.h>

#include "app/framework/recordio.h"
#include "base/ui/uiservices.h"
#include "core/seqbag.h"

namespace kvtest {

IMPLEMENT_DYNCREATE(TestDoc, CDocument)

TestDoc::TestDoc() { m_seq = CSeq::Create(nullptr); }
TestDoc::~TestDoc() {
  if (m_seq != nullptr) CSeq::Destroy(m_seq);
}

void TestDoc::AddTracks(int count) {
  for (int i = 0; i < count; ++i) CTrack::Create(m_seq, i, 0);
}

IMPLEMENT_DYNCREATE(NoteView, CView)
BEGIN_MESSAGE_MAP(NoteView, CView)
ON_WM_DESTROY()
END_MESSAGE_MAP()

std::string& NoteView::NextNote() {
  static std::string note;
  return note;
}

void NoteView::OnInitialUpdate() {
  if (m_factory == nullptr) {
    m_factory = NoteFactory::Current();
    m_note = NextNote();
  }
  if (auto* document = dynamic_cast<CBaseDocument*>(GetDocument())) AttachToDocument(document);
  CView::OnInitialUpdate();
}

CBaseAppViewFactory* NoteView::GetFactory() { return m_factory; }

BOOL NoteView::SaveViewData(CFile* file, BOOL) {
  if (m_note == "fail") return FALSE;
  file->Write(m_note.data(), static_cast<UINT>(m_note.size()));
  return TRUE;
}

BOOL NoteView::RestoreViewData(CFile* file, const GUID*, DWORD size, BOOL flag) {
  std::string text(4096, '\0');
  text.resize(file->Read(text.data(), static_cast<UINT>(text.size())));
  m_restored.push_back(std::to_string(size) + ":" + text + ":" + std::to_string(flag));
  if (text == "refuse") return FALSE;
  m_note = text;
  return TRUE;
}

void NoteView::OnDestroy() {
  if (auto* document = dynamic_cast<CBaseDocument*>(GetDocument()); document != nullptr && m_factory != nullptr) {
    m_factory->m_views.RemoveKey(document);
  }
  CView::OnDestroy();
}

NoteFactory*& NoteFactory::Current() {
  static NoteFactory* current = nullptr;
  return current;
}

const CRuntimeClass* NoteFactory::GetFrameClass(const GUID* kind) {
  m_kindsAsked.push_back(kind);
  m_kinds.push_back(kind != nullptr ? *kind : GUID_NULL);
  Current() = this;
  if (kind != nullptr && *kind == GUID_FloatingFrame) return RUNTIME_CLASS(CFloatingFrame);
  return RUNTIME_CLASS(CChildFrame);
}

void ViewTest::SetUp() {
  UiTest::SetUp();
  root_ = std::filesystem::temp_directory_path() / ("kvappviews_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_ / "config");
  kv::SetConfigRootForTesting((root_ / "config").string());
  kv::registry::ReloadForTesting();
  app_.SetIniFile("Korvanta.ini", "General");
  kv::app::InstallUiServices();
  main_ = new CMDIFrameWnd;
  ASSERT_TRUE(main_->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 800, 600)));
  app_.m_pMainWnd = main_;
  template_ = new CBaseDocTemplate(0, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(CChildFrame), RUNTIME_CLASS(NoteView));
  doc_ = new TestDoc;
  doc_->m_bAutoDelete = FALSE;
  doc_->m_template = template_;
  g_bLoadFromWorkFiles = TRUE;
  g_bCascadeFrames = TRUE;
  GetManagedWindows().cascade = 0;
  CBaseAppViewFactory::RegisterFactories(&factories_);
}

void ViewTest::TearDown() {
  if (main_ != nullptr && main_->GetSafeHwnd() != nullptr) main_->DestroyWindow();
  Pump();
  app_.m_pMainWnd = nullptr;
  CBaseAppViewFactory::RegisterFactories(nullptr);
  delete doc_;
  delete template_;
  UiTest::TearDown();
  kv::SetConfigRootForTesting("");
  kv::registry::ReloadForTesting();
  std::filesystem::remove_all(root_);
}

NoteView* ViewTest::Open(NoteFactory& factory, const std::string& note, const GUID* kind) {
  NoteView::NextNote() = note;
  CBaseAppView* view = factory.CreateView(doc_, kind);
  if (view != nullptr) view->ShowViewFrame(0);
  return dynamic_cast<NoteView*>(view);
}

std::vector<BYTE> ViewTest::Bag() {
  CSeqBag* bag = nullptr;
  if (!doc_->m_seq->m_bags.Find("WindowInstanceData", &bag)) return {};
  return std::vector<BYTE>(bag->GetData(), bag->GetData() + bag->GetSize());
}

std::vector<NoteView*> ViewTest::ChildViews() {
  std::vector<NoteView*> views;
  for (HWND child = ::GetWindow(main_->m_hWndMDIClient, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (auto* view = dynamic_cast<NoteView*>(CBaseAppView::FromWnd(CWnd::FromHandlePermanent(child)))) {
      views.push_back(view);
    }
  }
  return views;
}

}  // namespace kvtest
