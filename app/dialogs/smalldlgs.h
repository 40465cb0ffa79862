// Two small questions several views ask: yes / yes to all / no / no to all, and how selected
// linked clips are to be unlinked.
#pragma once

#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "platform/ui/afxdlg.h"

// A dialog template with caption and frame (dialog units), registered on first use.
void RegisterDialogTemplateOnce(UINT id, const char* caption, int cx, int cy,
                                std::vector<kv::ui::DialogItemTemplate> items);

// The four-way question; each button ends the dialog with its own id.
class CYesNoAllDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 888;
  static constexpr int kYesToAll = 26709;
  static constexpr int kNoToAll = 26710;
  static constexpr int kMessageId = 26711;

  explicit CYesNoAllDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

  CString m_strMessage;
  CString m_strCaption;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

// Asks with no parent; IDYES, 26709 (yes to all), IDNO or 26710 (no to all).
int AskYesNoAll(LPCSTR message, LPCSTR caption);

class CUnlinkClipsDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 302;
  static constexpr int kChoiceId = 1440;
  // 0: the selected clips form a new link group of their own; 1: they lose every link.
  enum Choice { kNewLinkGroup = 0, kIndependent = 1 };

  explicit CUnlinkClipsDlg(CWnd* parent = nullptr);
  int GetChoice() const { return m_choice.Get(); }
  void SetChoice(int choice) { m_choice.Set(choice); }

 private:
  CPropEnum<int> m_choice{0, 0, 1};
};

// The MIDI file option of a sequence: whether a written Standard MIDI File is marked for the
// media player. The caller fills and reads the box's value.
class CMarkMidiDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 243;
  static constexpr int kMarkId = 1225;
  static constexpr UINT kHelpContext = 0x200F3;

  explicit CMarkMidiDlg(CWnd* parent = nullptr);
  BOOL GetMark() const { return m_mark.m_value != 0 ? TRUE : FALSE; }
  void SetMark(BOOL mark) { m_mark.m_value = mark ? 1 : 0; }

 private:
  CPropBool m_mark;
};

