// A panel's editing layer over its own widget tree: what the panel's design steps and their
// undo call, by widget identifier.
#pragma once

#include "panels/library/paneledit.h"

class CPanel;
class CWidget;

class CPanelEditLayer final : public IPanelEditor {
 public:
  explicit CPanelEditLayer(CPanel* panel) : m_panel(panel) {}

  int GetModified() override;
  int GetChanged() override;
  void SetModified(int on) override;
  void SetChanged(int on) override;
  std::vector<std::uint32_t> GetSelection() override;
  void ClearSelection() override;
  bool SelectWidget(std::uint32_t id) override;
  bool WidgetExists(std::uint32_t id) override;
  void DeleteSelection() override;
  // Deletes the selection once it went on the clipboard.
  void CutSelection() override;
  void MoveAndSizeSelection(int dx, int dy, int dw, int dh) override;
  int WriteSelection(std::vector<BYTE>* out) override;
  int ReadWidgets(const BYTE* data, std::size_t size) override;
  bool GetClusterRect(std::uint32_t id, RECT* rect) override;
  void SetClusterRect(std::uint32_t id, const RECT& rect) override;
  void InvalidatePanelRect(const RECT& rect) override;
  COLORREF GetColor(std::uint32_t id, bool foreground) override;
  void SetColor(std::uint32_t id, bool foreground, COLORREF color) override;
  CSharedBitmap* CopyPicture(std::uint32_t id, bool foreground) override;
  void SetPicture(std::uint32_t id, bool foreground, const CSharedBitmap* picture) override;

 private:
  void Invalidate(CWidget* widget);

  CPanel* m_panel;
};
