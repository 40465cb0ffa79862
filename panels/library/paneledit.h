// What panel design (undo, the property dialogs) calls of a panel: its change flags, its
// selection by widget identifier, its writer and reader of widget records, move-and-size, and
// the appearance setters. The panel window's editing layer implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win/types.h"

class CSharedBitmap;

class IPanelEditor {
 public:
  // The modified flag and the second change flag. Setting the modified flag sets both and tells
  // the host; clearing clears the one flag.
  virtual int GetModified() = 0;
  virtual int GetChanged() = 0;
  virtual void SetModified(int on) = 0;
  virtual void SetChanged(int on) = 0;

  // Selection in selection order, by identifier (each widget's unique identifier).
  virtual std::vector<std::uint32_t> GetSelection() = 0;
  virtual void ClearSelection() = 0;
  // False when no widget has the identifier.
  virtual bool SelectWidget(std::uint32_t id) = 0;
  virtual bool WidgetExists(std::uint32_t id) = 0;
  virtual void DeleteSelection() = 0;
  // Copies the selection to the clipboard, then deletes it.
  virtual void CutSelection() = 0;
  virtual void MoveAndSizeSelection(int dx, int dy, int dw, int dh) = 0;

  // Writes the selected widgets (count, then each record) and reads such records back, each new
  // widget selected; with an undo copy context active both go through its lists (below).
  virtual int WriteSelection(std::vector<BYTE>* out) = 0;
  virtual int ReadWidgets(const BYTE* data, std::size_t size) = 0;

  // A cluster's rectangle (x, y, width, height); false when there is no such cluster.
  virtual bool GetClusterRect(std::uint32_t id, RECT* rect) = 0;
  virtual void SetClusterRect(std::uint32_t id, const RECT& rect) = 0;
  virtual void InvalidatePanelRect(const RECT& rect) = 0;

  // Appearance of one widget, each repainting what it changes; a null picture resets it to the
  // control's default.
  virtual COLORREF GetColor(std::uint32_t id, bool foreground) = 0;
  virtual void SetColor(std::uint32_t id, bool foreground, COLORREF color) = 0;
  // A copy of the widget's picture (empty: it shows none); null without the widget or when it
  // shows its control's default picture.
  virtual CSharedBitmap* CopyPicture(std::uint32_t id, bool foreground) = 0;
  virtual void SetPicture(std::uint32_t id, bool foreground, const CSharedBitmap* picture) = 0;

 protected:
  ~IPanelEditor() = default;
};

// While widgets are written into or read from an undo copy: the identifiers of the widgets in
// writing order and the parent identifier (0: top level) of each saved widget. The writer adds
// to the lists, the reader takes from them at the next indexes.
struct PanelUndoCopyContext {
  std::vector<std::uint32_t>* ids = nullptr;
  std::size_t nextId = 0;
  std::vector<std::uint32_t>* parents = nullptr;
  std::size_t nextParent = 0;
  // When given: each saved widget's place among its parent's children, where the reader puts
  // it back.
  std::vector<std::int32_t>* places = nullptr;
  std::size_t nextPlace = 0;
};

// The active copy context, null when no copy is in progress.
PanelUndoCopyContext* GetUndoCopyContext();
// Activates `context` (null: none); false when another copy is in progress.
bool SetUndoCopyContext(PanelUndoCopyContext* context);
