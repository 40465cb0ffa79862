#include "app/shell/shellpanes.h"

#include <strings.h>

#include <cstring>

#include "app/framework/basedoc.h"
#include "app/framework/importwave.h"
#include "app/shell/transportflags.h"
#include "core/seq.h"
#include "platform/com/hglobal.h"
#include "platform/ui/afxole.h"
#include "platform/ui/bars.h"
#include "platform/ui/commdlg.h"
#include "platform/win/path.h"

IMPLEMENT_DYNAMIC(COurShellList, CCJShellList)
IMPLEMENT_DYNAMIC(COurShellTree, CCJShellTree)

namespace {
constexpr DWORD kDropHeaderSize = 20;
}  // namespace

HGLOBAL MakeFileDropBlock(const std::vector<std::string>& paths) {
  SIZE_T total = 0;
  for (const std::string& p : paths) total += p.size() + 1;
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, total + kDropHeaderSize + 1);
  if (block == nullptr) return nullptr;
  auto* bytes = static_cast<unsigned char*>(::GlobalLock(block));
  if (bytes == nullptr) {
    ::GlobalFree(block);
    return nullptr;
  }
  bytes[0] = static_cast<unsigned char>(kDropHeaderSize);  // offset of the first path, little endian
  SIZE_T at = kDropHeaderSize;
  for (const std::string& p : paths) {
    std::memcpy(bytes + at, p.data(), p.size());
    at += p.size() + 1;
  }
  ::GlobalUnlock(block);
  return block;
}

std::vector<std::string> ReadFileDropBlock(HGLOBAL block) {
  std::vector<std::string> paths;
  const SIZE_T size = ::GlobalSize(block);
  const auto* bytes = static_cast<const unsigned char*>(::GlobalLock(block));
  if (bytes == nullptr) return paths;
  if (size >= kDropHeaderSize) {
    const DWORD first = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) | (static_cast<DWORD>(bytes[2]) << 16) |
                        (static_cast<DWORD>(bytes[3]) << 24);
    SIZE_T at = first;
    while (at < size && bytes[at] != 0) {
      const auto* start = reinterpret_cast<const char*>(bytes + at);
      const void* end = std::memchr(start, 0, size - at);
      const SIZE_T length = end ? static_cast<SIZE_T>(static_cast<const char*>(end) - start) : size - at;
      paths.emplace_back(start, length);
      at += length + 1;
    }
  }
  ::GlobalUnlock(block);
  return paths;
}

bool IsWaveFileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return strcasecmp(path.c_str() + dot, ".wav") == 0;
}

// ---- COurShellList ----

BOOL COurShellList::IncludeItem(const std::filesystem::directory_entry& entry) {
  if (!m_bAudioOnly) return TRUE;
  std::error_code ec;
  if (entry.is_directory(ec)) return TRUE;
  return IsWaveFileName(entry.path().filename().string()) ? TRUE : FALSE;
}

std::vector<std::string> COurShellList::CollectSelectedAudioFiles() const {
  std::vector<std::string> files;
  for (int i = GetNextItem(-1, LVNI_SELECTED); i >= 0; i = GetNextItem(i, LVNI_SELECTED)) {
    if (IsFolder(i)) continue;
    std::string path = GetItemPath(i);
    if (IsWaveFileName(path)) files.push_back(std::move(path));
  }
  return files;
}

void COurShellList::UpdateStatusText() {
  std::string text;
  if (GetSelectedCount() == 1) {
    const int item = GetNextItem(-1, LVNI_SELECTED);
    const std::string path = GetItemPath(item);
    if (!path.empty() && !IsFolder(item)) {
      if (path == m_cachedPath) {
        text = m_cachedText;
      } else {
        SetRedraw(FALSE);
        WaveFileInfo info;
        if (info.Read(path)) text = info.Describe();
        SetRedraw(TRUE);
        m_cachedPath = path;
        m_cachedText = text;
      }
    }
  }
  if (m_pStatusBar != nullptr && m_pStatusBar->GetSafeHwnd() != nullptr) m_pStatusBar->SetPaneText(0, text.c_str());
}

void COurShellList::SelectionSettled() {
  if (m_nSelectionTimer != 0) KillTimer(m_nSelectionTimer);
  m_nSelectionTimer = 0;
  m_bSelectionPending = FALSE;
  UpdateStatusText();
  m_selectedFiles = CollectSelectedAudioFiles();
  if (m_pPreview != nullptr) m_pPreview->PreviewFiles(m_selectedFiles);
}

void COurShellList::OpenSelectedItem() {
  if (GetSelectedCount() != 1) return;
  const int item = GetNextItem(-1, LVNI_SELECTED);
  const std::string path = GetItemPath(item);
  if (path.empty()) return;
  if (IsFolder(item)) {
    if (m_pTree != nullptr) m_pTree->SelectPath(path.back() == '/' ? path : path + "/");
    return;
  }
  if (!IsWaveFileName(path)) return;
  if (g_bPlaying && m_pPreview != nullptr) m_pPreview->StopPreview();
  CBaseDocument* doc = GetActiveBaseDocument();
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  if (seq == nullptr) return;
  ImportWaveFile(doc, path.c_str(), seq->GetNowTime(), doc->GetCurrentTrack());
}

void COurShellList::StartFileDrag(HGLOBAL block) {
  COleDataSource source;
  source.CacheGlobalData(CF_HDROP, block);
  source.DoDragDrop(DROPEFFECT_COPY);
}

