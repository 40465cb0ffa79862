// The console's remote-control and gang dialogs, which the track view's strips open too. The
// remote-control dialog shows its window and answers as the user leaves it; tests may set the
// answer (and what the user would have entered) instead.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "automation/automation.h"
#include "platform/ui/afxctl.h"
#include "platform/win/types.h"

class CMidiInConnectionMgr;

// The settings of one remote control: the message and what it is bound to.
struct RemoteControlRecord {
  DWORD messageKind = 7;
  int noteNumber = 0;       // edit 1606
  int noteNumberOther = 0;  // edit 1607
  int number = 0;           // 0..119, edit 1608
  int number14 = 0;         // edit 1609
  int number14Other = 0;    // edit 1610
  int further = 0;  // the port; negative: not set
  int channel = 0;
  std::vector<std::uint8_t> first;  // edit 1987
  std::vector<std::uint8_t> last;   // edit 1988
};

class CMidiInConnection;

// The record from an assignment's message, and the message from a record (the note from the
// field of its kind; the port only when it is set).
void ReadRemoteRecord(CMidiInConnection* connection, RemoteControlRecord* record);
void WriteRemoteRecord(const RemoteControlRecord& record, CMidiInConnection* connection);

// "Fernbedienung": the message that moves a control, typed or learnt from the last message that
// arrived.
class CConsoleRemoteControlDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 387;
  static constexpr int kLearn = 1335;
  static constexpr int kChannel = 1611;
  static constexpr int kSysxStart = 1987;
  static constexpr int kSysxEnd = 1988;
  // The kind button of a message kind (0..8), 0 for none.
  static int KindButton(DWORD messageKind);
  // The number field of a message kind, 0 for a kind without one.
  static int NumberField(DWORD messageKind);

  // Learning is on from here to the destructor.
  CConsoleRemoteControlDlg(RemoteControlRecord* record, CMidiInConnectionMgr* dispatcher, CWnd* parent = nullptr);
  ~CConsoleRemoteControlDlg() override;
  CConsoleRemoteControlDlg(const CConsoleRemoteControlDlg&) = delete;
  CConsoleRemoteControlDlg& operator=(const CConsoleRemoteControlDlg&) = delete;
  // IDOK with the record filled as the user left it, or IDCANCEL.
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  // "&Lernen": the record takes the last captured message (a learned note is always a note-on;
  // at most 255 start and end bytes), and the capture starts anew. FALSE and nothing changed
  // for a captured kind above 8 or without a capture.
  BOOL Learn();

  // Tests: the next dialogs answer this without a window; with IDOK the record gets `entered`.
  static void SetAnswerForTesting(INT_PTR answer, const RemoteControlRecord* entered);
  // Tests: the dialogs show their window again.
  static void UseWindowForTesting();
  // Tests: the record the last dialog was shown with, and how many were shown.
  static RemoteControlRecord LastShownForTesting();
  static int ShownForTesting();

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  // The record into the fields and the kind buttons.
  void ShowRecord();
  // Checks the record's kind and enables what that kind uses.
  void SetKindButtons();
  void SelectKind(DWORD messageKind);

  RemoteControlRecord* m_pRecord;
  CMidiInConnectionMgr* m_pDispatcher;
};

// The properties of one gang: how its members follow each other and, in the custom mode, the
// part of the gang's movement each member maps to. The gang changes only on OK.
class CManageGangDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 895;
  static constexpr int kAbsolute = 26766;
  static constexpr int kRelative = 26767;
  static constexpr int kCustom = 26773;
  static constexpr int kList = 26768;
  static constexpr int kStart = 26769;
  static constexpr int kEnd = 26770;
  static constexpr int kSwap = 26771;

  // One member group, its mapped range in display units (0..127, 0..1 for a switch).
  class CGangMember {
   public:
    explicit CGangMember(IParamConnectionGroup* group);
    ~CGangMember();
    CGangMember(const CGangMember&) = delete;
    CGangMember& operator=(const CGangMember&) = delete;
    // The range back into the group.
    void Apply();
    // "name\tstart\tend", the values truncated.
    CString GetRowText() const;
    double GetScale() const { return m_bSwitch ? 1.0 : 127.0; }

    IParamConnectionGroup* m_pGroup;
    double m_min = 0.0;
    double m_max = 0.0;
    BOOL m_bSwitch = FALSE;
    CString m_name;
  };

  explicit CManageGangDlg(IParamGang* gang, CWnd* parent = nullptr);
  ~CManageGangDlg() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void SetModeButtons(int mode);
  void EnableCustomControls(BOOL enable);
  void FillList();
  void LoadSelection();
  // The current member's values into the two fields; nothing edited.
  void ShowMember();
  void ReadFields();
  void CommitEdits();
  void ReplaceRow();
  void Swap();
  void FreeMembers();

  IParamGang* m_pGang;
  CPropEnum<GANG_MAPPINGMODE> m_mode{GANG_MAPPINGMODE_ABSOLUTE, GANG_MAPPINGMODE_ABSOLUTE, GANG_MAPPINGMODE_CUSTOM};
  CPropInt m_start{0, 0, 127};
  CPropInt m_end{127, 0, 127};
  CListBox m_list;
  std::vector<std::unique_ptr<CGangMember>> m_members;
  CGangMember* m_pCurrent = nullptr;
  int m_nSelected = -1;
  BOOL m_bEdited = FALSE;
  // Fields being filled by the dialog itself: their changes are not the user's.
  BOOL m_bLoading = FALSE;
};
