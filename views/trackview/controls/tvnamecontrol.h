// The name field of a strip's header: shows the track's or bus's name, renames it in place
// (Enter, F2 or a double click) and lets its right 5 pixels be dragged to size the name column
// of every strip. A rename of a track or bus name is one step of the document's undo history.
#pragma once

#include <climits>

#include "views/trackview/controls/tvcontrol.h"

class CTVNameControl : public CTVControl {
 public:
  static constexpr int kSizerWidth = 5;

  explicit CTVNameControl(CTVControlSite* site);
  ~CTVNameControl() override;

  virtual BOOL HitTestSizer(const POINT* point);
  virtual BOOL IsSizing();
  virtual void SetControlSize(SIZE size, BOOL redraw);
  virtual void GetText(CString& text);
  virtual BOOL Rename();

  void Draw(CDC* dc) override;
  // The sizing zone moves with the field.
  void SetPosition(const POINT* point, BOOL redraw) override;
  void GetHintText(CString& text) override { GetText(text); }
  HRESULT OnLButtonDown(UINT flags, const POINT* point) override;
  HRESULT OnLButtonUp(UINT flags, const POINT* point) override;
  void OnLButtonDblClk(UINT flags, const POINT* point) override;
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;

  int GetFirstWidth() const { return m_nFirstWidth; }
  const RECT& GetSizingZone() const { return m_rcSizer; }

  // Puts a name on the context (track, bus) and repaints; the undo step's do and undo.
  virtual void ApplyName(const CString& name);

 protected:
  // Edits `text` in place; TRUE when the user changed it.
  BOOL EditName(CString& text);
  // Files the rename in the document's history (it has been applied).
  void RecordRename(const CString& before, const CString& after);

  BOOL m_bSizing = FALSE;
  int m_nFirstWidth = -1;
  // The longest name the editor takes.
  int m_nMaxLength = INT_MAX;
  RECT m_rcSizer{0, 0, 0, 0};
};

// An aux bus's name: its loop keeps at most 32 characters, so the editor takes no more.
class CTVAuxBusNameControl : public CTVNameControl {
 public:
  static constexpr int kMaxName = 32;
  explicit CTVAuxBusNameControl(CTVControlSite* site) : CTVNameControl(site) { m_nMaxLength = kMaxName; }
  void GetText(CString& text) override { GetLabel(text); }
  BOOL Rename() override;
  void ApplyName(const CString& name) override;
};

class CTVMainBusNameCtrl : public CTVNameControl {
 public:
  CTVMainBusNameCtrl(CTVControlSite* site, int busIndex) : CTVNameControl(site), m_nBus(busIndex) {}
  void GetText(CString& text) override;
  BOOL Rename() override;
  void ApplyName(const CString& name) override;
  int GetBusIndex() const { return m_nBus; }

 private:
  int m_nBus;
};
