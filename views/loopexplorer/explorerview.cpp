#include "views/loopexplorer/explorerview.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "app/framework/basedoc.h"
#include "app/framework/userpath.h"
#include "audio/base/auddocument.h"
#include "audio/engine/audfiltergraph.h"
#include "core/seq.h"
#include "midi/transport.h"
#include "midi/transportedit.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/resource.h"
#include "platform/win/clock.h"
#include "views/loopexplorer/explorerframe.h"

namespace kv::explorer {

namespace {
Environment& Installed() {
  static Environment env;
  return env;
}
}  // namespace

Environment& Env() {
  Environment& env = Installed();
  if (!env.activeDocument) env.activeDocument = [] { return GetActiveBaseDocument(); };
  if (!env.filterGraph) {
    env.filterGraph = [](CBaseDocument* doc) -> KVComPtr<IAudFilterGraph> {
      CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
      if (seq == nullptr || seq->m_pAudDoc == nullptr) return {};
      return seq->m_pAudDoc->GetFilterGraph();
    };
  }
  if (!env.timingSourceKind) env.timingSourceKind = [] { return CTransport::GetTimingSourceKind(); };
  if (!env.ticks) env.ticks = [] { return static_cast<DWORD>(::GetTickCount()); };
  return env;
}

void ResetEnvironment() { Installed() = Environment{}; }

}  // namespace kv::explorer

using namespace kv::explorer;

namespace {

bool SamePath(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

CSeq* SeqOf(CBaseDocument* doc) { return doc != nullptr ? doc->GetSeq() : nullptr; }

}  // namespace

// ---- CExplorerView ----

IMPLEMENT_DYNCREATE(CExplorerView, CView)
BEGIN_MESSAGE_MAP(CExplorerView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CExplorerView::CExplorerView() = default;
CExplorerView::~CExplorerView() = default;

int CExplorerView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  constexpr DWORD kShareImageLists = 0x0040;
  if (!m_list.Create(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | LVS_REPORT | LVS_SHOWSELALWAYS | kShareImageLists, CRect(0, 0, 0, 0),
                     this, kListId)) {
    return -1;
  }
  m_list.m_pPreview = this;
  // Opening an explorer puts a project on the internal clock onto the audio clock, so that its
  // auditions and its playback share one clock.
  CBaseDocument* doc = Env().activeDocument();
  CSeq* seq = SeqOf(doc);
  if (seq != nullptr && !kv::transport::Control().IsRecording() && seq->GetClock() == 0) {
    CTransportEditGuard guard(seq);
    seq->SetClock(kAudioClock);
    if (CDocument* framework = doc->GetDocument()) framework->SetModifiedFlag(TRUE);
  }
  return 0;
}

void CExplorerView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (m_list.GetSafeHwnd() != nullptr) m_list.MoveWindow(0, 0, cx, cy);
}

BOOL CExplorerView::OnEraseBkgnd(CDC*) { return TRUE; }

void CExplorerView::OnDestroy() {
  CBaseDocument* doc = Env().activeDocument();
  if (doc != nullptr) {
    if (KVComPtr<IAudFilterGraph> graph = Env().filterGraph(doc)) {
      CTransportEditGuard guard(SeqOf(doc));
      RemoveAllPreviewStreams(graph);
    }
  }
  CView::OnDestroy();
}

void CExplorerView::OnUpdate(CView*, LPARAM hint, CObject*) {
  if (hint == kHintImportingDroppedAudio) RequestStop();
}

BOOL CExplorerView::IsAuditioning() const { return m_pFramePart != nullptr && m_pFramePart->IsAuditioning(); }
BOOL CExplorerView::IsAutoPreview() const { return m_pFramePart != nullptr && m_pFramePart->IsAutoPreview(); }
bool CExplorerView::IsPreviewPlaying() const { return IsAuditioning() != FALSE; }

CWnd* CExplorerView::GetExplorerWnd() const { return m_pFramePart != nullptr ? m_pFramePart->GetOwnerFrame() : nullptr; }

void CExplorerView::SendToOwner(UINT command) {
  CWnd* owner = GetExplorerWnd();
  if (owner != nullptr && owner->GetSafeHwnd() != nullptr) owner->SendMessage(WM_COMMAND, command, 0);
}

void CExplorerView::RequestStop() {
  if (IsAuditioning() || IsAutoPreview()) SendToOwner(kCmdStop);
}

void CExplorerView::RemoveAllPreviewStreams(IAudFilterGraph* graph) {
  for (PreviewSlot& slot : m_slots) {
    if (slot.streamId >= 0) continue;
    graph->RemoveStream(slot.streamId);
    slot = PreviewSlot{};
  }
}

void CExplorerView::MuteAllPreviewStreams(IAudFilterGraph* graph) {
  for (PreviewSlot& slot : m_slots) {
    slot.enabled = FALSE;
    graph->EnableStream(slot.streamId, TRUE);
  }
  m_nActive = 0;
}

