// The clips pane as a drag source: the private format that names the source pane by a token of
// this process, and the selection rendered as the program's sequence format or a Standard MIDI
// File when a target asks.
#include <cstring>
#include <map>
#include <random>

#include "app/document/korvantadoc.h"
#include "app/document/seqclipboard.h"
#include "app/selection/trkevtsel.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/clipboard/dragdrop.h"
#include "platform/mfc/memfile.h"
#include "platform/ui/wndapi.h"
#include "views/clips/clipsview.h"

namespace {

// The live panes by their tokens: a token read from dragged data is looked up here, never used as
// an address.
std::map<DWORD, CClipsView*>& Panes() {
  static std::map<DWORD, CClipsView*> panes;
  return panes;
}

}  // namespace

DWORD ClipsPaneNewToken(CClipsView* pane) {
  static std::mt19937 random{std::random_device{}()};
  DWORD token = 0;
  while (token == 0 || Panes().count(token) != 0) token = static_cast<DWORD>(random());
  Panes()[token] = pane;
  return token;
}

void ClipsPaneDropToken(DWORD token) { Panes().erase(token); }

CClipsView* CClipsView::FromDragToken(DWORD token) {
  auto it = Panes().find(token);
  return it != Panes().end() ? it->second : nullptr;
}

CClipsViewDataSource::CClipsViewDataSource(CClipsView* pane) : m_dwToken(pane != nullptr ? pane->GetDragToken() : 0) {
  DelayRenderData(static_cast<CLIPFORMAT>(CClipsView::GetDragFormat()));
  DelayRenderData(static_cast<CLIPFORMAT>(CSeqClipboard::GetZarvoFormat()));
  DelayRenderData(static_cast<CLIPFORMAT>(CSeqClipboard::GetSmfFormat()));
}

CClipsView* CClipsViewDataSource::GetPane() const { return CClipsView::FromDragToken(m_dwToken); }

BOOL CClipsViewDataSource::OnRenderGlobalData(CLIPFORMAT format, HGLOBAL* data) {
  auto block = [data](const void* bytes, std::size_t size) {
    HGLOBAL global = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (global == nullptr) return FALSE;
    if (size > 0) {
      void* to = ::GlobalLock(global);
      std::memcpy(to, bytes, size);
      ::GlobalUnlock(global);
    }
    *data = global;
    return TRUE;
  };
  CClipsView* pane = GetPane();
  if (pane == nullptr) return FALSE;
  if (format == CClipsView::GetDragFormat()) {
    const DWORD token = m_dwToken;
    const unsigned char bytes[4] = {static_cast<unsigned char>(token), static_cast<unsigned char>(token >> 8),
                                    static_cast<unsigned char>(token >> 16), static_cast<unsigned char>(token >> 24)};
    return block(bytes, sizeof bytes);
  }
  if (format != CSeqClipboard::GetZarvoFormat() && format != CSeqClipboard::GetSmfFormat()) return FALSE;
  auto* document = dynamic_cast<CKorvantaDoc*>(pane->GetDocument());
  if (document == nullptr || !pane->CopySelectionToClipboardDoc(document)) return FALSE;
  CMemFile file(1024);
  try {
    if (!CSeqClipboard::Get().WriteFormat(format, &file)) return FALSE;
  } catch (const CException&) {
    return FALSE;
  }
  return block(file.GetData(), static_cast<std::size_t>(file.GetLength()));
}

BOOL CClipsView::CopySelectionToClipboardDoc(CKorvantaDoc* document) {
  CDocSelection* holder = document != nullptr ? document->GetDocSelection() : nullptr;
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  if (selection == nullptr) return FALSE;
  LoadDragDropOptions();
  CCmdCopy copy(document->GetSeq());
  copy.Set(CCmdCopyProps::kEvents, true);
  copy.Set(CCmdCopyProps::kTempo, false);
  copy.Set(CCmdCopyProps::kMeter, false);
  copy.Set(CCmdCopyProps::kMarkers, false);
  copy.Set(CCmdCopyProps::kLinkClips, DragDropOptions::Global().linkedClips.m_value != 0);
  return copy.Execute(selection);
}

BOOL CClipsView::GetDragSourceView(COleDataObject* data, CClipsView** source) {
  *source = nullptr;
  const CLIPFORMAT format = static_cast<CLIPFORMAT>(GetDragFormat());
  HGLOBAL block = data != nullptr && format != 0 && data->IsDataAvailable(format) ? data->GetGlobalData(format) : nullptr;
  if (block != nullptr) {
    DWORD token = 0;
    const bool four = ::GlobalSize(block) == 4;
    if (four) {
      const auto* bytes = static_cast<const unsigned char*>(::GlobalLock(block));
      token = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16 |
              static_cast<DWORD>(bytes[3]) << 24;
      ::GlobalUnlock(block);
    }
    ::GlobalFree(block);
    *source = four ? FromDragToken(token) : nullptr;
  }
  if (*source == nullptr) {
    m_drag.m_nBlockWidth = m_drag.m_nRowsCovered = m_drag.m_nDragOffsetX = m_drag.m_nDragOffsetY = 0;
    return FALSE;
  }
  if (*source != this) m_drag.CopyFromSource((*source)->m_drag);
  return TRUE;
}