BOOL COurShellList::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_NOTIFY && !m_bSuppressNotify) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->code == LVN_ITEMCHANGED) {
      auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
      if ((nm->uChanged & LVIF_STATE) != 0 && (nm->uNewState & LVIS_SELECTED) != 0 && !m_bSorting) {
        // Settles 50 ms after the last change, so a run of changes updates once.
        if (!m_bSelectionPending) {
          m_bSelectionPending = TRUE;
          m_nSelectionTimer = SetTimer(kSelectionTimer, kSelectionDelayMs);
        }
      }
    } else if (hdr->code == NM_DBLCLK || hdr->code == NM_RCLICK) {
      CPoint p;
      ::GetCursorPos(&p);
      ScreenToClient(&p);
      HitTest(p);
      if (hdr->code == NM_DBLCLK) OpenSelectedItem();
      if (result) *result = 0;
    }
  }
  return CCJShellList::OnChildNotify(message, wParam, lParam, result);
}

LRESULT COurShellList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kSelectionTimer) {
        SelectionSettled();
        return 0;
      }
      break;
    case WM_LBUTTONDOWN: {
      const LRESULT r = CCJShellList::WindowProc(message, wParam, lParam);
      const CPoint p(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      if (HitTest(p) >= 0) {
        SetCapture();
        m_dragStart = p;
        m_bDragArmed = true;
      }
      return r;
    }
    case WM_MOUSEMOVE:
      if (m_bDragArmed && GetCapture() == this) {
        const CPoint p(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
        const int dx = 2 * ::GetSystemMetrics(SM_CXDRAG), dy = 2 * ::GetSystemMetrics(SM_CYDRAG);
        if (std::abs(p.x - m_dragStart.x) > dx || std::abs(p.y - m_dragStart.y) > dy) {
          m_bDragArmed = false;
          ReleaseCapture();
          const std::vector<std::string> files = CollectSelectedAudioFiles();
          if (files.empty()) return 0;
          if (HGLOBAL block = MakeFileDropBlock(files)) StartFileDrag(block);
        }
        // The list's own drag detection stays out while this one is armed.
        return 0;
      }
      break;
    case WM_LBUTTONUP:
    case WM_CANCELMODE:
      if (m_bDragArmed) {
        m_bDragArmed = false;
        if (GetCapture() == this) ReleaseCapture();
      }
      break;
    default:
      break;
  }
  return CCJShellList::WindowProc(message, wParam, lParam);
}

// ---- COurShellTree ----

void COurShellTree::Fill(BOOL flag) {
  m_bFillFlag = flag;
  DeleteAllItems();
  PopulateTree();
  SortChildren(TVI_ROOT);
}

void COurShellTree::SelectParent() {
  HTREEITEM selected = GetSelectedItem();
  HTREEITEM parent = selected != nullptr ? GetParentItem(selected) : nullptr;
  if (parent == nullptr) return;
  SelectItem(parent);
  EnsureVisible(parent);
}

void COurShellTree::SelectPath(const std::string& path) {
  SetRedraw(FALSE);
  if (HTREEITEM selected = GetSelectedItem()) Expand(selected, TVE_EXPAND);
  FindPath(GetRootItem(), path, TRUE);
  SetRedraw(TRUE);
  Invalidate();
}

BOOL COurShellTree::FindPath(HTREEITEM start, const std::string& path, BOOL recurse) {
  HTREEITEM node = start != nullptr ? start : GetRootItem();
  if (node == nullptr) return FALSE;
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  if (!recurse && parts.size() > 1) parts.resize(1);
  for (const std::string& name : parts) {
    FillChildren(node);
    Expand(node, TVE_EXPAND);
    HTREEITEM found = nullptr;
    for (HTREEITEM c = GetChildItem(node); c != nullptr && found == nullptr; c = GetNextSiblingItem(c))
      if (std::string(GetItemText(c)) == name) found = c;
    if (found == nullptr) {
      ::MessageBoxA(m_hWnd, "Folder not found", nullptr, MB_OK | MB_ICONSTOP);
      return FALSE;
    }
    node = found;
  }
  SelectItem(node);
  EnsureVisible(node);
  return TRUE;
}

void COurShellTree::OnFolderSelected() {
  SetRedraw(FALSE);
  if (m_pPreview != nullptr && m_pPreview->IsPreviewPlaying()) {
    if (CWnd* explorer = m_pPreview->GetExplorerWnd(); explorer != nullptr && explorer->GetSafeHwnd() != nullptr) {
      explorer->SendMessage(WM_COMMAND, kCmdStopPreview, 0);
    } else {
      m_pPreview->StopPreview();
    }
  }
  const std::string folder = GetSelectedPath();
  if (!folder.empty()) {
    ::SetCurrentDirectoryA(folder.c_str());
    if (m_pList != nullptr && m_pList->GetSafeHwnd() != nullptr) m_pList->Populate(folder);
  }
  SetRedraw(TRUE);
}

BOOL COurShellTree::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->code == TVN_SELCHANGED) {
      const BOOL handled = CCJShellTree::OnChildNotify(message, wParam, lParam, result);
      OnFolderSelected();
      return handled;
    }
    if (hdr->code == NM_RCLICK) {
      CPoint p;
      ::GetCursorPos(&p);
      ScreenToClient(&p);
      if (HTREEITEM item = HitTest(p)) SelectItem(item);
    }
  }
  return CCJShellTree::OnChildNotify(message, wParam, lParam, result);
}
