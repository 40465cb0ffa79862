// The confirmations before the effects of the track inserts are rendered into the selection:
// one option, whether the effects then leave the inserts. It is on at every opening.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"

class CApplyFxDlg : public CGenDialog {
 public:
  static constexpr int kRemoveId = 1750;

  // Remove the effects from the track inserts.
  CPropBool m_remove{1};

 protected:
  CApplyFxDlg(UINT templateId, CWnd* parent);
};

class CApplyAudioFxDlg final : public CApplyFxDlg {
 public:
  static constexpr UINT kTemplateId = 607;
  explicit CApplyAudioFxDlg(CWnd* parent);
};

class CApplyMidiFxDlg final : public CApplyFxDlg {
 public:
  static constexpr UINT kTemplateId = 557;
  explicit CApplyMidiFxDlg(CWnd* parent);
};
