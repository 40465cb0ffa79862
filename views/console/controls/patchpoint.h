// The effects bin of a console strip (id 501): one row per effect of a chain, the plug-in menu
// that inserts effects, Delete, the bypass box of audio effects, reordering with Ctrl+Up/Down,
// and dragging rows to other bins ("FXINFO", moved, or copied with Ctrl). Every change goes to
// the chain at once, is one undo step of the project, and is announced with hints 22 and 7.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "app/controls/chkbit.h"
#include "app/framework/colormenu.h"
#include "audio/mix/fxinsert.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/afxole.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"
#include "views/console/controls/fxdrag.h"

class CKorvantaDoc;
class CPlugInManager;
class CSeq;
class CView;
class CPatchPointCtrl;

// The longest prefix of the text that fits the width (halving, then growing by one character).
std::string FitTextToWidth(CDC* dc, const std::string& text, int maximum);

class CPatchPointDropTarget : public COleDropTarget {
 public:
  explicit CPatchPointDropTarget(CPatchPointCtrl* owner) : m_pOwner(owner) {}
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
  void OnDragLeave(CWnd*) override { m_bAcceptable = FALSE; }
  BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
  DROPEFFECT OnDropEx(CWnd*, COleDataObject*, DROPEFFECT, DROPEFFECT, CPoint) override { return static_cast<DROPEFFECT>(-1); }
  BOOL m_bAcceptable = FALSE;
  int m_nKind = 0;

 private:
  CPatchPointCtrl* m_pOwner;
};

class CPatchPointCtrl : public CWnd {
 public:
  static constexpr UINT kDownButton = 32768;
  static constexpr UINT kUpButton = 32769;
  static constexpr UINT kDeleteCommand = 33239;
  static constexpr const char* kClassName = "KV:PatchPoint";

  // One row.
  struct CEffect {
    RECT rect{0, 0, 0, 0};
    FxInfo description;
    std::unique_ptr<CString> displayName;
  };

  CPatchPointCtrl() : CPatchPointCtrl(nullptr, nullptr) {}
  CPatchPointCtrl(CKorvantaDoc* document, CView* sendingView);
  ~CPatchPointCtrl() override;

  BOOL Create(const RECT& rect, CWnd* parent, UINT id);
  // A null chain, or the same chain without force, changes nothing.
  void SetEffectChain(IFxChain* chain, int kind, BOOL force);
  IFxChain* GetEffectChain() const { return m_pChain; }
  int GetChainKind() const { return m_nKind; }
  // How undo steps find this bin's chain again (the strip's bus); without it, while the bin lives.
  void SetChainLocator(kv::console::ChainLocator locate);
  kv::console::ChainLocator GetChainLocator() const;
  std::uint32_t GetChainHandle() const { return m_nHandle; }
  int GetSelectedIndex() const;
  // The display names of the rows that have one, joined with ",".
  void GetEffectNames(CString& out) const;
  void SetSelectedTextColor(COLORREF colour);
  void SetBackColor(COLORREF colour);
  void SetTextColor(COLORREF colour);
  void SetItemFont(CFont* font);
  virtual void SelectTopItem();
  // The strips' answer to code 0x203: the properties view of the selected effect, opened or
  // brought forward (`kind` tells the view whose chain it is). FALSE when nothing is selected or
  // the effect shows no properties.
  BOOL OpenSelectedEffectProperties(int kind);

  void Rebuild();
  int GetRowCount() const { return static_cast<int>(m_items.size()); }
  const CEffect* GetRow(int index) const;
  int GetTopIndex() const;
  int GetItemHeight() const { return m_nItemHeight; }
  BOOL HasScrollButtons() const { return m_upButton.GetSafeHwnd() != nullptr; }
  // The context menu as it opens at a client point (built on first use); null when it cannot be made.
  CMenu* PrepareContextMenu(POINT point);
  void ShowContextMenu(int x, int y);

  void InsertPlugInByCommand(UINT command, CPlugInManager* manager);
  // The row takes the record in every case; TRUE when the chain took it.
  BOOL InsertEffectAt(const FxInfo& record, POINT point, const char* displayName);
  BOOL MoveEffectHere(const FxInfo& record, POINT point, IFxChain* source, int sourceIndex, const char* displayName,
                      const kv::console::ChainLocator& sourceLocate);
  void MoveEffectWithin(int from, int to);
  void DeleteEffect(int row);
  void ToggleBypass(int row);
  BOOL IsBypassed(int row) const;
  // The bypass square of a row (the same for every chain kind).
  RECT BypassBox(int row) const;
  // A drop at a client point; FALSE when it was refused.
  BOOL HandleDrop(POINT point, COleDataObject* data, DROPEFFECT effect);
  BOOL AcceptsDrag(COleDataObject* data) const;
  // The "FXINFO" block of a row, as a drag from here carries it.
  BOOL FillDragData(int row, unsigned char out[kv::console::kFxDragSize]) const;
  // Where the hit row lies (from the top item); -1 for none.
  int HitTest(POINT point) const;
  BOOL WasDropRefused() const { return m_bDropRefused; }
  // The tool texts of the tooltip in the order of their ids (for the tests of the layout).
  CString GetToolTextForTesting(UINT id);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnDestroy();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg UINT OnGetDlgCode() { return DLGC_WANTALLKEYS; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  DECLARE_MESSAGE_MAP()

 private:
  using Rows = std::list<CEffect>;
  Rows::iterator RowAt(int index);
  Rows::const_iterator RowAt(int index) const;
  int IndexOf(Rows::const_iterator it) const;
  void Layout();
  void SelectNext();
  void SelectPrevious();
  void Notify(UINT code, bool post);
  CString DisplayNameFor(IFxChain* chain, int index, FxInfo* record) const;
  // The chain's state before a change, and the undo step once it succeeded.
  bool Recording() const;
  bool Playing() const;
  void Changed(bool announce7);
  void PushUndo(const char* name, const kv::console::FxChainState& before, IFxChain* other = nullptr,
                const kv::console::ChainLocator& otherLocate = {}, const kv::console::FxChainState* otherBefore = nullptr);
  CSeq* Seq() const;
  BOOL InsertRecord(const FxInfo& record, POINT point, const char* displayName, bool undo);

  CPatchPointDropTarget m_dropTarget;
  COleDataSource m_dataSource;
  Rows m_items;
  int m_nKind = 0;
  CView* m_pSendingView;
  IFxChain* m_pChain = nullptr;
  CKorvantaDoc* m_pDocument;
  Rows::iterator m_current;
  Rows::iterator m_top;
  std::unique_ptr<CMenu> m_pContextMenu;
  POINT m_menuPoint{0, 0};
  COLORREF m_crSelectedText = 0xFFFFFF;
  COLORREF m_crText = 0xFFFF00;
  COLORREF m_crBack = 0;
  int m_nItemHeight = 14;
  CFont* m_pFont = nullptr;
  CChkBit m_downButton;
  CChkBit m_upButton;
  COurToolTipCtrl m_toolTip;
  BOOL m_bToolTips = FALSE;
  int m_nRowTools = 0;
  const CEffect* m_pHover = nullptr;
  BOOL m_bDropRefused = FALSE;
  RECT m_dragRect{0, 0, 0, 0};
  BOOL m_bKeyboardMove = FALSE;
  Rows::iterator m_held;
  std::uint32_t m_nHandle = 0;
  kv::console::ChainLocator m_locate;
  unsigned m_nGeneration = 0;  // counts the rebuilds: a drag's row is valid while it stays
};
