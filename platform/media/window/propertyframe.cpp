// The property frame and the video compressors' page. The frame is a modal dialog that hosts the
// pages as child dialogs of its own; the page reads the compressor's values when it is shown and
// writes them back through the compressor interfaces on apply.
#include "platform/media/window/propertyframe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/olestr.h"
#include "platform/com/runtime.h"
#include "platform/com/taskmem.h"
#include "platform/media/baseclasses.h"
#include "platform/media/compressapi.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace kv::media {
namespace {

// Dialog units to pixels of the system dialog font, and back.
SIZE UnitsToPixels(int cx, int cy) {
  const LONG base = GetDialogBaseUnits();
  return SIZE{MulDiv(cx, LOWORD(base), 4), MulDiv(cy, HIWORD(base), 8)};
}
SIZE PixelsToUnits(int cx, int cy) {
  const LONG base = GetDialogBaseUnits();
  return SIZE{MulDiv(cx, 4, LOWORD(base)), MulDiv(cy, 8, HIWORD(base))};
}

// A field's whole number; empty text is `empty`, anything else not a number fails.
bool ReadNumber(HWND dialog, int id, long empty, long* value) {
  char text[32] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '\0') {
    *value = empty;
    return true;
  }
  char* end = nullptr;
  const long long n = std::strtoll(p, &end, 10);
  while (*end == ' ') ++end;
  if (*end != '\0' || n < -0x7FFFFFFFLL || n > 0x7FFFFFFFLL) return false;
  *value = static_cast<long>(n);
  return true;
}

// ---- the video compressors' page -------------------------------------------------------------

constexpr int kPageCx = 190, kPageCy = 64;

class CVideoCompressorPage final : public kv::ComObject<IPropertyPage> {
 public:
  CVideoCompressorPage() = default;
  ~CVideoCompressorPage() override {
    if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
  }

