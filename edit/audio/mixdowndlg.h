// The two mixdown dialogs: the bounce to tracks (261) and the options of an audio mixdown for the
// video export (852). Both edit the command's parameter block directly.
#pragma once

#include "app/properties/gendialog.h"
#include "edit/audio/mixdownparams.h"

class CKorvantaDoc;

class CMixdownDlg : public CGenDialog, public CMixDlgHlpr {
 public:
  static constexpr UINT kTemplateId = 261;
  static constexpr int kDestinationId = 1021;
  static constexpr int kChannelFormatId = 1454;
  static constexpr UINT kIdsNewTrack = 17391;

  CMixdownDlg(CKorvantaDoc* document, CMixdownParams* params, CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  CMixdownDlg(UINT templateId, CKorvantaDoc* document, CMixdownParams* params, CWnd* parent);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The check boxes and the channel format into the block.
  void ReadOptions();
  virtual void FillDestinations();
  // The block's value of the chosen channel format entry, and back.
  virtual int FormatOfEntry(int entry) const { return entry; }
  virtual int EntryOfFormat(int format) const { return format; }
};

class CMixdownOptionsDlg : public CMixdownDlg {
 public:
  static constexpr UINT kTemplateId = 852;
  CMixdownOptionsDlg(CKorvantaDoc* document, CMixdownParams* params, CWnd* parent);
  void OnOK() override;

 protected:
  void FillDestinations() override {}
  // "Mono abmischen" is one mono result (2), not separate left and right files.
  int FormatOfEntry(int entry) const override { return entry == 1 ? 2 : 0; }
  int EntryOfFormat(int format) const override { return format == 2 ? 1 : 0; }
};
