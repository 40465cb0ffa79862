// The event list's two kind dialogs: "Event-Art" chooses the kind of one event, "Event-Manger"
// shows one check box per kind and changes the view's filter at each click.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/ui/afxctl.h"

class CEventView;

class CEventKindDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 239;
  static constexpr int kFirstRadioId = 1125;
  // The 18 kinds in dialog order.
  enum EType : int { kFirst = 0, kAudio = 13, kShape = 14, kLast = 17 };

  explicit CEventKindDlg(BOOL allowAudio, CWnd* parent = nullptr);
  // The EType of a kind code; 0 for a code not in the table.
  void SetKind(int code);
  // The kind code of the EType; 0x90 outside the table.
  int GetKind() const;
  BOOL OnInitDialog() override;

  // The control id of each EType's radio button.
  static int RadioId(int type);

 private:
  CPropEnum<EType> m_kind{kFirst, kFirst, kLast};
  BOOL m_bAllowAudio;
};

class CEventListManagerDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 567;
  static constexpr int kAllMidiId = 1757;
  static constexpr int kAllSpecialId = 1758;
  static constexpr int kAllNotationId = 1759;

  explicit CEventListManagerDlg(CEventView* view, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  // The check box of each EType.
  static int CheckId(int type);

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ToggleGroup(int first, int count);
  CEventView* m_pView;
  CButton m_checks[18];
};

// The kind code of each EType (dialog order).
int EventKindCodeOf(int type);
// The EType of a kind code, -1 when it has none.
int EventKindTypeOf(int code);