  HRESULT SetPageSite(IPropertyPageSite* site) override {
    m_site = site;
    return S_OK;
  }
  HRESULT Activate(HWND parent, const RECT* rect, BOOL /*modal*/) override {
    if (rect == nullptr) return E_POINTER;
    if (m_hWnd == nullptr) {
      kv::ui::DialogTemplate tpl;
      tpl.style = WS_CHILD | DS_CONTROL;
      tpl.exStyle = WS_EX_CONTROLPARENT;
      tpl.cx = kPageCx, tpl.cy = kPageCy;
      constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
      tpl.items = {kv::ui::MakeDialogItem(0, "STATIC", "&Keyframe alle", SS_LEFT, 8, 10, 70, 8),
                   kv::ui::MakeDialogItem(kKeyFramesField, "EDIT", "", kEdit, 80, 8, 50, 12),
                   kv::ui::MakeDialogItem(0, "STATIC", "Frames", SS_LEFT, 136, 10, 50, 8),
                   kv::ui::MakeDialogItem(0, "STATIC", "&Datenrate", SS_LEFT, 8, 28, 70, 8),
                   kv::ui::MakeDialogItem(kDataRateField, "EDIT", "", kEdit, 80, 26, 50, 12),
                   kv::ui::MakeDialogItem(0, "STATIC", "KBit/Sek.", SS_LEFT, 136, 28, 50, 8),
                   kv::ui::MakeDialogItem(0, "STATIC", "&Qualit\u00e4t (0-100)", SS_LEFT, 8, 46, 70, 8),
                   kv::ui::MakeDialogItem(kQualityField, "EDIT", "", kEdit, 80, 44, 50, 12)};
      m_hWnd = CreateDialogIndirectParamA(nullptr, &tpl, parent, &PageProc, reinterpret_cast<LPARAM>(this));
      if (m_hWnd == nullptr) return E_OUTOFMEMORY;
    }
    Fill();
    Move(rect);
    return S_OK;
  }
  HRESULT Deactivate() override {
    if (m_hWnd != nullptr) DestroyWindow(std::exchange(m_hWnd, nullptr));
    return S_OK;
  }
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    if (info == nullptr) return E_POINTER;
    *info = PROPPAGEINFO{};
    info->cb = sizeof *info;
    info->size = UnitsToPixels(kPageCx, kPageCy);
    info->pszTitle = kv::TaskStrDupUtf8("Kompression");
    return info->pszTitle != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetObjects(ULONG count, IUnknown** objects) override {
    m_compression.Reset();
    m_config.Reset();
    if (count == 0) return S_OK;
    if (objects == nullptr || objects[0] == nullptr) return E_POINTER;
    objects[0]->QueryInterface(IID_IAMVideoCompression, m_compression.AsOut());
    objects[0]->QueryInterface(IID_IAMStreamConfig, m_config.AsOut());
    return m_compression || m_config ? S_OK : E_NOINTERFACE;
  }
  HRESULT Show(UINT command) override {
    if (m_hWnd == nullptr) return E_UNEXPECTED;
    ShowWindow(m_hWnd, static_cast<int>(command));
    return S_OK;
  }
  HRESULT Move(const RECT* rect) override {
    if (rect == nullptr) return E_POINTER;
    if (m_hWnd == nullptr) return E_UNEXPECTED;
    MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }
  HRESULT IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
  // Key frames from 1, the data rate up to 2,147,483 KBit/s (so its bits fit 32 bits), quality
  // 0 to 100; an empty field leaves that value to the library.
  HRESULT Apply() override {
    if (m_hWnd == nullptr || !m_dirty) return S_OK;
    long keyFrames = -1, rate = 0, quality = -1;
    const auto refuse = [&](int id) {
      SetFocus(GetDlgItem(m_hWnd, id));
      return E_INVALIDARG;
    };
    if (m_compression && (!ReadNumber(m_hWnd, kKeyFramesField, -1, &keyFrames) || (keyFrames != -1 && keyFrames < 1)))
      return refuse(kKeyFramesField);
    if (m_config && (!ReadNumber(m_hWnd, kDataRateField, 0, &rate) || rate < 0 || rate > 2147483)) return refuse(kDataRateField);
    if (m_compression && (!ReadNumber(m_hWnd, kQualityField, -1, &quality) || (quality != -1 && (quality < 0 || quality > 100))))
      return refuse(kQualityField);
    HRESULT hr = S_OK;
    if (m_compression) {
      if (FAILED(hr = m_compression->put_KeyFrameRate(keyFrames))) return hr;
      if (FAILED(hr = m_compression->put_Quality(quality < 0 ? -1.0 : quality / 100.0))) return hr;
    }
    if (m_config) {
      VIDEOINFOHEADER info{};
      info.dwBitRate = static_cast<DWORD>(rate) * 1000;
      CMediaType type(&MEDIATYPE_Video);
      type.SetFormatType(&FORMAT_VideoInfo);
      if (!type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
      if (FAILED(hr = m_config->SetFormat(&type))) return hr;
    }
    m_dirty = false;
    return S_OK;
  }
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  static INT_PTR PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
      return FALSE;
    }
    auto* page = reinterpret_cast<CVideoCompressorPage*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    if (page != nullptr && message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && !page->m_filling) {
      page->m_dirty = true;
      if (page->m_site != nullptr) page->m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
      return TRUE;
    }
    return FALSE;
  }

  // The compressor's current values; what it cannot be told stays disabled and empty.
  void Fill() {
    m_filling = true;
    long caps = 0;
    if (m_compression) m_compression->GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &caps);
    const auto put = [&](int id, bool can, bool known, long value) {
      EnableWindow(GetDlgItem(m_hWnd, id), can ? TRUE : FALSE);
      char text[24] = {};
      if (can && known) std::snprintf(text, sizeof text, "%ld", value);
      SetDlgItemTextA(m_hWnd, id, text);
    };
    long keyFrames = -1;
    const bool canKey = m_compression && (caps & CompressionCaps_CanKeyFrame) != 0;
    const bool keyKnown = canKey && SUCCEEDED(m_compression->get_KeyFrameRate(&keyFrames)) && keyFrames > 0;
    put(kKeyFramesField, canKey, keyKnown, keyFrames);
    long rate = -1;
    if (m_config) {
      AM_MEDIA_TYPE* type = nullptr;
      if (SUCCEEDED(m_config->GetFormat(&type)) && type != nullptr) {
        if (type->pbFormat != nullptr && type->cbFormat >= sizeof(VIDEOINFOHEADER))
          rate = static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->dwBitRate / 1000);
        DeleteMediaType(type);
      }
    }
    put(kDataRateField, static_cast<bool>(m_config), rate > 0, rate);
    double quality = -1.0;
    const bool canQuality = m_compression && (caps & CompressionCaps_CanQuality) != 0;
    const bool qualityKnown = canQuality && SUCCEEDED(m_compression->get_Quality(&quality)) && quality >= 0;
    put(kQualityField, canQuality, qualityKnown, std::lround(quality * 100));
    m_filling = false;
    m_dirty = false;
  }

  HWND m_hWnd = nullptr;
  IPropertyPageSite* m_site = nullptr;  // the frame's; it outlives the page's activation
  kv::ComPtr<IAMVideoCompression> m_compression;
  kv::ComPtr<IAMStreamConfig> m_config;
  bool m_dirty = false;
  bool m_filling = false;
};

