#include "platform/ui/cmdtarget.h"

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

void CCmdUI::Enable(BOOL on) {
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
  if (m_pOther) m_pOther->SendMessage(kButtonSetCheck, static_cast<WPARAM>(check), 0);
}

void CCmdUI::SetRadio(BOOL on) { SetCheck(on ? 1 : 0); }

void CCmdUI::SetText(LPCSTR text) {
  if (m_pOther) m_pOther->SetWindowText(text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  if (m_nID == 0 || !target) return TRUE;  // separators and nothing to ask
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!handled && disableIfNoHandler && !m_bEnableChanged) {
    AFX_CMDHANDLERINFO info{nullptr};
    if (!target->OnCmdMsg(m_nID, CN_COMMAND, this, &info)) Enable(FALSE);
  }
  return handled;
}
