// "Akkordeigenschaften": a chord event's time, name and guitar grip, drawn on a fretboard grid and
// heard strummed; grips are taken from, saved to and deleted from the chord library, and other
// libraries are merged into it.
#pragma once

#include <functional>

#include "app/properties/gendialog.h"
#include "app/properties/timeprops.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/wnd.h"

class CChordPropsDlg;
class CEvent;
class CTrack;

class CChordGridControl : public CWnd {
 public:
  static constexpr UINT kId = 1692;
  explicit CChordGridControl(CChordPropsDlg* owner) : m_pDlg(owner) {}
  BOOL Create(const RECT& rect, CWnd* parent);
  // The string and row under a point (the string count n of the edited chord).
  void HitTest(int x, int y, int n, int* string, int* row) const;

  int dx = 0, dy = 0, x0 = 0, y0 = 0;
  CChordPropsDlg* m_pDlg;

  afx_msg void OnPaint();
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  DECLARE_MESSAGE_MAP()

 private:
  void Measure();
  void EndPreview();
};

class CChordPropsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 229;
  static constexpr int kIdTime = 1163, kIdName = 1164, kIdGroup = 1165, kIdFingerLabel = 1166, kIdFirstFinger = 1167,
                       kIdFrame = 1174, kIdSave = 1175, kIdDelete = 1176, kIdImport = 1177, kIdNewGrid = 1178,
                       kIdRemoveGrid = 1179, kIdPlay = 1180, kIdHelp = 57670;
  static constexpr UINT kFixListPosMessage = 0xBFF0;
  // The finger value of each tool, in the order of the radio buttons.
  static constexpr int kToolFinger[7] = {1, 2, 3, 4, 5, 0, -1};
  // Open-string pitches, lowest string first.
  static constexpr int kOpenPitch[6] = {40, 45, 50, 55, 59, 64};

  CChordPropsDlg(CEvent* chord, CWnd* parent);
  ~CChordPropsDlg() override;

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The controls into the members (name, group, finger tool) and back.
  void TakeValues();
  void ShowValues();
  void FillGroupList();
  void FillNameList();
  void UpdateButtons(int focusId, bool editing);
  void OnSelChangeName();
  void OnEditChangeName();
  void OnDropDownName();
  void OnCloseUpName();
  void OnChordFixListPos(bool select);
  void OnSelChangeGroup();
  void OnEditChangeGroup();
  void OnNewGrid();
  void OnRemoveGrid();
  void OnPlay();
  void OnSave();
  void OnDelete();
  void OnImport();
  // Releases the grid's capture and silences the strings a drag sounded.
  void CancelPreview();
  // A note of a string through the preview track (velocity 0: the note off).
  void SoundString(int string, int velocity);
  // The tool's finger value.
  int ToolFinger() const { return kToolFinger[m_nFinger < 0 || m_nFinger > 6 ? 0 : m_nFinger]; }
  void SelectTool(int index);

  // Where preview notes go; the program sends them to the preview track's port and channel.
  static std::function<void(CTrack*, const CEvent&)> s_preview;

  int m_nFinger = 0;
  CString m_strName;
  CString m_strGroup;
  CPropTime m_time{0, 0, 0x7FFFFFFF};
  CChordGridControl m_grid{this};
  HFONT m_gridFont = nullptr;
  CEvent* m_pChord;
  bool m_bListPosPending = false;
  bool m_bGroupHasFocus = false;
};

// Edits a chord event (name, grip and time) with the preview track for its notes; TRUE on OK.
BOOL EditChordEvent(CEvent* chord, CTrack* previewTrack, CWnd* parent);
