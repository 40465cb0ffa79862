// The page "Kanalzuordnung": the track that each of the sixteen MIDI channels records to, used
// when its box is checked. The owner sets the values before the page is shown and reads them
// afterwards; no sheet of the program adds it, so it is made through its run-time class.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/ui/object.h"

class CChannelTablePropPage : public CGenPropertyPage {
  DECLARE_DYNCREATE(CChannelTablePropPage)

 public:
  static constexpr UINT kTemplateId = 139;
  static constexpr int kMaxTrack = 2048;
  enum : int { kIdEnable = 1444, kFirstEditId = 1109, kLastEditId = 1124, kIdFill = 467 };

  CChannelTablePropPage();
  BOOL OnInitDialog() override;

  CPropBool m_enabled;
  // Channel 1 at index 0.
  CPropInt m_tracks[16];
  // The channel edit that last had the focus: "&Füllen" counts from it.
  int m_lastEdit = kFirstEditId;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // The edits and "&Füllen" follow the box.
  void EnableEdits();
  // From the remembered channel on, each channel takes the next track number, at most 2048.
  void Fill();
};
