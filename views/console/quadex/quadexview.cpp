#include "views/console/quadex/quadexview.h"

#include <algorithm>

#include "app/document/korvantadoc.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/wndapi.h"
#include "views/console/controls/consoleformat.h"
#include "views/console/strips/channelstrip.h"

namespace {
int DefaultAsk(CWnd* owner, const CString& text) {
  return ::MessageBoxA(owner != nullptr ? owner->GetSafeHwnd() : nullptr, text.GetString(), "", MB_OKCANCEL);
}
CQuadexConsoleView::AskFn g_ask = &DefaultAsk;
}  // namespace

// ---- CPatchPointCtrlEx ----

BEGIN_MESSAGE_MAP(CPatchPointCtrlEx, CWnd)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONDBLCLK()
ON_WM_KEYDOWN()
END_MESSAGE_MAP()

CPatchPointCtrlEx::~CPatchPointCtrlEx() {
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  if (m_pEffects != nullptr) m_pEffects->Release();
  m_pEffects = nullptr;
}

BOOL CPatchPointCtrlEx::Create(const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, parent, id);
}

void CPatchPointCtrlEx::SetTextColor(COLORREF colour) {
  if (colour == m_crText) return;
  m_crText = colour;
  if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
}

void CPatchPointCtrlEx::SetSelectedTextColor(COLORREF colour) {
  if (colour == m_crSelected) return;
  m_crSelected = colour;
  if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
}