// ---- the frame -------------------------------------------------------------------------------

constexpr int kTabId = 0x3020;
constexpr int kMargin = 7, kButtonCx = 50, kButtonCy = 14, kTabHead = 16;

struct Frame;

class CFrameSite final : public IPropertyPageSite {
 public:
  explicit CFrameSite(Frame* frame) : m_frame(frame) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
      *ppv = static_cast<IPropertyPageSite*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The frame's lifetime does not follow the count.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnStatusChange(DWORD flags) override;
  HRESULT GetLocaleID(DWORD* locale) override {
    if (locale == nullptr) return E_POINTER;
    *locale = 0x0407;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown** container) override {
    if (container != nullptr) *container = nullptr;
    return E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  Frame* m_frame;
};

struct Frame {
  std::vector<kv::ComPtr<IPropertyPage>> pages;
  std::vector<std::string> titles;
  CFrameSite site{this};
  HWND dialog = nullptr;
  RECT area{};  // the pages' rectangle, dialog units
  POINT at{};   // screen position
  int current = 0;

  void Select(int index) {
    current = index;
    for (std::size_t i = 0; i < pages.size(); ++i)
      pages[i]->Show(static_cast<int>(i) == index ? SW_SHOW : SW_HIDE);
    if (HWND tab = GetDlgItem(dialog, kTabId)) SendMessageA(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  // Every changed page; the first that refuses is shown and the frame stays.
  bool ApplyAll() {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (pages[i]->IsPageDirty() != S_OK) continue;
      if (pages[i]->Apply() != S_OK) {
        Select(static_cast<int>(i));
        MessageBeep(0);
        return false;
      }
    }
    EnableWindow(GetDlgItem(dialog, kApplyButton), FALSE);
    return true;
  }
};

HRESULT CFrameSite::OnStatusChange(DWORD flags) {
  if ((flags & PROPPAGESTATUS_DIRTY) != 0 && m_frame->dialog != nullptr)
    EnableWindow(GetDlgItem(m_frame->dialog, kApplyButton), TRUE);
  return S_OK;
}

INT_PTR FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* frame = reinterpret_cast<Frame*>(lParam);
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    frame->dialog = hwnd;
    SetWindowPos(hwnd, nullptr, frame->at.x, frame->at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    RECT area = frame->area;
    MapDialogRect(hwnd, &area);
    if (HWND tab = GetDlgItem(hwnd, kTabId)) {
      for (std::size_t i = 0; i < frame->titles.size(); ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = frame->titles[i].data();
        SendMessageA(tab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
      }
    }
    for (auto& page : frame->pages) page->Activate(hwnd, &area, TRUE);
    frame->Select(0);
    return TRUE;
  }
  auto* frame = reinterpret_cast<Frame*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (frame == nullptr) return FALSE;
  // The pages' windows go while the frame still stands, so no page keeps a window handle the
  // frame's end took away.
  if (message == WM_DESTROY) {
    for (auto& page : frame->pages) page->Deactivate();
    return FALSE;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case IDOK:
        if (frame->ApplyAll()) EndDialog(hwnd, IDOK);
        return TRUE;
      case IDCANCEL:
        EndDialog(hwnd, IDCANCEL);
        return TRUE;
      case kApplyButton:
        frame->ApplyAll();
        return TRUE;
      default:
        return FALSE;
    }
  }
  if (message == WM_NOTIFY) {
    const auto* head = reinterpret_cast<const NMHDR*>(lParam);
    if (head != nullptr && head->idFrom == kTabId && head->code == TCN_SELCHANGE) {
      frame->Select(static_cast<int>(SendMessageA(head->hwndFrom, TCM_GETCURSEL, 0, 0)));
      return TRUE;
    }
  }
  return FALSE;
}

HRESULT MakePage(const CLSID& clsid, IPropertyPage** page) {
  if (clsid == CLSID_VideoCompressorPage) return CreateVideoCompressorPage(page);
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(page));
}

}  // namespace

