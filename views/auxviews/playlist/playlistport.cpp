// The play list's port onto the program: the transport, the project template, the MDI frames, the
// message box and the progress window.
#include <algorithm>
#include <cstdio>

#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/framework/userpath.h"
#include "app/shell/transportflags.h"
#include "app/transport/transportcmds.h"
#include "app/transport/transportport.h"
#include "app/views/shellwnds.h"
#include "core/seq.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/mdi.h"
#include "platform/ui/wndapi.h"
#include "platform/win/clock.h"
#include "platform/win/thread.h"
#include "views/auxviews/playlist/playlistdoc.h"

namespace kv::playlist {
namespace {

CSeq* SeqOf(CDocument* doc) {
  auto* project = dynamic_cast<CKorvantaDoc*>(doc);
  return project != nullptr ? project->GetSeq() : nullptr;
}

CMDIChildWnd* ChildFrameOf(CView* view) {
  for (CWnd* wnd = view != nullptr ? view->GetParent() : nullptr; wnd != nullptr; wnd = wnd->GetParent()) {
    if (auto* child = dynamic_cast<CMDIChildWnd*>(wnd)) return child;
  }
  return nullptr;
}

class CProgramPort final : public IPlayListPort {
 public:
  BOOL IsPlaying() override { return g_bPlaying; }
  BOOL IsTransportDoc(CDocument* project) override {
    CSeq* seq = SeqOf(project);
    return seq != nullptr && seq == kv::transport::Port().GetActiveSeq();
  }
  BOOL IsNextDoc(CDocument* project) override { return project != nullptr && SeqOf(project) == m_next; }
  void SetNextDoc(CDocument* project) override {
    m_next = SeqOf(project);
    kv::transport::Port().SetNextSeq(m_next);
  }
  void SetActiveDoc(CDocument* project) override {
    if (CSeq* seq = SeqOf(project)) kv::transport::Port().SetActiveSeq(seq, FALSE);
  }
  void EndCurrentSong() override { CTransport::StopAndAdvance(); }
  // The song the list made the transport's: the active project may be another.
  void Play() override { StartPlay(kv::transport::Port().GetActiveSeq()); }
  CDocument* OpenFile(const std::string& path) override {
    // As the application's open does: a project open for the path is not opened again, its
    // first frame becomes the active one as a new one's would.
    if (CDocument* open = FindOpenProject(path)) {
      const std::vector<CView*>& views = open->GetViews();
      if (CMDIChildWnd* frame = views.empty() ? nullptr : ChildFrameOf(views.front())) frame->MDIActivate();
      return open;
    }
    return CKorvantaDocTemplate::Get()->OpenDocumentFile(path.c_str(), TRUE);
  }
  CDocument* FindOpenProject(const std::string& path) override {
    for (CKorvantaDoc* doc : CKorvantaDoc::GetDocuments()) {
      if (path == doc->GetPathName().GetString()) return doc;
    }
    return nullptr;
  }
  BOOL IsProject(CDocument* doc) override { return SeqOf(doc) != nullptr; }
  void Rewind(CDocument* project) override {
    if (CSeq* seq = SeqOf(project)) seq->SetNow(0);
  }
  void SetSongState(CDocument* project, int state) override {
    if (auto* doc = dynamic_cast<CKorvantaDoc*>(project)) doc->SetSongState(state);
  }
  void Close(CDocument* project) override { project->OnCloseDocument(); }
  std::vector<HWND> CollectFrames(CDocument* project) override {
    std::vector<HWND> gathered;
    for (CView* view : project->GetViews()) {
      CMDIChildWnd* frame = ChildFrameOf(view);
      if (frame != nullptr && std::find(gathered.begin(), gathered.end(), frame->GetSafeHwnd()) == gathered.end())
        gathered.push_back(frame->GetSafeHwnd());
    }
    std::vector<HWND> ordered;
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (main == nullptr || main->m_hWndMDIClient == nullptr) return gathered;
    for (HWND child = ::GetWindow(main->m_hWndMDIClient, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (std::find(gathered.begin(), gathered.end(), child) != gathered.end()) ordered.insert(ordered.begin(), child);
    }
    return ordered;
  }
  void RaiseFrames(const std::vector<HWND>& frames) override {
    for (HWND frame : frames) {
      if (::IsWindow(frame)) ::SetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
    }
  }
  void OrderOpenedFrames(CDocument* project) override {
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    const std::vector<CView*>& views = project->GetViews();
    if (main == nullptr || views.empty()) return;
    CMDIChildWnd* first = ChildFrameOf(views.front());
    if (first == nullptr || main->MDIGetActive() != first) return;
    for (std::size_t i = 1; i < views.size(); ++i) {
      CMDIChildWnd* other = ChildFrameOf(views[i]);
      if (other != nullptr && other != first) {
        ::SetWindowPos(first->GetSafeHwnd(), other->GetSafeHwnd(), 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
        return;
      }
    }
  }
  BOOL AskNextSong(BOOL withCancel) override {
    return AfxMessageBox(PlayListString(16793).GetString(), withCancel ? MB_OKCANCEL : MB_OK) != IDCANCEL;
  }
  BOOL WaitSeconds(int seconds, BOOL withCancel) override {
    return CountDown(seconds, withCancel, [](int position, int total, const char* text, BOOL cancel) {
      return ShowPercentDone(nullptr, position, total, text, cancel ? kPercentDoneCancel : 0);
    });
  }
  std::string WorkFolder() override { return CUserPath(0, "WorkFolder", nullptr).GetWorkingPath().GetString(); }

 private:
  CSeq* m_next = nullptr;
};

}  // namespace

BOOL CountDown(int seconds, BOOL withCancel, const PercentDone& show) {
  const unsigned long long total = static_cast<unsigned long long>(std::max(seconds, 0)) * 1000u;
  // 64-bit ticks: a pause of more than 49 days would outlast the 32-bit count.
  const ULONGLONG start = ::GetTickCount64();
  char text[128];
  std::snprintf(text, sizeof text, PlayListString(16777).GetString(), seconds);
  for (;;) {
    const ULONGLONG elapsed = ::GetTickCount64() - start;
    if (elapsed >= total) break;
    // The window takes 32-bit positions: the part done is shown in ten-thousandths.
    const int position = static_cast<int>(elapsed * 10000u / total);
    if (!show(position, 10000, text, withCancel) && withCancel) {
      show(0, 0, nullptr, FALSE);
      return FALSE;
    }
    ::Sleep(20);
  }
  show(0, 0, nullptr, FALSE);
  return TRUE;
}

IPlayListPort& DefaultPort() {
  static CProgramPort port;
  return port;
}

}  // namespace kv::playlist
