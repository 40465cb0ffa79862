// The panel window's undo history of design steps. Actions name widgets by identifier only, so
// that an action stays valid after other steps deleted and re-created its widgets; where widgets
// must come back, an action keeps their written records with identifiers and parents.
//
// An editing step: construct the action (it records what it needs before the step), perform
// the step, call Finish, hand the action to the history with Add.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/types.h"

class CPanel;
class CSeq;
class CSharedBitmap;
class IPanelEditor;

// The widgets of the panel's selection, by identifier.
class CUndoSelection {
 public:
  explicit CUndoSelection(CPanel* panel) : m_panel(panel) {}
  void CaptureSelection();
  // Selects every widget still present under one of the identifiers, in order.
  void Reselect();
  int GetCount() const { return static_cast<int>(m_ids.size()); }
  std::uint32_t GetId(int index) const { return m_ids[static_cast<std::size_t>(index)]; }
  // Whether the widget of the entry still exists.
  bool Exists(int index) const;
  void SelectOnly(std::uint32_t id);

 private:
  CPanel* m_panel;
  std::vector<std::uint32_t> m_ids;
};

// A written copy of the selected widgets, with their identifiers and parents.
class CUndoWidgetImages {
 public:
  explicit CUndoWidgetImages(CPanel* panel) : m_panel(panel) {}
  int CopyWidgetsToUndoHistory();
  int RestoreWidgets();
  bool HasCopy() const { return m_hasCopy; }

 private:
  CPanel* m_panel;
  std::vector<std::uint32_t> m_ids;
  std::vector<std::uint32_t> m_parents;
  std::vector<std::int32_t> m_places;
  std::vector<BYTE> m_data;
  bool m_hasCopy = false;
};

// Cluster geometry before and after a step that made clusters grow.
class CUndoNormalizeParent {
 public:
  struct SClusterInfo {
    std::int32_t id;
    std::int32_t beforeX, beforeY, beforeW, beforeH;
    std::int32_t afterX, afterY, afterW, afterH;
  };
  explicit CUndoNormalizeParent(CPanel* panel) : m_panel(panel) {}
  CUndoNormalizeParent(const CUndoNormalizeParent&) = delete;
  CUndoNormalizeParent& operator=(const CUndoNormalizeParent&) = delete;
  // A recording that goes (its step dropped before it finished) stops being the recording.
  ~CUndoNormalizeParent();
  void RecordBefore(std::uint32_t cluster);
  void RecordAfter(std::uint32_t cluster);
  void RestoreBefore();
  void ApplyAfter();
  int GetCount() const { return static_cast<int>(m_records.size()); }

  // The recording object cluster growth records into (null: none).
  static CUndoNormalizeParent* GetRecording();
  static void SetRecording(CUndoNormalizeParent* recording);

 private:
  CPanel* m_panel;
  std::vector<SClusterInfo> m_records;
};

class CPanelUndoAction {
 public:
  explicit CPanelUndoAction(CPanel* panel);
  virtual ~CPanelUndoAction() = default;
  virtual std::string GetName() const = 0;
  virtual bool CanUndo() const { return true; }
  virtual bool CanRedo() const { return true; }
  virtual int Undo() = 0;
  virtual int Redo() = 0;
  // After the step: records what the step made, and the flags after it.
  virtual void Finish();

 protected:
  IPanelEditor* Editor() const;
  void FlagsBefore();
  void FlagsAfter();
  void EndRecording();

  CPanel* m_panel;
  int m_modifiedBefore, m_modifiedAfter, m_changedBefore, m_changedAfter;
};

class CPanelUndoHistory {
 public:
  CPanelUndoHistory() = default;
  CPanelUndoHistory(const CPanelUndoHistory&) = delete;
  CPanelUndoHistory& operator=(const CPanelUndoHistory&) = delete;
  ~CPanelUndoHistory() { Clear(); }

  // Takes the action; 1 on success, 0 when it could not be kept (the caller keeps it then).
  int Add(CPanelUndoAction* action);
  int DropOldest();
  void Clear();
  bool GetUndoIndex(int* index) const;
  bool GetRedoIndex(int* index) const;
  bool CanUndo() const;
  bool CanRedo() const;
  int Undo();
  int Redo();
  std::string GetUndoMenuText() const;
  std::string GetRedoMenuText() const;
  // The history dialog; its result (1 OK, 0 Cancel).
  int ShowHistoryDialog(CSeq* seq);

  int GetCount() const { return static_cast<int>(m_actions.size()); }
  int GetPosition() const { return m_position; }
  CPanelUndoAction* GetAction(int index) const { return m_actions[static_cast<std::size_t>(index)].get(); }

