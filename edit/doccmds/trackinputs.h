// The track inputs dialog: the recording input of many tracks in one go, the hardware audio input
// of audio tracks and the MIDI channels (or all of them) of MIDI tracks. Edits stay in the dialog
// until OK writes them into the tracks' strips; nothing goes to the undo history.
#pragma once

#include <cstdint>
#include <vector>

#include "app/properties/gendialog.h"
#include "base/collections.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/afxctl.h"

class CKorvantaDoc;
class CSeq;
class CTrack;

class CTrackSourcesPropPage : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 485;
  static constexpr int kInputComboId = 1333;
  static constexpr int kTrackListId = 1620;
  static constexpr int kFirstChannelId = 1624;  // channel 1; up to 1639 for channel 16
  static constexpr int kOmniId = 2044;
  static constexpr std::uint32_t kOmni = 0x80000000u;

  explicit CTrackSourcesPropPage(CKorvantaDoc* doc, CWnd* parent = nullptr);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void UpdateRowText(int row);
  void UpdateControls();
  void GetSelectedKinds(BOOL* hasAudio, BOOL* hasMidi);
  void EnableControls(BOOL hasAudio, BOOL hasMidi);

  LRESULT OnItemChanged(const NMLISTVIEW* change);
  void OnInputSelChange();
  void OnChannelClicked(UINT id);
  void OnOmniClicked();

  CComboBox m_inputCombo;
  CListCtrl m_trackList;
  std::vector<std::int32_t> m_inputs;  // -1 none, else the hardware input
  std::vector<std::uint32_t> m_flags;  // bit k: channel k + 1; bit 31: omni
  CSeq* m_pSeq = nullptr;
  CKorvantaDoc* m_pDoc;
  CSet<int> m_selectedRows;

 private:
  // The track listed at the row, or null (the map's indices need not be contiguous).
  CTrack* TrackAt(int row) const;
  int CheckState(int id);
  void SetCheckState(int id, int state);
};

// Shows the dialog for the document and, on OK, sets every listed track's input or input flags.
void RunTrackInputsDialog(CKorvantaDoc* doc);
