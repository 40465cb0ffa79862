// The Format dialog of the staff view ("Format der Partituransicht"): clefs, split keys and
// percussion mappings of the shown tracks, three display options and the six text fonts.
#pragma once

#include <functional>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "views/staff/staffdoc.h"

class CStaffView;
class CTrack;

class CStaffLayoutDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 368;
  static constexpr int kIdTracks = 1586;
  static constexpr int kIdClef = 1587;
  static constexpr int kIdSplit = 1588;
  static constexpr int kIdPercussion = 1589;
  static constexpr int kIdBeamRests = 1590;
  static constexpr int kIdPedal = 1591;
  static constexpr int kIdChordGrids = 1592;
  static constexpr int kIdFont = 1593;
  static constexpr int kIdFontList = 1594;

  CStaffLayoutDlg(CStaffView* view, CWnd* parent);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The check boxes' values.
  int m_beamRests = 0;
  int m_showPedalEvents = 0;
  int m_showChordGrids = 0;
  CPropPitch m_split{60, 0};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  int SelectedEntry();
  void Refresh();
  void OnClefChange();
  void OnSplitKillFocus();
  void OnPercussion();
  void OnFont();

  CStaffView* m_pView;
};

// The percussion button's sheet for a track's layout; IDOK when the user accepted it.
INT_PTR RunPercussionSheet(CStaffView* view, CWnd* parent, CTrack* track);
// The font button's system font dialog on a text font; TRUE when a font was chosen.
BOOL ChooseStaffFont(CWnd* parent, StaffFontDesc* font);
