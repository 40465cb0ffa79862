// A panel's editing layer for the undo tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "panels/clusters/sharedbitmap.h"
#include "panels/library/paneledit.h"
#include "panels/undo/panelundo.h"

namespace kvtest {

// A panel's editing layer over a map of widgets: records are written and read as the real
// writer does, through the undo copy context when one is active.
class FakeEditor final : public IPanelEditor {
 public:
  struct Widget {
    std::uint32_t parent = 0;
    bool cluster = false;
    RECT rect{};  // x, y, width, height
    COLORREF fg = 0, bg = 0xFFFFFF;
    std::string picture = "default";  // "default", "" for none, else the packed picture
  };

  std::uint32_t Add(std::uint32_t parent, RECT rect, bool cluster = false) {
    const std::uint32_t id = nextId++;
    widgets[id] = Widget{parent, cluster, rect};
    return id;
  }
  // A step's edits mark the panel modified.
  void Touch() { SetModified(1); }

  // Every widget's record in identifier order: what the panel would write.
  std::vector<BYTE> Dump() {
    std::vector<BYTE> out;
    for (auto& [id, w] : widgets) {
      Put(out, id);
      PutWidget(out, w);
    }
    out.push_back(static_cast<BYTE>(modified));
    return out;
  }

  int GetModified() override { return modified; }
  int GetChanged() override { return changed; }
  void SetModified(int on) override {
    modified = on;
    if (on) changed = 1;
  }
  void SetChanged(int on) override { changed = on; }

  std::vector<std::uint32_t> GetSelection() override { return selection; }
  void ClearSelection() override { selection.clear(); }
  bool SelectWidget(std::uint32_t id) override {
    if (!widgets.count(id)) return false;
    selection.push_back(id);
    return true;
  }
  bool WidgetExists(std::uint32_t id) override { return widgets.count(id) != 0; }
  void DeleteSelection() override {
    for (std::uint32_t id : selection) Erase(id);
    selection.clear();
  }
  void CutSelection() override { DeleteSelection(); }
  void MoveAndSizeSelection(int dx, int dy, int dw, int dh) override {
    for (std::uint32_t id : selection) {
      RECT& r = widgets[id].rect;
      r.left += dx, r.top += dy, r.right += dw, r.bottom += dh;
    }
  }

  int WriteSelection(std::vector<BYTE>* out) override {
    PanelUndoCopyContext* context = GetUndoCopyContext();
    Put(*out, static_cast<std::uint32_t>(selection.size()));
    for (std::uint32_t id : selection) {
      if (context) context->parents->push_back(widgets[id].parent);
      WriteTree(*out, id, context);
    }
    return 1;
  }
  int ReadWidgets(const BYTE* data, std::size_t size) override {
    PanelUndoCopyContext* context = GetUndoCopyContext();
    std::size_t at = 0;
    const std::uint32_t count = Get(data, size, &at);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint32_t parent = context ? (*context->parents)[context->nextParent++] : 0;
      if (parent && !widgets.count(parent)) parent = 0;
      selection.push_back(ReadTree(data, size, &at, parent, context));
    }
    return 1;
  }

  bool GetClusterRect(std::uint32_t id, RECT* rect) override {
    auto it = widgets.find(id);
    if (it == widgets.end() || !it->second.cluster) return false;
    *rect = it->second.rect;
    return true;
  }
  void SetClusterRect(std::uint32_t id, const RECT& rect) override { widgets[id].rect = rect; }
  void InvalidatePanelRect(const RECT&) override { ++invalidated; }
  COLORREF GetColor(std::uint32_t id, bool fg) override { return fg ? widgets[id].fg : widgets[id].bg; }
  void SetColor(std::uint32_t id, bool fg, COLORREF color) override { (fg ? widgets[id].fg : widgets[id].bg) = color; }
  CSharedBitmap* CopyPicture(std::uint32_t id, bool) override {
    if (!widgets.count(id) || widgets[id].picture == "default") return nullptr;
    auto* copy = new CSharedBitmap();
    if (!widgets[id].picture.empty()) copy->LoadPacked(reinterpret_cast<const BYTE*>(widgets[id].picture.data()), widgets[id].picture.size());
    return copy;
  }
  void SetPicture(std::uint32_t id, bool, const CSharedBitmap* picture) override {
    widgets[id].picture = !picture ? std::string("default")
                                   : std::string(picture->GetImp()->GetPacked().begin(), picture->GetImp()->GetPacked().end());
  }

