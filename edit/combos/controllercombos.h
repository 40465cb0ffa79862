// The three pickers of what a controller lane shows, for the dialogs that choose a MIDI message:
// its kind, its number (named by the track's instrument) and its channel. They fill the same
// lists as the controller pane's own combos.
#pragma once

#include "platform/ui/afxctl.h"
#include "platform/win/types.h"

class CKorvantaDoc;
class CNameList;
class CSeq;
class CTrack;

namespace kv::ctrlcombo {
// Kinds of controller messages in the pickers' order.
enum Kind : int { kVelocity = 0, kWheel = 1, kChanAft = 2, kControl = 3, kRpn = 4, kNrpn = 5 };
// Registers the pickers' texts once.
void RegisterStrings();
// The track's instrument names for controllers, RPNs or NRPNs, a new reference; null for other
// kinds or without an instrument or list.
CNameList* NameListOf(CTrack* track, int kind);
// The number a text names (an instrument name), else the typed number (controllers 0..127, RPN
// and NRPN numbers as their property reads them); -1 when neither.
int ParseNumber(CTrack* track, int kind, const char* text);
// The number as the edit field shows it: its instrument name, else the number formatted.
CString NumberText(CTrack* track, int kind, int number);
}  // namespace kv::ctrlcombo

class CControllerTypeComboBox : public CComboBox {
 public:
  // Whether the list starts with the velocity entry; set by the owning dialog before filling.
  BOOL m_bWithVelocity = FALSE;

  void FillTypes();
  // The kind of the selection; -1 for none (0 without the velocity entry).
  int GetSelectedType() const;
  // Selects the kind's entry; a kind the list does not hold changes nothing.
  void SetSelectedType(int kind);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CControllerComboBox : public CComboBox {
 public:
  // Neither is owned; the track names the instrument, and its sequence (the document's) formats
  // numbers.
  CControllerComboBox(CKorvantaDoc* document, CTrack* track);

  // Refills the box for the kind: names for controllers, RPNs and NRPNs, disabled and empty else.
  // A number of 0 or more selects its entry (or shows it formatted when it has none); without
  // one the first entry is selected.
  void SetType(int kind, int number = -1);
  // The track whose instrument names the numbers.
  void SetTrack(CTrack* track) { m_pTrack = track; }
  int GetType() const { return m_nType; }
  CKorvantaDoc* GetDocument() const { return m_pDocument; }
  // The number of the edit text: an instrument name's number, else the typed number; -1 when
  // neither.
  int GetNumber() const;

 private:

  CKorvantaDoc* m_pDocument;  // kept for the owning dialog
  CTrack* m_pTrack;
  int m_nType = -1;
};

class CControllerChannelComboBox : public CComboBox {
 public:
  // Whether the list starts with "Alle Kanäle"; set by the owning dialog before filling.
  BOOL m_bWithAllChannels = FALSE;

  // Enabled: the channel entries with the first selected; else disabled and empty.
  void Fill(BOOL enable);
  // -1 for all channels, else 0..15 (-1 or -2 also when nothing is selected).
  int GetSelectedChannel() const;
};
