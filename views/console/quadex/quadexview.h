// The hardware-mixer console: one channel strip per input channel of the outside hardware
// system, its solo bookkeeping (the hardware has no solo: the strips mute the others), the
// effects list of a channel and the channel's level meter object.
#pragma once

#include <mutex>
#include <vector>

#include "audio/mix/ivumeter.h"
#include "platform/com/comobject.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/wnd.h"
#include "views/console/consoleview.h"
#include "views/console/quadex/quaxapi.h"
#include "views/console/quadex/quaxvumeter.h"

class CBaseDocument;
class CConsoleChannelStrip;

// The effects of one hardware channel as a list of names; a double click reaches the parent as
// WM_COMMAND code 0x203, a key as 0x100.
class CPatchPointCtrlEx : public CWnd {
 public:
  CPatchPointCtrlEx() = default;
  ~CPatchPointCtrlEx() override;
  BOOL Create(const RECT& rect, CWnd* parent, UINT id);

  void SetTextColor(COLORREF colour);
  void SetSelectedTextColor(COLORREF colour);
  void SetBackColor(COLORREF colour);
  void SetFont(CFont* font);
  // Nothing for null, nor for the current source unless forced; else takes the source and lists
  // its effects anew.
  void SetEffectsSource(IQuaxEffects* effects, DWORD kind, BOOL force);
  void SetDocument(CBaseDocument* document) { m_pDocument = document; }
  CBaseDocument* GetDocument() const { return m_pDocument; }
  // -1 when none is selected.
  int GetSelectedIndex() const { return m_nSelected; }
  void SetSelectedIndex(int index);
  // With a reference for the caller; null without a source.
  IQuaxEffects* GetEffects();
  const std::vector<CString>& GetEffectNames() const { return m_names; }
  DWORD GetKind() const { return m_dwKind; }

 protected:
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()

 private:
  void Notify(UINT code);
  IQuaxEffects* m_pEffects = nullptr;
  DWORD m_dwKind = 0;
  CBaseDocument* m_pDocument = nullptr;
  std::vector<CString> m_names;
  int m_nSelected = -1;
  COLORREF m_crText = RGB(0, 255, 255);
  COLORREF m_crSelected = RGB(255, 255, 255);
  COLORREF m_crBack = RGB(0, 0, 0);
  CFont* m_pFont = nullptr;
  int m_nLineHeight = 13;
};

class CQuadexConsoleView : public CKorvConsoleView {
 public:
  // The system with a reference of the view's own; null makes a console without channels.
  explicit CQuadexConsoleView(IQuaxSystem* system = nullptr);
  ~CQuadexConsoleView() override;

  std::vector<TrackRow> GetTrackRows() override { return {}; }
  int GetAuxBusCount() override { return -1; }
  std::vector<CString> GetMainBuses() override { return {}; }
  // One channel strip per channel whose first method answers, in the system's order.
  BOOL CreateStrips() override;

  // A channel strip's solo changed: the count, and on a change of the any-solo flag every
  // channel strip hears of it.
  void OnChannelSoloChanged(BOOL solo, CConsoleChannelStrip* source);
  BOOL IsAnySolo() const { return m_bAnySolo; }
  int GetSoloCount() const { return m_nSoloCount; }
  void RefreshAllStrips();
  // After the user's OK: the hardware's presets, then every strip reads its values again.
  void OnResetHardware();
  IQuaxSystem* GetSystem() const { return m_pSystem; }
  std::vector<CConsoleChannelStrip*> GetChannelStrips();
  // The question before a reset (tests answer it).
  using AskFn = int (*)(CWnd* owner, const CString& text);
  static void SetAskForTesting(AskFn ask);

 private:
  IQuaxSystem* m_pSystem = nullptr;
  int m_nSoloCount = 0;
  BOOL m_bAnySolo = FALSE;
};
