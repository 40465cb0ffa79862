#include "views/trackview/controls/tvsizebutton.h"

#include <memory>

#include "platform/ui/afxcmn.h"
#include "platform/ui/gdi.h"
#include "views/trackview/strips/tvstripbase.h"
#include "views/trackview/trackviewres.h"
#include "views/trackview/tvbaseview.h"

namespace {
// One list for the process, made by the first button; it goes at program exit.
CImageList* SharedImages() {
  static std::unique_ptr<CImageList> images;
  if (images == nullptr) {
    RegisterTrackViewResources();
    images = std::make_unique<CImageList>();
    images->Create(CTVSizeButton::kBitmap, CTVSizeButton::kWidth, 0, RGB(255, 0, 255));
  }
  return images.get();
}
}  // namespace

CTVSizeButton::CTVSizeButton(CTVStripBase* strip)
    : CTVControl(strip != nullptr ? static_cast<CTVControlSite*>(strip) : nullptr), m_pStrip(strip) {
  SharedImages();
}

void CTVSizeButton::SetRestoreState(BOOL restore) {
  restore = restore ? TRUE : FALSE;
  if (restore == m_bRestore) return;
  m_bRestore = restore;
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

void CTVSizeButton::DrawImage(CDC* dc, int image) {
  if (dc == nullptr) return;
  CImageList* images = SharedImages();
  if (images->GetSafeHandle() != nullptr)
    ImageList_Draw(images->GetSafeHandle(), image, dc->GetSafeHdc(), m_rect.left, m_rect.top, ILD_TRANSPARENT);
  DrawFocusFrame(dc);
  if (m_bHot) dc->Draw3dRect(&m_rect, GetHighlightColor(), GetShadowColor());
}

HRESULT CTVSizeButton::OnLButtonUp(UINT flags, const POINT* point) {
  const BOOL pressed = m_bTracking;
  if (pressed) Click();
  return CTVControl::OnLButtonUp(flags, point);
}

int CTVSizeButton::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_RETURN) {
    Click();
    return 1;
  }
  return CTVControl::OnKeyDown(key, repeat, flags);
}

void CTVSizeButton::OnMouseEnter() {
  m_bHot = TRUE;
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

void CTVSizeButton::OnMouseLeave() {
  m_bHot = FALSE;
  if (m_pSite != nullptr) m_pSite->InvalidateControl(this);
}

void CTVMinimizeButton::GetHintText(CString& text) { text.LoadString(m_bRestore ? 17105 : 17098); }

void CTVMaximizeButton::GetHintText(CString& text) { text.LoadString(m_bRestore ? 17105 : 17383); }

void CTVMinimizeButton::Click() {
  if (m_pStrip == nullptr) return;
  if (m_pStrip->GetSizeMode() == kSizeMinimized) {
    m_pStrip->SetSizeMode(kSizeRestored);
    if (CTVBaseView* pane = m_pStrip->GetPane()) pane->ApplyStripSize(m_pStrip);
  } else {
    m_pStrip->Minimize();
  }
}

void CTVMaximizeButton::Click() {
  if (m_pStrip == nullptr) return;
  if (m_pStrip->GetSizeMode() == kSizeMaximized) {
    m_pStrip->SetSizeMode(kSizeRestored);
    if (CTVBaseView* pane = m_pStrip->GetPane()) pane->ApplyStripSize(m_pStrip);
  } else {
    m_pStrip->Maximize();
  }
}
