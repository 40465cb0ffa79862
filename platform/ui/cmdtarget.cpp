#include "platform/ui/cmdtarget.h"

#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{kv::ui::EntryKind::Message, 0, 0, 0, nullptr, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message) const {
  using kv::ui::EntryKind;
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      if (e->kind == EntryKind::Message && e->nMessage == message) return e;
      if (e->kind == EntryKind::Registered && e->pRegMsg && *e->pRegMsg == message && message != 0) return e;
    }
  }
  return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  using kv::ui::EntryKind;
  bool notify = HIWORD(static_cast<UINT>(nCode)) == WM_NOTIFY && nCode != CN_UPDATE_COMMAND_UI;
  UINT notifyCode = LOWORD(static_cast<UINT>(nCode));
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      if (nID < e->nID || nID > e->nLastID) continue;
      bool match = false;
      switch (e->kind) {
        case EntryKind::Command:
        case EntryKind::CommandEx: match = nCode == CN_COMMAND; break;
        case EntryKind::Update: match = nCode == CN_UPDATE_COMMAND_UI; break;
        case EntryKind::Control: match = !notify && nCode != CN_UPDATE_COMMAND_UI && nCode != CN_COMMAND && static_cast<UINT>(nCode) == e->nMessage; break;
        case EntryKind::Notify:
        case EntryKind::NotifyEx: match = notify && static_cast<UINT>(static_cast<SHORT>(notifyCode)) == static_cast<UINT>(static_cast<SHORT>(e->nMessage)); break;
        default: break;
      }
      // A control notification with code 0 (BN_CLICKED and the like) also reaches ON_COMMAND.
      if (!match && e->kind == EntryKind::Control && nCode == CN_COMMAND && e->nMessage == 0) match = true;
      if (!match) continue;
      if (pHandlerInfo) {
        pHandlerInfo->pTarget = this;
        return TRUE;
      }
      kv::ui::MsgCall call{0, 0, 0, 0, nID, nCode, pExtra};
      if (e->pfn(this, call)) return TRUE;
    }
  }
  return FALSE;
}

// ---- CCmdUI ---------------------------------------------------------------------------------------

namespace {
constexpr UINT kButtonSetCheck = 0x00F1;  // the button message that checks a check box or radio button
}

// Menu items are addressed by position in m_pMenu; a pop-up item's state is its own, the
// sub-menu's items get theirs when that pop-up opens.
namespace {
bool MenuItemFlags(CCmdUI& ui, UINT& type, UINT& state) {
  if (!ui.m_pMenu || !ui.m_pMenu->m_hMenu) return false;
  MENUITEMINFOA info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  if (!::GetMenuItemInfoA(ui.m_pMenu->m_hMenu, ui.m_nIndex, TRUE, &info)) return false;
  type = info.fType, state = info.fState;
  return true;
}

void SetMenuItemFlags(CCmdUI& ui, UINT type, UINT state) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  info.fType = type, info.fState = state;
  ::SetMenuItemInfoA(ui.m_pMenu->m_hMenu, ui.m_nIndex, TRUE, &info);
}
}  // namespace

void CCmdUI::Enable(BOOL on) {
  if (UINT type, state; MenuItemFlags(*this, type, state))
    SetMenuItemFlags(*this, type, on ? (state & ~MFS_GRAYED) : (state | MFS_GRAYED));
  if (m_pOther) {
    if (!on && ::GetFocus() == m_pOther->m_hWnd) {
      // A control losing its enabled state hands the focus to its parent first.
      if (HWND parent = ::GetParent(m_pOther->m_hWnd)) ::SetFocus(parent);
    }
    m_pOther->EnableWindow(on);
  }
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  // A menu shows the indeterminate state as checked.
  if (UINT type, state; MenuItemFlags(*this, type, state))
    SetMenuItemFlags(*this, type & ~MFT_RADIOCHECK, check ? (state | MFS_CHECKED) : (state & ~MFS_CHECKED));
  if (m_pOther) m_pOther->SendMessage(kButtonSetCheck, static_cast<WPARAM>(check), 0);
}

void CCmdUI::SetRadio(BOOL on) {
  if (UINT type, state; MenuItemFlags(*this, type, state))
    SetMenuItemFlags(*this, type | MFT_RADIOCHECK, on ? (state | MFS_CHECKED) : (state & ~MFS_CHECKED));
  if (m_pOther) m_pOther->SendMessage(kButtonSetCheck, on ? 1 : 0, 0);
}

void CCmdUI::SetText(LPCSTR text) {
  if (m_pMenu && m_pMenu->m_hMenu) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    info.dwTypeData = const_cast<LPSTR>(text ? text : "");
    ::SetMenuItemInfoA(m_pMenu->m_hMenu, m_nIndex, TRUE, &info);
  }
  if (m_pOther) m_pOther->SetWindowText(text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (m_nID == 0 || !target) return TRUE;  // separators and nothing to ask
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (disableIfNoHandler && !m_bEnableChanged) {
    // No update handler chose a state: the item is enabled exactly when a command handler exists
    // (an item greyed for want of a handler gets back its state once one exists).
    AFX_CMDHANDLERINFO info{nullptr};
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
  }
  return handled;
}
