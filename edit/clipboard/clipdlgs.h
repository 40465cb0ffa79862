// The option dialogs of copy, cut and delete, the delete-choice question and the time-range
// dialog of select by time.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/timeprops.h"
#include "edit/clipboard/clipcmds.h"

class CCmdCopyProps;
class CCmdCutOrDeleteProps;
class CPropXTime;
class CTrkEvtSelection;

class CEditCopyDlg final : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 180;
  CEditCopyDlg(CCmdCopyProps* options, CWnd* parent);
  void SetSelection(CTrkEvtSelection* selection) { m_pSelection = selection; }
  BOOL OnInitDialog() override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CTrkEvtSelection* m_pSelection = nullptr;
};

class CEditCutDlg final : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 178;
  CEditCutDlg(CCmdCutOrDeleteProps* options, CWnd* parent);
  void SetSelection(CTrkEvtSelection* selection, BOOL cut) {
    m_pSelection = selection;
    m_bCut = cut;
  }
  BOOL OnInitDialog() override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ApplyEnabling();
  void CoupleToEvents();
  void CoupleToClipAutomation();
  bool Checked(int id) const { return IsDlgButtonChecked(id) != 0; }
  void Check(int id, bool on) { CheckDlgButton(id, on ? 1 : 0); }
  void Enable(int id, bool on);

  CTrkEvtSelection* m_pSelection = nullptr;
  BOOL m_bCut = TRUE;
};

class CQuickDeleteDlg final : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 857;
  explicit CQuickDeleteDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

  CPropBool m_selection{1};
  CPropBool m_effect{1};
  // The choices of the last OK, for the rest of the run.
  static CPropBool& LastSelection();
  static CPropBool& LastEffect();
};

class CSelectByTimeDlg final : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 284;
  static constexpr int kFromId = 1200;
  static constexpr int kThruId = 1201;
  CSelectByTimeDlg(CPropXTime* from, CPropXTime* thru, BOOL focusOnFrom, CWnd* parent);
  BOOL OnInitDialog() override;

 private:
  int m_focusId;
};

// The paste dialog: one object for the whole run, refreshed for the sequence before each use.
class CEditPasteDlg final : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 182;
  CEditPasteDlg(CSeq* seq, CWnd* parent);
  // The one dialog, made on first use and refreshed for the sequence.
  static CEditPasteDlg* Get(CSeq* seq);
  void Refresh(CSeq* seq);
  void SetClipboardLength(const CXTime& length) { m_clipboardLength = length; }
  BOOL OnInitDialog() override;
  void OnOK() override;

  CPropXTime m_time;
  CPropInt m_track{1, 1, 2046};
  CPropInt m_bus{1, 1, 128};
  CPropBool m_toBus{0};
  CPropInt m_repetitions{1, 1, 100};
  CPropXTime m_interval;
  CPropBool m_oneTrack{0};
  CPropBool m_linkRepetitions{0};
  CPropBool m_linkToSource{0};
  CPropBool m_align{0};
  CPropEnum<CCmdPaste::Existing> m_existing{CCmdPaste::kBlend, CCmdPaste::kBlend, CCmdPaste::kSlide};
  CPropBool m_events{1};
  CPropEnum<CCmdPaste::Method> m_method{CCmdPaste::kNewClips, CCmdPaste::kNewClips, CCmdPaste::kExistingClips};
  CPropBool m_clipAutomation{0};
  CPropBool m_trackAutomation{0};
  CPropBool m_tempos{1};
  CPropBool m_meters{1};
  CPropBool m_markers{1};
  bool m_bExpanded = false;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ApplyLayout();
  void ApplyEnabling();
  bool Checked(int id) const { return IsDlgButtonChecked(id) != 0; }
  void Check(int id, bool on) { CheckDlgButton(id, on ? 1 : 0); }
  void Enable(int id, bool on);
  int Repetitions();

  CSeq* m_pSeq;
  CXTime m_clipboardLength;
  bool m_bForcedNew = false;
};

// The 13 values under "PasteOptions"; a value out of range or of another type keeps its default.
void LoadPasteOptions(CEditPasteDlg* dlg);
void SavePasteOptions(const CEditPasteDlg* dlg);
void DestroyPasteDialog();