  // A cluster grows to take a widget, recording its geometry into the step that records.
  void Grow(std::uint32_t cluster, int dw, int dh) {
    if (CUndoNormalizeParent* recording = CUndoNormalizeParent::GetRecording()) recording->RecordBefore(cluster);
    widgets[cluster].rect.right += dw;
    widgets[cluster].rect.bottom += dh;
    if (CUndoNormalizeParent* recording = CUndoNormalizeParent::GetRecording()) recording->RecordAfter(cluster);
  }

  std::map<std::uint32_t, Widget> widgets;
  std::vector<std::uint32_t> selection;
  std::uint32_t nextId = 1;
  int modified = 0, changed = 0, invalidated = 0;

 private:
  static void Put(std::vector<BYTE>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  static std::uint32_t Get(const BYTE* data, std::size_t size, std::size_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4 && *at < size; ++i) v |= static_cast<std::uint32_t>(data[(*at)++]) << (8 * i);
    return v;
  }
  static void PutWidget(std::vector<BYTE>& out, const Widget& w) {
    Put(out, w.parent);
    Put(out, w.cluster);
    for (LONG v : {w.rect.left, w.rect.top, w.rect.right, w.rect.bottom}) Put(out, static_cast<std::uint32_t>(v));
    Put(out, w.fg);
    Put(out, w.bg);
    Put(out, static_cast<std::uint32_t>(w.picture.size()));
    out.insert(out.end(), w.picture.begin(), w.picture.end());
  }
  std::vector<std::uint32_t> Children(std::uint32_t id) {
    std::vector<std::uint32_t> out;
    for (auto& [child, w] : widgets)
      if (w.parent == id) out.push_back(child);
    return out;
  }
  void WriteTree(std::vector<BYTE>& out, std::uint32_t id, PanelUndoCopyContext* context) {
    if (context) context->ids->push_back(id);
    Widget w = widgets[id];
    w.parent = 0;
    PutWidget(out, w);
    const auto children = Children(id);
    Put(out, static_cast<std::uint32_t>(children.size()));
    for (std::uint32_t c : children) WriteTree(out, c, context);
  }
  std::uint32_t ReadTree(const BYTE* data, std::size_t size, std::size_t* at, std::uint32_t parent, PanelUndoCopyContext* context) {
    Widget w;
    Get(data, size, at);
    w.parent = parent;
    w.cluster = Get(data, size, at) != 0;
    w.rect.left = static_cast<LONG>(Get(data, size, at));
    w.rect.top = static_cast<LONG>(Get(data, size, at));
    w.rect.right = static_cast<LONG>(Get(data, size, at));
    w.rect.bottom = static_cast<LONG>(Get(data, size, at));
    w.fg = Get(data, size, at);
    w.bg = Get(data, size, at);
    const std::uint32_t n = Get(data, size, at);
    w.picture.assign(reinterpret_cast<const char*>(data + *at), n);
    *at += n;
    const std::uint32_t id = context ? (*context->ids)[context->nextId++] : nextId++;
    widgets[id] = w;
    const std::uint32_t children = Get(data, size, at);
    for (std::uint32_t i = 0; i < children; ++i) ReadTree(data, size, at, id, context);
    return id;
  }
  void Erase(std::uint32_t id) {
    for (std::uint32_t c : Children(id)) Erase(c);
    widgets.erase(id);
  }
};

}  // namespace kvtest
