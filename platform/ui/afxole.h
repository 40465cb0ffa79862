// Drag and drop: data sources and data objects, drop targets, the drag loop, and files dropped
// from other programs (WM_DROPFILES with an HDROP).
//
// A drag inside the program carries a COleDataSource: its formats are cached blocks or rendered
// when a target asks. DoDragDrop follows the mouse until the button is released (a drop, with
// the effect the target chose under the pointer), Esc is pressed or another button goes down
// (no effect). Targets are windows registered with a COleDropTarget; the key state (MK_
// flags) lets them choose copy (Ctrl) or move. No pointer travels with the data: a format that
// needs to name an object of this process carries a token of its own making.
//
// Files dragged in from other X11 programs arrive through XDND as text/uri-list: only file://
// URIs of this host are taken, percent-decoded, with bounded sizes; windows take them after
// DragAcceptFiles.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/docview.h"

using DROPEFFECT = DWORD;
constexpr DROPEFFECT DROPEFFECT_NONE = 0;
constexpr DROPEFFECT DROPEFFECT_COPY = 1;
constexpr DROPEFFECT DROPEFFECT_MOVE = 2;
constexpr DROPEFFECT DROPEFFECT_LINK = 4;
constexpr DROPEFFECT DROPEFFECT_SCROLL = 0x80000000;
using CLIPFORMAT = WORD;

// ---- files dropped ----------------------------------------------------------------------------

KV_DECLARE_HANDLE(HDROP);
void DragAcceptFiles(HWND hwnd, BOOL accept);
// With index 0xFFFFFFFF the number of files; with a null buffer the length of file `index`;
// else the file's path copied (cut to the buffer) and its length.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size);
#define DragQueryFile DragQueryFileA
// Where the files were dropped (client coordinates of the window); TRUE when in its client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);

namespace kv::ui {
// Limits on what other programs hand over.
constexpr std::size_t kMaxDropBytes = 4u << 20;
constexpr std::size_t kMaxDropFiles = 4096;
// The local paths of a text/uri-list: file:// URIs of this host only (empty host, "localhost"
// or the host's name), percent-decoded; anything else is left out.
std::vector<std::string> LocalPathsFromUriList(const std::string& uriList);
// The window that takes files dropped at a screen point (it or a parent accepts files), or null.
HWND FileDropTargetAt(POINT screen);
// Hands the files to the window as WM_DROPFILES (posted; the receiver calls DragFinish).
void PostDroppedFiles(HWND hwnd, POINT screen, const std::vector<std::string>& paths);
// The block behind an HDROP for the files dropped at a screen point on the window (the caller
// frees it); also what a CF_HDROP format of dragged data holds.
HGLOBAL MakeDroppedFiles(HWND hwnd, POINT screen, const std::vector<std::string>& paths);
}  // namespace kv::ui

// ---- in the program ---------------------------------------------------------------------------

class COleDataSource;

// What a target sees of the data being dragged.
class COleDataObject {
 public:
  COleDataObject() = default;
  explicit COleDataObject(COleDataSource* source) : source_(source) {}
  void Attach(COleDataSource* source) { source_ = source; }
  BOOL IsDataAvailable(CLIPFORMAT format) const;
  // A copy of the data in a new block (the caller frees it), null when not there.
  HGLOBAL GetGlobalData(CLIPFORMAT format) const;
  // The formats offered, in order.
  std::vector<CLIPFORMAT> GetFormats() const;

 private:
  COleDataSource* source_ = nullptr;
};

class COleDataSource : public CCmdTarget {
  DECLARE_DYNAMIC(COleDataSource)
 public:
  ~COleDataSource() override;
  // The source keeps the block and frees it.
  void CacheGlobalData(CLIPFORMAT format, HGLOBAL data);
  void CacheData(CLIPFORMAT format, const void* bytes, std::size_t size);
  // Rendered on request through OnRenderGlobalData.
  void DelayRenderData(CLIPFORMAT format);
  void Empty();
  virtual BOOL OnRenderGlobalData(CLIPFORMAT format, HGLOBAL* data);
  // The drag loop: waits until the pointer leaves `startRect` (screen; null: starts at once),
  // then follows it. Returns the effect of the drop, DROPEFFECT_NONE when cancelled.
  DROPEFFECT DoDragDrop(DROPEFFECT allowed = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, const RECT* startRect = nullptr);
  // The formats on the clipboard (CF_TEXT as text, the others by their ids).
  void SetClipboard();

 private:
  friend class COleDataObject;
  struct Entry {
    HGLOBAL data = nullptr;
    bool delayed = false;
  };
  std::vector<std::pair<CLIPFORMAT, Entry>> entries_;
  Entry* Find(CLIPFORMAT format);
};

class COleDropTarget : public CCmdTarget {
  DECLARE_DYNAMIC(COleDropTarget)
 public:
  ~COleDropTarget() override;
  BOOL Register(CWnd* wnd);
  void Revoke();
  CWnd* GetWindow() const { return wnd_; }
  // The default handlers pass the calls on to the window when it is a view.
  virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
  virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
  virtual void OnDragLeave(CWnd* wnd);
  virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);
  // Tried first: the effect carried out, or -1 to leave the drop to OnDrop.
  virtual DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT dropDefault, DROPEFFECT allowed, CPoint point);

  // The target registered for a window, or null.
  static COleDropTarget* FromWindow(HWND hwnd);

 private:
  CWnd* wnd_ = nullptr;
  // The window it is registered for: revoking finds its entry without a walk over every target.
  HWND hwnd_ = nullptr;
};

// A part of a document.
class CDocItem : public CCmdTarget {
  DECLARE_DYNAMIC(CDocItem)
};

// ---- the server role ----------------------------------------------------------------------------

// Embedding the program's documents in other programs is not offered on this platform: a
// server item exists for the document and answers its size and drawing, and nothing links to it.
constexpr DWORD DVASPECT_CONTENT = 1;
class CArchive;

class COleServerItem : public CDocItem {
  DECLARE_DYNAMIC(COleServerItem)
 public:
  explicit COleServerItem(class COleServerDoc* doc = nullptr, BOOL autoDelete = TRUE) : m_pDocument(doc), m_bAutoDelete(autoDelete) {}
  class COleServerDoc* GetDocument() const { return m_pDocument; }
  BOOL IsEmbedded() const { return FALSE; }
  // The item's size for an aspect (HIMETRIC); FALSE when it has none.
  virtual BOOL OnGetExtent(DWORD aspect, CSize& size) {
    (void)aspect;
    size = CSize(0, 0);
    return FALSE;
  }
  virtual BOOL OnDraw(CDC* dc, CSize& size) = 0;
  virtual void Serialize(CArchive&) {}

 protected:
  class COleServerDoc* m_pDocument;
  BOOL m_bAutoDelete;
};

// A document other programs could link to. Nothing links to documents on this platform: it is a
// plain document.
class COleLinkingDoc : public CDocument {
  DECLARE_DYNAMIC(COleLinkingDoc)
};

// A document that could be embedded: its item is made when asked for.
class COleServerDoc : public COleLinkingDoc {
  DECLARE_DYNAMIC(COleServerDoc)
 public:
  ~COleServerDoc() override;
  BOOL IsEmbedded() const { return FALSE; }
  // The document's item (made on first use through OnGetEmbeddedItem).
  COleServerItem* GetEmbeddedItem();
  virtual COleServerItem* OnGetEmbeddedItem() = 0;

 private:
  COleServerItem* item_ = nullptr;
};
