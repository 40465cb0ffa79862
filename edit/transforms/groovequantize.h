// Groove quantize: its shared parameters, the rule that maps a time to its groove point, grooves
// taken from the clipboard, the groove file list and the page of the preset sheet.
#pragma once

#include <cstdint>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "edit/transforms/groove.h"
#include "platform/win/types.h"

class CSeq;
class CStream;

// The values that every groove quantize, its page and its script word share, in the order a
// preset stores them.
struct GrooveQuantizeParamBlock {
  CPropInt resolution{0};
  CPropInt window{100, 1, 100};
  CPropInt timeStrength{100, 0, 100};
  CPropInt durationStrength{100, 0, 100};
  CPropInt velocityStrength{100, 0, 100};
  CPropInt mode{0, 0, 3};
  CPropInt fileIndex{0};
  CPropInt grooveIndex{0};
  // On: only notes, lyrics and audio events are moved.
  CPropBool notesOnly{1};
  CPropBool second{0};
  CPropText fileName{"", 260};
  CPropText grooveName{"", 128};
};
GrooveQuantizeParamBlock& GrooveQuantizeParams();

// The groove the running command applies (timebase 960), owned here; SetCurrentGroove frees the
// one before.
CGroove* CurrentGroove();
void SetCurrentGroove(CGroove* groove);

// Moves the time to the nearest point of the groove's repetition that holds it; asked for, the
// duration and the velocity of that point (the velocity added to the given one with
// CGroove::kVelocityOffsets).
void GrooveMap(CSeq* seq, const CGroove* groove, LONGLONG* time, LONGLONG* duration = nullptr, int* velocity = nullptr);

// The first stream of the clipboard that holds a note, with its length in ticks; null when none.
CStream* ClipboardGrooveStream(LONG* length);
bool ClipboardHasGroove();
// A groove of the clipboard's note stream, its pattern whole steps of `resolution` ticks.
CGroove* GrooveFromClipboard(LONG resolution, const char* name);
// Fills the combo box with the clipboard entry (when asked and it holds a note) and the groove
// files of the groove folder; the remembered text is selected again, else the first entry.
int GrvListFiles(HWND combo, bool withClipboard);

// The groove quantize page (dialog 343).
class CEditGrooveQuantizeDlg : public CGenPropertyPage {
 public:
  static constexpr UINT kTemplateId = 343;
  static constexpr int kFileId = 1489;
  static constexpr int kBrowseId = 1490;
  static constexpr int kGrooveId = 1491;
  static constexpr int kResolutionId = 1492;
  static constexpr int kWindowId = 1493;
  static constexpr int kModeId = 1494;
  static constexpr int kNotesOnlyId = 1483;
  static constexpr int kTimeSliderId = 1495;
  static constexpr int kTimeId = 1496;
  static constexpr int kDurationSliderId = 1497;
  static constexpr int kDurationId = 1498;
  static constexpr int kVelocitySliderId = 1499;
  static constexpr int kVelocityId = 1500;
  static constexpr int kDefineId = 1501;

  explicit CEditGrooveQuantizeDlg(GrooveQuantizeParamBlock* params, bool audition = true);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // Both lists again, the remembered file and groove selected.
  void FillLists(bool takeSettings);
  void ListGrooves();
  void ShowResolution();
  bool ReadResolution();
  void ShowStrengths();
  // Takes over the chosen groove's stored settings when it has them.
  void TakeGrooveSettings();
  // The groove of the chosen file and name (timebase 960), or of the clipboard; null when none.
  CGroove* LoadChosen();
  void UpdateButtons();
  void Browse();
  void Define();
  GrooveQuantizeParamBlock* m_pParams;
  bool m_bAudition;
  bool m_bFilling = false;
};