  // Process-wide step limit (128 until a panel sets the host's); the history keeps limit - 1.
  static int GetLimit();
  static void SetLimit(int limit);

 private:
  std::vector<std::unique_ptr<CPanelUndoAction>> m_actions;
  int m_position = 0;
};

// ---- the actions ----

// Insert and paste: the new widgets are the selection after the step.
class CPanelUndoInsert : public CPanelUndoAction {
 public:
  explicit CPanelUndoInsert(CPanel* panel, UINT name = 0);
  std::string GetName() const override;
  int Undo() override;
  int Redo() override;
  void Finish() override;

 protected:
  UINT m_name;
  CUndoWidgetImages m_images;
  CUndoSelection m_before, m_after;
  CUndoNormalizeParent m_geometry;
};

class CPanelUndoPaste : public CPanelUndoInsert {
 public:
  explicit CPanelUndoPaste(CPanel* panel);
};

class CPanelUndoDelete : public CPanelUndoAction {
 public:
  explicit CPanelUndoDelete(CPanel* panel, UINT name = 0);
  std::string GetName() const override;
  int Undo() override;
  int Redo() override;

 protected:
  UINT m_name;
  CUndoWidgetImages m_images;
  CUndoSelection m_selection;
};

class CPanelUndoCut : public CPanelUndoDelete {
 public:
  explicit CPanelUndoCut(CPanel* panel);
  int Redo() override;
};

class CPanelUndoDragMove : public CPanelUndoAction {
 public:
  CPanelUndoDragMove(CPanel* panel, int dx, int dy);
  std::string GetName() const override;
  int Undo() override;
  int Redo() override;

 private:
  int m_dx, m_dy;
  CUndoWidgetImages m_images;
  CUndoSelection m_selection;
  CUndoNormalizeParent m_geometry;
};

class CPanelUndoDragCopy : public CPanelUndoInsert {
 public:
  CPanelUndoDragCopy(CPanel* panel, int dx, int dy);

 private:
  int m_dx, m_dy;
};

class CPanelUndoDragSize : public CPanelUndoAction {
 public:
  CPanelUndoDragSize(CPanel* panel, int dx, int dy, int dw, int dh);
  std::string GetName() const override;
  int Undo() override;
  int Redo() override;

 private:
  int m_dx, m_dy, m_dw, m_dh;
  CUndoSelection m_selection;
  CUndoNormalizeParent m_geometry;
};

class CPanelUndoEditProperties : public CPanelUndoAction {
 public:
  CPanelUndoEditProperties(CPanel* panel, std::uint32_t widget);
  std::string GetName() const override;
  int Undo() override;
  int Redo() override;
  void Finish() override;

 private:
  CUndoWidgetImages m_before, m_after;
  CUndoSelection m_selection, m_edited;
  CUndoNormalizeParent m_geometry;
};

// Foreground (or background) picture of the selected widgets.
class CPanelUndoBitmap : public CPanelUndoAction {
 public:
  CPanelUndoBitmap(CPanel* panel, bool foreground, const CSharedBitmap* picture);
  ~CPanelUndoBitmap() override;
  std::string GetName() const override;
  int Undo() override;
  int Redo() override;

 private:
  bool m_foreground;
  CUndoSelection m_selection;
  std::vector<CSharedBitmap*> m_previous;
  CSharedBitmap* m_picture = nullptr;
};

class CPanelUndoForegroundBitmap : public CPanelUndoBitmap {
 public:
  CPanelUndoForegroundBitmap(CPanel* panel, const CSharedBitmap* picture) : CPanelUndoBitmap(panel, true, picture) {}
};
class CPanelUndoBackgroundBitmap : public CPanelUndoBitmap {
 public:
  CPanelUndoBackgroundBitmap(CPanel* panel, const CSharedBitmap* picture) : CPanelUndoBitmap(panel, false, picture) {}
};

class CPanelUndoColor : public CPanelUndoAction {
 public:
  CPanelUndoColor(CPanel* panel, bool foreground, COLORREF color);
  std::string GetName() const override;
  int Undo() override;
  int Redo() override;

 private:
  bool m_foreground;
  CUndoSelection m_selection;
  std::vector<COLORREF> m_previous;
  COLORREF m_color;
};

class CPanelUndoForegroundColor : public CPanelUndoColor {
 public:
  CPanelUndoForegroundColor(CPanel* panel, COLORREF color) : CPanelUndoColor(panel, true, color) {}
};
class CPanelUndoBackgroundColor : public CPanelUndoColor {
 public:
  CPanelUndoBackgroundColor(CPanel* panel, COLORREF color) : CPanelUndoColor(panel, false, color) {}
};