BOOL CExplorerView::SetPreviewBus(int bus) {
  m_nBus = bus;
  CBaseDocument* doc = Env().activeDocument();
  if (doc == nullptr) return FALSE;
  KVComPtr<IAudFilterGraph> graph = Env().filterGraph(doc);
  if (!graph) return FALSE;
  CTransportEditGuard guard(SeqOf(doc));
  RemoveAllPreviewStreams(graph);
  for (PreviewSlot& slot : m_slots) {
    slot = PreviewSlot{};
    long id = 0;
    // A bus the engine refuses leaves the slot without a stream: it stays silent.
    if (SUCCEEDED(graph->AddPreviewStream(bus, &id))) slot.streamId = id;
  }
  return TRUE;
}

void CExplorerView::PlaceFile(IAudFilterGraph* graph, int index, const std::string& file, DWORD now, std::vector<bool>& failed) {
  PreviewSlot& slot = m_slots[index];
  slot.path = file;
  if (SUCCEEDED(graph->SetStreamFile(slot.streamId, file.c_str()))) {
    slot.enabled = TRUE;
    slot.startTime = now;
  } else {
    slot.enabled = FALSE;
    failed[static_cast<size_t>(index)] = true;
  }
}

BOOL CExplorerView::AssignPreviewStreams(IAudFilterGraph* graph, const std::vector<std::string>& files) {
  if (graph == nullptr) return FALSE;
  const DWORD now = Env().ticks();
  std::vector<std::string> work;
  for (const std::string& f : files) {
    if (!f.empty()) work.push_back(f);
  }
  std::vector<bool> kept(kPreviewSlots, false), failed(kPreviewSlots, false);
  // Slots that hold a requested file keep it.
  for (int s = 0; s < kPreviewSlots && !work.empty(); ++s) {
    auto it = std::find_if(work.begin(), work.end(), [&](const std::string& f) { return SamePath(f, m_slots[s].path); });
    if (it == work.end()) continue;
    kept[static_cast<size_t>(s)] = true;
    work.erase(it);
  }
  // Then free slots, in order.
  while (!work.empty()) {
    int free = -1;
    for (int s = 0; s < kPreviewSlots && free < 0; ++s) {
      if (m_slots[s].path.empty()) free = s;
    }
    if (free < 0) break;
    PlaceFile(graph, free, work.front(), now, failed);
    kept[static_cast<size_t>(free)] = true;
    work.erase(work.begin());
  }
  // Then the slot that started longest ago among those not kept.
  while (!work.empty()) {
    int oldest = -1;
    for (int s = 0; s < kPreviewSlots; ++s) {
      if (kept[static_cast<size_t>(s)] || m_slots[s].startTime >= now) continue;
      if (oldest < 0 || m_slots[s].startTime < m_slots[oldest].startTime) oldest = s;
    }
    if (oldest < 0) break;
    PlaceFile(graph, oldest, work.front(), now, failed);
    kept[static_cast<size_t>(oldest)] = true;
    work.erase(work.begin());
  }
  // Kept slots sound, the others fall silent but keep their file, so that choosing it again only
  // switches it on. A file the engine refused stays off.
  for (int s = 0; s < kPreviewSlots; ++s) {
    PreviewSlot& slot = m_slots[s];
    if (kept[static_cast<size_t>(s)]) {
      if (!slot.enabled && !failed[static_cast<size_t>(s)] && SUCCEEDED(graph->EnableStream(slot.streamId, FALSE))) {
        slot.enabled = TRUE;
        slot.startTime = now;
      }
    } else {
      graph->EnableStream(slot.streamId, TRUE);
      slot.enabled = FALSE;
    }
  }
  return TRUE;
}

BOOL CExplorerView::StartAudition() {
  if (m_list.GetSafeHwnd() == nullptr || m_list.GetSelectedCount() == 0) return FALSE;
  CBaseDocument* doc = Env().activeDocument();
  if (doc == nullptr) return FALSE;
  KVComPtr<IAudFilterGraph> graph = Env().filterGraph(doc);
  if (!graph) return FALSE;
  const std::vector<std::string> files = m_list.CollectSelectedAudioFiles();
  AssignPreviewStreams(graph, files);
  m_nActive = std::min(static_cast<int>(files.size()), kPreviewSlots);
  m_nStartKind = Env().timingSourceKind();
  if (kv::transport::Control().IsPlaying() && m_nStartKind != kAudioClock) {
    CTransportEditGuard guard(SeqOf(doc));
    graph->BeginPreviewStreaming();
  } else {
    graph->BeginPreviewStreaming();
  }
  return TRUE;
}

BOOL CExplorerView::StopAudition() {
  CBaseDocument* doc = Env().activeDocument();
  if (doc == nullptr) return FALSE;
  KVComPtr<IAudFilterGraph> graph = Env().filterGraph(doc);
  if (!graph) return FALSE;
  MuteAllPreviewStreams(graph);
  if (m_nStartKind == kAudioClock) {
    graph->EndPreviewStreaming();
  } else {
    CTransportEditGuard guard(SeqOf(doc));
    graph->EndPreviewStreaming();
  }
  return TRUE;
}