HRESULT CreateVideoCompressorPage(IPropertyPage** out) {
  if (out == nullptr) return E_POINTER;
  CVideoCompressorPage* page = nullptr;
  HRESULT hr = kv::NewComObject(&page);
  *out = page;
  return hr;
}

HRESULT ShowPropertyFrameWindow(HWND owner, UINT x, UINT y, LPCSTR caption, ULONG objectCount, IUnknown** objects,
                                ULONG pageCount, const CLSID* pages) {
  if ((objectCount > 0 && objects == nullptr) || (pageCount > 0 && pages == nullptr)) return E_POINTER;
  Frame frame;
  HRESULT last = E_INVALIDARG;
  SIZE largest{0, 0};
  for (ULONG i = 0; i < pageCount; ++i) {
    kv::ComPtr<IPropertyPage> page;
    PROPPAGEINFO info{};
    if (FAILED(last = MakePage(pages[i], &page))) continue;
    if (FAILED(last = page->SetPageSite(&frame.site)) || FAILED(last = page->SetObjects(objectCount, objects)) ||
        FAILED(last = page->GetPageInfo(&info))) {
      page->SetObjects(0, nullptr);
      page->SetPageSite(nullptr);
      continue;
    }
    frame.titles.push_back(info.pszTitle != nullptr ? kv::Utf16ToUtf8(info.pszTitle) : std::string());
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    const SIZE units = PixelsToUnits(info.size.cx, info.size.cy);
    largest.cx = std::max(largest.cx, units.cx);
    largest.cy = std::max(largest.cy, units.cy);
    frame.pages.push_back(std::move(page));
  }
  if (frame.pages.empty()) return last;

  const bool tabs = frame.pages.size() > 1;
  const int top = kMargin + (tabs ? kTabHead : 0);
  frame.area = RECT{kMargin, top, kMargin + largest.cx, top + largest.cy};
  const int width = std::max<int>(frame.area.right + kMargin, 3 * (kButtonCx + 4) + kMargin);
  const int buttons = frame.area.bottom + kMargin;
  kv::ui::DialogTemplate tpl;
  tpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  tpl.cx = width;
  tpl.cy = buttons + kButtonCy + kMargin;
  std::string title = caption != nullptr ? caption : "";
  if (title.empty()) title = frame.titles.size() == 1 && !frame.titles[0].empty() ? frame.titles[0] : "Eigenschaften";
  tpl.caption = title;
  if (tabs) {
    tpl.items.push_back(kv::ui::MakeDialogItem(kTabId, WC_TABCONTROL, "", WS_TABSTOP, 4, 4, width - 8,
                                               frame.area.bottom - 4 + 4));
  }
  const int right = width - kMargin;
  tpl.items.push_back(kv::ui::MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP,
                                             right - 3 * kButtonCx - 8, buttons, kButtonCx, kButtonCy));
  tpl.items.push_back(kv::ui::MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP,
                                             right - 2 * kButtonCx - 4, buttons, kButtonCx, kButtonCy));
  tpl.items.push_back(kv::ui::MakeDialogItem(kApplyButton, "BUTTON", "\u00dc&bernehmen",
                                             BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, right - kButtonCx, buttons,
                                             kButtonCx, kButtonCy));
  frame.at = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
  if (owner != nullptr) ClientToScreen(owner, &frame.at);
  const INT_PTR shown = DialogBoxIndirectParamA(nullptr, &tpl, owner, &FrameProc, reinterpret_cast<LPARAM>(&frame));
  for (auto& page : frame.pages) {
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
  }
  return shown == -1 ? E_OUTOFMEMORY : S_OK;
}

}  // namespace kv::media
