// A main MDI frame, a test document with a sequence and a template, and a note view kind whose
// data are a string, for the view framework's tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/framework/appview.h"
#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "app/shell/appframes.h"
#include "app/views/appviews.h"
#include "base/collections.h"
#include "core/seq.h"
#include "core/track.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/app.h"
#include "platform/ui/mdi.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "ui_test_util.h"

namespace kvtest {

class TestDoc : public CDocument, public CBaseDocument {
  DECLARE_DYNCREATE(TestDoc)
 public:
  TestDoc();
  ~TestDoc() override;
  CSeq* GetSeq() override { return m_seq; }
  CDocument* GetDocument() override { return this; }
  CBaseDocTemplate* GetDocTemplate() override { return m_template; }
  int GetCurrentTrack() override { return m_current; }
  int SetCurrentTrack(int track, BOOL) override {
    const int old = m_current;
    m_current = track;
    return old;
  }
  void AddTracks(int count);

  CSeq* m_seq = nullptr;
  CBaseDocTemplate* m_template = nullptr;
  int m_current = -1;
};

class NoteFactory;

// Remembers the warnings the application would show.
class TestApp : public CBaseApp {
 public:
  void ShowWarning(LPCSTR text, UINT) override { warnings.push_back(text != nullptr ? text : ""); }
  std::vector<std::string> warnings;
};

// A view whose data are its note text; a note "refuse" refuses to be restored.
class NoteView : public CView, public CAppView {
  DECLARE_DYNCREATE(NoteView)
 public:
  NoteView() : CAppView(40000) {}
  void OnDraw(CDC*) override {}
  void OnInitialUpdate() override;
  CBaseAppViewFactory* GetFactory() override;
  BOOL SaveViewData(CFile* file, BOOL toRegistry) override;
  BOOL RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) override;

  static std::string& NextNote();  // the note a newly made view starts with
  std::string m_note;
  std::vector<std::string> m_restored;  // "<size>:<text>:<flag>" per restore
  NoteFactory* m_factory = nullptr;

 protected:
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()
};

class NoteFactory : public CAppViewFactory {
 public:
  NoteFactory(const GUID& id, BOOL single, int modes) : m_id(id), m_single(single), m_modes(modes) {}
  void GetClassID(GUID* out) override { *out = m_id; }
  const CRuntimeClass* GetFrameClass(const GUID* kind) override;
  const CRuntimeClass* GetViewClass() override { return RUNTIME_CLASS(NoteView); }
  GUID* GetCategoryID(GUID* out) override {
    *out = GUID_MDIHost;
    return out;
  }
  BOOL IsSingleInstance() override { return m_single; }
  BOOL SupportsMode(int mode) override { return (m_modes >> mode) & 1; }
  // The factory the next view belongs to.
  static NoteFactory*& Current();

  GUID m_id;
  BOOL m_single;
  int m_modes;  // bit n: mode n
  std::vector<const GUID*> m_kindsAsked;
  std::vector<GUID> m_kinds;
};

// Whether the target enables the command, and its check (-1 when it sets none).
inline std::pair<bool, int> CommandState(CCmdTarget* target, UINT id) {
  struct Probe : CCmdUI {
    void Enable(BOOL on) override { enabled = on != FALSE; }
    void SetCheck(int check) override { checked = check; }
    bool enabled = true;
    int checked = -1;
  } probe;
  probe.m_nID = id;
  target->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &probe, nullptr);
  return {probe.enabled, probe.checked};
}

// The bytes a view's frame saves as its view data (for projects and layouts).
inline std::vector<BYTE> SavedViewData(CBaseAppView* view) {
  CMemFile file(64);
  EXPECT_TRUE(view->SaveViewData(&file, FALSE));
  std::vector<BYTE> bytes(static_cast<std::size_t>(file.GetLength()));
  file.SeekToBegin();
  file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  return bytes;
}

class ViewTest : public UiTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new view of the factory with that note.
  NoteView* Open(NoteFactory& factory, const std::string& note, const GUID* kind = nullptr);
  std::vector<BYTE> Bag();
  // Top of the Z order first.
  std::vector<NoteView*> ChildViews();

  std::filesystem::path root_;
  TestApp app_;
  CMDIFrameWnd* main_ = nullptr;
  CBaseDocTemplate* template_ = nullptr;
  TestDoc* doc_ = nullptr;
  CDict<int, CBaseAppViewFactory*> factories_{16, 0, FALSE};
};

}  // namespace kvtest
