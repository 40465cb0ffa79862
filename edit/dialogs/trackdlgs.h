// The track list dialogs several views share: two pickers with owner-drawn rows (one track, a
// set of tracks), the console's strip manager and its twin for the track view (which strips or
// tracks are shown), and the track sort dialog. User-interface thread only.
#pragma once

#include <list>
#include <vector>

#include "app/properties/gendialog.h"
#include "base/collections.h"
#include "platform/ui/afxlist.h"
#include "edit/dialogs/managedstrip.h"

class CProperty;
class CSeq;

// Draws row `itemID` of a picker for track itemID of the sequence (its number and name, or
// "<neu>" where the sequence has no such track).
void TrackPickerDrawItem(LPDRAWITEMSTRUCT item, CSeq* seq);

// The rows of a picker: owner-drawn by TrackPickerDrawItem for the active sequence.
class CTrackPickerList : public CListBox {
 public:
  void DrawItem(LPDRAWITEMSTRUCT item) override;
  void MeasureItem(LPMEASUREITEMSTRUCT item) override;
  // The standard line height plus 2.
  static int RowHeight();
};

class CTrackPickerDlg : public CGenDialog {
 public:
  static constexpr int kListId = 1430;
  static constexpr int kHelpButtonId = 57670;
  CTrackPickerList& GetList() { return m_list; }

 protected:
  CTrackPickerDlg(UINT templateId, int rowCount, CWnd* parent);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  virtual void SelectRows() = 0;
  virtual void OnSelectionChanged() {}

  int m_nRowCount;
  CTrackPickerList m_list;
};

class CPickTrackDlg : public CTrackPickerDlg {
 public:
  static constexpr UINT kTemplateId = 297;
  CPickTrackDlg(int rowCount, int* track, CWnd* parent = nullptr);
  void OnOK() override;

 private:
  void SelectRows() override;
  int* m_pTrack;
};

class CPickTracksDlg : public CTrackPickerDlg {
 public:
  static constexpr UINT kTemplateId = 299;
  CPickTracksDlg(int rowCount, CSet<int>* tracks, CWnd* parent = nullptr);
  void OnOK() override;

 private:
  void SelectRows() override;
  void OnSelectionChanged() override;
  CSet<int>* m_pTracks;
};

// Space on the selected rows: all checked when any of them is unchecked, else all unchecked.
void CheckListToggleSpace(CCheckListBox& list);

// The pick-tracks dialog of the note views, a row for every index up to the last track below the
// hidden one, the shown tracks chosen. On OK the chosen indices in ascending order, each track
// made to exist; false on Cancel.
bool PickShownTracks(CSeq* seq, const std::vector<int>& shown, CWnd* parent, std::vector<int>* chosen);

class CConsoleCheckListBox : public CCheckListBox {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
class CXCheckListBox : public CConsoleCheckListBox {};

// The track view's list of tracks and buses for the show dialog.
struct CTrackListEntry {
  int type = 0;  // 1 MIDI track, 2 audio track, 3 main, 4 aux bus
  CString name;
  BOOL shown = TRUE;
  BOOL selected = FALSE;
};
using CTrackList = std::list<CTrackListEntry>;

// Both strip dialogs: the check list, the four type buttons and their toggles.
class CStripCheckListDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 391;
  static constexpr int kListId = 1612;
  static constexpr int kMidiButton = 1737;
  static constexpr int kAudioButton = 1738;
  static constexpr int kAuxButton = 1739;
  static constexpr int kMainsButton = 1740;
  static constexpr int kHelpButtonId = 57670;

  CConsoleCheckListBox& GetList() { return *m_pList; }
  int GetToggle(int button) const { return m_toggles[button - kMidiButton]; }

 protected:
  CStripCheckListDlg(CConsoleCheckListBox* list, BOOL hideButtons, CWnd* parent);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  virtual void FillRows() = 0;
  virtual int RowType(int row) const = 0;
  virtual int ButtonType(int button) const = 0;

  CConsoleCheckListBox* m_pList;
  BOOL m_bHideButtons;
  int m_toggles[4] = {1, 1, 1, 1};
};

class CManageTracksDlg : public CStripCheckListDlg {
 public:
  CManageTracksDlg(CConsoleStripList* strips, CWnd* parent = nullptr, BOOL hideButtons = FALSE);
  void OnOK() override;

 private:
  void FillRows() override;
  int RowType(int row) const override;
  int ButtonType(int button) const override;
  CConsoleCheckListBox m_check;
  CConsoleStripList* m_pStrips;
};

class CShowTracksDlg : public CStripCheckListDlg {
 public:
  CShowTracksDlg(CTrackList* tracks, CWnd* parent = nullptr, BOOL hideButtons = FALSE);
  void OnOK() override;

 private:
  void FillRows() override;
  int RowType(int row) const override;
  int ButtonType(int button) const override;
  CXCheckListBox m_check;
  CTrackList* m_pTracks;
};

class CSortTracksDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 300;
  static constexpr int kByName = 1044;
  static constexpr int kDescending = 1437;
  // The caller's sort-option block: its sort key (the position in the first group) and its
  // order (the position in the second).
  CSortTracksDlg(CProperty* sortKey, CProperty* order, CWnd* parent = nullptr);
};