void CPatchPointCtrlEx::SetBackColor(COLORREF colour) {
  if (colour == m_crBack) return;
  m_crBack = colour;
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CPatchPointCtrlEx::SetFont(CFont* font) {
  m_pFont = font;
  if (font == nullptr || font->GetSafeHandle() == nullptr || GetSafeHwnd() == nullptr) return;
  CClientDC dc(this);
  CFont* old = dc.SelectObject(font);
  TEXTMETRICA metrics{};
  if (dc.GetTextMetrics(&metrics)) m_nLineHeight = std::max<int>(1, metrics.tmHeight + metrics.tmExternalLeading);
  dc.SelectObject(old);
}

void CPatchPointCtrlEx::SetEffectsSource(IQuaxEffects* effects, DWORD kind, BOOL force) {
  if (effects == nullptr || (effects == m_pEffects && !force)) return;
  effects->AddRef();
  if (m_pEffects != nullptr) m_pEffects->Release();
  m_pEffects = effects;
  m_dwKind = kind;
  m_names.clear();
  int count = 0;
  if (SUCCEEDED(effects->GetEffectCount(&count))) {
    for (int i = 0; i < count; ++i) {
      IUnknown* effect = nullptr;
      CString name;
      if (SUCCEEDED(effects->GetEffect(i, &effect)) && effect != nullptr) {
        IQuaxNamed* named = nullptr;
        if (SUCCEEDED(effect->QueryInterface(IID_IQuaxNamed, reinterpret_cast<void**>(&named))) && named != nullptr) {
          FormatObjectName(name, named);
          named->Release();
        }
        effect->Release();
      }
      m_names.push_back(name);
    }
  }
  if (m_nSelected >= static_cast<int>(m_names.size())) m_nSelected = -1;
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

void CPatchPointCtrlEx::SetSelectedIndex(int index) {
  m_nSelected = index >= 0 && index < static_cast<int>(m_names.size()) ? index : -1;
  if (GetSafeHwnd() != nullptr) Invalidate(FALSE);
}

IQuaxEffects* CPatchPointCtrlEx::GetEffects() {
  if (m_pEffects != nullptr) m_pEffects->AddRef();
  return m_pEffects;
}

void CPatchPointCtrlEx::Notify(UINT code) {
  CWnd* parent = GetParent();
  if (parent != nullptr)
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CPatchPointCtrlEx::OnPaint() {
  CPaintDC dc(this);
  RECT client{};
  GetClientRect(&client);
  dc.FillSolidRect(&client, m_crBack);
  CFont* old = m_pFont != nullptr && m_pFont->GetSafeHandle() != nullptr ? dc.SelectObject(m_pFont) : nullptr;
  dc.SetBkMode(TRANSPARENT);
  for (int i = 0; i < static_cast<int>(m_names.size()); ++i) {
    dc.SetTextColor(i == m_nSelected ? m_crSelected : m_crText);
    dc.TextOut(2, i * m_nLineHeight, m_names[static_cast<size_t>(i)].GetString(), m_names[static_cast<size_t>(i)].GetLength());
  }
  if (old != nullptr) dc.SelectObject(old);
}

void CPatchPointCtrlEx::OnLButtonDown(UINT, CPoint point) {
  SetFocus();
  SetSelectedIndex(point.y / std::max(1, m_nLineHeight));
}

void CPatchPointCtrlEx::OnLButtonDblClk(UINT, CPoint point) {
  SetSelectedIndex(point.y / std::max(1, m_nLineHeight));
  Notify(0x0203);
}

void CPatchPointCtrlEx::OnKeyDown(UINT, UINT, UINT) { Notify(0x0100); }

// ---- CQuadexConsoleView ----

CQuadexConsoleView::CQuadexConsoleView(IQuaxSystem* system) : CKorvConsoleView(TRUE), m_pSystem(system) {
  if (m_pSystem != nullptr) m_pSystem->AddRef();
}

CQuadexConsoleView::~CQuadexConsoleView() {
  if (m_pSystem != nullptr) m_pSystem->Release();
  m_pSystem = nullptr;
}

void CQuadexConsoleView::SetAskForTesting(AskFn ask) { g_ask = ask != nullptr ? ask : &DefaultAsk; }

BOOL CQuadexConsoleView::CreateStrips() {
  LockStrips();
  IQuaxEnum* channels = nullptr;
  if (m_pSystem != nullptr && SUCCEEDED(m_pSystem->EnumChannels(&channels)) && channels != nullptr) {
    IUnknown* item = nullptr;
    int position = 0;
    while (channels->Next(1, &item, nullptr) == S_OK) {
      IQuaxChannel* channel = nullptr;
      if (SUCCEEDED(item->QueryInterface(IID_IQuaxChannel, reinterpret_cast<void**>(&channel))) && channel != nullptr) {
        DWORD state = 0;
        if (SUCCEEDED(channel->GetState(&state))) {
          auto* strip = new CConsoleChannelStrip(this, m_pSystem, channel, position);
          m_allStrips.push_back(new SStripInfo{strip, FALSE, TRUE});
        }
        channel->Release();
      }
      item->Release();
      ++position;
    }
    channels->Release();
  }
  CreateAndPlaceStripWindows();
  UnlockStrips();
  return TRUE;
}

std::vector<CConsoleChannelStrip*> CQuadexConsoleView::GetChannelStrips() {
  std::vector<CConsoleChannelStrip*> strips;
  for (SStripInfo* info : m_allStrips)
    if (auto* strip = dynamic_cast<CConsoleChannelStrip*>(info->strip)) strips.push_back(strip);
  return strips;
}

void CQuadexConsoleView::OnChannelSoloChanged(BOOL solo, CConsoleChannelStrip* source) {
  m_nSoloCount += solo ? 1 : -1;
  if (m_nSoloCount >= 1 && !m_bAnySolo) {
    m_bAnySolo = TRUE;
  } else if (m_nSoloCount <= 0 && m_bAnySolo) {
    m_bAnySolo = FALSE;
  } else {
    return;
  }
  for (CConsoleChannelStrip* strip : GetChannelStrips()) strip->OnSoloStateChanged(m_bAnySolo, source);
}

void CQuadexConsoleView::RefreshAllStrips() {
  for (SStripInfo* info : m_allStrips) info->strip->RefreshControls();
}

void CQuadexConsoleView::OnResetHardware() {
  const CString text =
      "Sie sind dabei, die Quadex-Hardware auf ihre Voreinstellungen zurückzusetzen. Alle Ihre ungespeicherten "
      "Einstellungen gehen verloren. Möchten Sie dies wirklich?";
  if (g_ask(this, text) != IDOK || m_pSystem == nullptr) return;
  IQuaxReset* reset = nullptr;
  if (FAILED(m_pSystem->QueryInterface(IID_IQuaxReset, reinterpret_cast<void**>(&reset))) || reset == nullptr) return;
  const HRESULT hr = reset->ResetToDefaults();
  reset->Release();
  if (FAILED(hr)) return;
  RefreshAllStrips();
}
