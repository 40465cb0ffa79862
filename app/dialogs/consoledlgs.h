// The console's remote-control and gang dialogs as the track view's strips open them. Their
// windows come with the console; until then they answer Cancel, and tests set the answer (and
// what the user would have entered).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/types.h"

class CMidiInConnectionMgr;
class IParamGang;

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

class CConsoleRemoteControlDlg {
 public:
  static constexpr UINT kTemplateId = 387;
  // Learning is on from here to the destructor.
  CConsoleRemoteControlDlg(RemoteControlRecord* record, CMidiInConnectionMgr* dispatcher);
  ~CConsoleRemoteControlDlg();
  CConsoleRemoteControlDlg(const CConsoleRemoteControlDlg&) = delete;
  CConsoleRemoteControlDlg& operator=(const CConsoleRemoteControlDlg&) = delete;
  // IDOK with the record filled as the user left it, or IDCANCEL.
  INT_PTR DoModal();
  // "&Lernen": the record takes the last captured message (a learned note is always a note-on;
  // at most 255 start and end bytes), and the capture starts anew. FALSE and nothing changed
  // for a captured kind above 8 or without a capture.
  BOOL Learn();

  // Tests: the next dialogs answer this; with IDOK the record gets `entered`.
  static void SetAnswerForTesting(INT_PTR answer, const RemoteControlRecord* entered);
  // Tests: the record the last dialog was shown with, and how many were shown.
  static RemoteControlRecord LastShownForTesting();
  static int ShownForTesting();

 private:
  RemoteControlRecord* m_pRecord;
  CMidiInConnectionMgr* m_pDispatcher;
};

class CManageGangDlg {
 public:
  explicit CManageGangDlg(IParamGang* gang) : m_pGang(gang) {}
  INT_PTR DoModal();
  static void SetAnswerForTesting(INT_PTR answer);
  // Tests: how many gang dialogs were shown.
  static int ShownForTesting();

 private:
  IParamGang* m_pGang;
};