BOOL CExplorerView::AuditionFiles(const std::vector<std::string>& files) {
  CBaseDocument* doc = Env().activeDocument();
  if (doc == nullptr) return FALSE;
  if (IsAuditioning()) {
    if (KVComPtr<IAudFilterGraph> graph = Env().filterGraph(doc)) {
      AssignPreviewStreams(graph, files);
      m_nActive = std::min(static_cast<int>(files.size()), kPreviewSlots);
      if (m_nActive == 0) SendToOwner(kCmdStop);
    }
  } else {
    SendToOwner(kCmdPlay);
  }
  return TRUE;
}

void CExplorerView::OnSelectionChanged(const std::vector<std::string>& files) {
  if (!IsAuditioning() && !IsAutoPreview()) return;
  bool different = static_cast<int>(files.size()) != m_nActive;
  for (int i = 0; i < m_nActive && !different && i < static_cast<int>(files.size()); ++i) {
    const PreviewSlot* on = nullptr;
    for (const PreviewSlot& slot : m_slots) {
      if (SamePath(slot.path, files[static_cast<size_t>(i)])) {
        on = &slot;
        break;
      }
    }
    if (on == nullptr || !on->enabled) different = true;
  }
  if (!different) return;
  if (IsAutoPreview()) {
    AuditionFiles(files);
  } else {
    SendToOwner(kCmdStop);
  }
}

// ---- CFolderTreeView ----

IMPLEMENT_DYNCREATE(CFolderTreeView, CView)
BEGIN_MESSAGE_MAP(CFolderTreeView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

namespace {
constexpr int kCaptionHeight = 19;
constexpr int kCloseImage = 2;
constexpr const char* kFolderCaption = "Ordner";
}  // namespace

int CFolderTreeView::OnCreate(LPCREATESTRUCT cs) {
  if (CView::OnCreate(cs) == -1) return -1;
  RegisterExplorerResources();
  if (!m_images.Create(kFolderImagesId, 16, 0, RGB(255, 0, 255))) return -1;
  const CString caption = kv::ui::LoadResString(17406);
  if (!m_caption.Create(caption.IsEmpty() ? kFolderCaption : caption.GetString(), WS_CHILD | WS_VISIBLE | SS_LEFT,
                        CRect(0, 0, 0, kCaptionHeight), this)) {
    return -1;
  }
  if (!m_close.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 16, 15), this, kCloseButtonId)) return -1;
  if (!m_tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS, CRect(0, 0, 0, 0),
                     this, kTreeId)) {
    return -1;
  }
  return 0;
}

CFrameWnd* CFolderTreeView::OwnerFrame() { return m_pOwnerFrame != nullptr ? m_pOwnerFrame : GetParentFrame(); }

void CFolderTreeView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (m_caption.GetSafeHwnd() != nullptr) m_caption.MoveWindow(0, 0, cx, kCaptionHeight);
  if (m_close.GetSafeHwnd() != nullptr) m_close.MoveWindow(cx - 18, 2, 16, 15);
  if (m_tree.GetSafeHwnd() != nullptr) m_tree.MoveWindow(0, kCaptionHeight, cx, std::max(0, cy - kCaptionHeight));
  if (CFrameWnd* frame = OwnerFrame(); frame != nullptr && frame->GetSafeHwnd() != nullptr) {
    frame->PostMessage(WM_COMMAND, kCmdLayoutStatus, 0);
  }
}

BOOL CFolderTreeView::OnEraseBkgnd(CDC*) { return TRUE; }

std::string CFolderTreeView::InitialFolder() {
  std::string folder = CUserPath(0, "WavFileFolder", nullptr).GetWorkingPath().GetString();
  if (!CUserPath::IsExistingFolder(folder)) {
    const char* home = std::getenv("HOME");
    folder = home != nullptr && *home != '\0' ? home : "/";
  }
  return folder;
}

void CFolderTreeView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  if (m_tree.GetSafeHwnd() == nullptr) return;
  m_tree.Fill(FALSE);
  m_tree.CCJShellTree::SelectPath(InitialFolder());
}

LRESULT CFolderTreeView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == kCloseButtonId && HIWORD(wParam) == BN_CLICKED) {
    if (CFrameWnd* frame = OwnerFrame(); frame != nullptr && frame->GetSafeHwnd() != nullptr) {
      frame->SendMessage(WM_COMMAND, kCmdFolderTree, 0);
    }
    return 0;
  }
  if (message == WM_DRAWITEM && wParam == kCloseButtonId) {
    const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    ::FillRect(dis->hDC, &dis->rcItem, ::GetSysColorBrush(COLOR_BTNFACE));
    ImageList_Draw(m_images, kCloseImage, dis->hDC, dis->rcItem.left, dis->rcItem.top, ILD_TRANSPARENT);
    return TRUE;
  }
  return CView::WindowProc(message, wParam, lParam);
}
