// The aux buses in the console: one small strip per effect loop (name, effects bin, send level
// and pan, return level and balance, output) stacked in one container strip of the row, which
// breaks them into columns when the view is not high enough. The knobs and pans are bound to
// the parameters the strip registers for its bus; outputs and names go to the loop at once, each
// as one undo step.
#pragma once

#include <functional>
#include <vector>

#include "app/framework/commandids.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/controls/patchpoint.h"
#include "views/console/strips/trackstrips.h"

class CKorvantaDoc;
class IFxLoop;

class CAuxStrip : public CBusStrip {
 public:
  static constexpr UINT kFirstOutputCommand = kBusOutputMenuIds.first;
  static constexpr UINT kLastOutputCommand = kBusOutputMenuIds.last;
  enum Feature : DWORD { kSend = 1, kReturn = 2, kBin = 4, kNoSendPan = 8, kNoReturnBalance = 16, kNoOutput = 32 };

  // The loops and the bus ports as the strips reach them (tests install their own).
  struct Engine {
    std::function<BOOL(CKorvantaDoc*, int, IFxLoop**, IFxChain**)> loop;
    std::function<int()> portCount;
    std::function<CString(int)> portName;
  };
  static void SetEngineForTesting(Engine engine);

  CAuxStrip(CBaseConsoleView* view, int auxIndex);
  ~CAuxStrip() override;

  BOOL CreateControls(BOOL withTitle) override;
  void OnUpdate(CWnd* sender, DWORD hint, DWORD parameter) override;
  void SetBackgroundColor(COLORREF colour) override;
  void MoveStrip(int x, int y, BOOL resize) override;
  void UpdateTitleWidth() override;
  BOOL ShowSection(DWORD, DWORD) override { return FALSE; }
  // Title, bin, send level, send pan, return level, return balance, output record; FALSE at the
  // ends (the view goes on to the next or previous strip).
  BOOL FocusNext(EStripControlIds current) override;
  BOOL FocusPrevious(EStripControlIds current) override;
  void FocusStrip(BOOL first) override;
  void CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) override;
  void CollectAllControls(std::vector<CBaseConsoleControl*>& list) override { CollectContinuousControls(list); }
  void SetIndex(int index) override;
  int GetIndex() override { return m_nStripIndex; }
  CBaseConsoleControl* GetControl(EStripControlIds id) override;
  DWORD GetControlFlags(EStripControlIds) override { return 0; }
  BOOL RefreshControls() override;
  CPatchPointCtrl* GetPatchPoint() override { return m_bin.GetSafeHwnd() != nullptr ? &m_bin : nullptr; }

  void SetAux(int auxIndex);
  // flags bit 0: the loop's output, hint 7, modified; bit 1: the output record.
  void SetOutput(int port, DWORD flags);
  // An output chosen by the user: one undo step.
  void ChooseOutput(int port);
  // The loop's output as a port (-1 the first bus), 0 without a loop.
  int GetOutputPort();
  void SetSendLevel(float value, DWORD flags);
  void SetSendPan(float value, DWORD flags);
  void SetReturnLevel(float value, DWORD flags);
  void SetReturnBalance(float value, DWORD flags);
  // E_ACCESSDENIED without a loop; the first failure otherwise.
  HRESULT RegisterParameters();
  // One item per bus port (-1 down to -n), command 51851 - port, the current one checked.
  HMENU BuildOutputMenu();
  void ShowOutputMenu();
  // The loop's name, hint 5: one undo step.
  BOOL Rename(const CString& name);
  static BOOL SetLoopName(CKorvantaDoc* doc, int auxIndex, const CString& name);
  static BOOL SetLoopOutput(CKorvantaDoc* doc, int auxIndex, int bus);
  DWORD GetFeatures() const { return m_nFeatures; }
  IFxLoop* GetLoop() const { return m_pLoop; }
  CKorvConsoleKnob& GetSendLevel() { return m_sendLevel; }
  CKorvConsoleKnob& GetReturnLevel() { return m_returnLevel; }
  CKorvConsolePanFader& GetSendPan() { return m_sendPan; }
  CKorvConsolePanFader& GetReturnBalance() { return m_returnBalance; }
  CString GetModuleName() const;

 protected:
  CKorvantaDoc* GetProject();
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKillFocus(CWnd* next);
  DECLARE_MESSAGE_MAP()

 private:
  static BOOL FindLoop(CKorvantaDoc* doc, int auxIndex, IFxLoop** loop, IFxChain** chain);
  void SelectOutput();
  // Focuses the element of the order (a window, or the title or output record selected); FALSE
  // when the strip has none there.
  BOOL FocusElement(EStripControlIds id);
  // flags bit 0: the parameter, modified; bit 1: the control, when its section is there.
  void ApplyValue(CKorvConsoleControl& control, DWORD feature, float value, DWORD flags);

  CPatchPointCtrl m_bin;
  CKorvConsoleKnob m_sendLevel;
  CKorvConsoleKnob m_returnLevel;
  CKorvConsolePanFader m_sendPan;
  CKorvConsolePanFader m_returnBalance;
  int m_nOutputBus = -1;
  DWORD m_nFeatures = 7;
  IFxLoop* m_pLoop = nullptr;
  int m_nTextWidth = 0;
  int m_nStripIndex = -1;
};

// The aux strips stacked in one strip of the row; it owns them.
class CAuxStripContainer : public CBusStrip {
 public:
  explicit CAuxStripContainer(CBaseConsoleView* view) : CBusStrip(view, kAuxContainer, -1) {}
  ~CAuxStripContainer() override;
  BOOL CreateControls(BOOL withTitle) override;
  void OnUpdate(CWnd* sender, DWORD hint, DWORD parameter) override;
  BOOL IsContainer() override { return TRUE; }
  SIZE GetExtent() override { return m_size; }
  void MoveStrip(int x, int y, BOOL resize) override;
  BOOL ShowSection(DWORD which, DWORD how) override;
  void CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) override;
  void CollectAllControls(std::vector<CBaseConsoleControl*>& list) override { CollectContinuousControls(list); }
  void SetIndex(int index) override;
  int GetModelIndex() override { return -1; }
  BOOL RefreshControls() override;
  void ResetUpdateStamp() override;
  int GetTitleHeight() override { return 0; }
  void AddStrip(CAuxStrip* strip);
  const std::vector<CAuxStrip*>& GetStrips() const { return m_strips; }
  CAuxStrip* GetNextStrip(CAuxStrip* strip) const;
  CAuxStrip* GetPreviousStrip(CAuxStrip* strip) const;
  // The control of the aux strip with that aux index.
  CBaseConsoleControl* GetAuxControl(EStripControlIds id, int auxIndex);
  CPatchPointCtrl* GetAuxPatchPoint(int auxIndex);
  // The strips in columns inside the rectangle's height, each column from the top.
  void Relayout(int left, int top, int right, int bottom);

 private:
  BOOL m_bContainerCreated = FALSE;
  SIZE m_size{0, 0};
  std::vector<CAuxStrip*> m_strips;
};
