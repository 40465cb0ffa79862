#include "edit/plugins/graphiceq.h"

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/resource.h"

namespace {

using kv::ui::MakeDialogItem;

struct BandEdges {
  const char* label;
  int low, high;
};
constexpr BandEdges kBands[GraphicEqBands::kCount] = {
    {"32Hz", 43, 0},       {"64Hz", 43, 86},      {"130Hz", 86, 172},    {"260Hz", 172, 344},
    {"500Hz", 344, 689},   {"1k", 689, 1378},     {"2k", 1378, 2756},    {"4k", 2756, 5512},
    {"8,3k", 5512, 11025}, {"16,5k", 11025, 0}};

UINT RegisterGraphicEqTemplate() {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(CGraphicEQPropPage::kTemplateId)) == nullptr) {
    kv::ui::DialogTemplate t;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.caption = "Graphischer EQ";
    t.cx = 250, t.cy = 140;
    for (int i = 0; i < GraphicEqBands::kCount; ++i) {
      const int x = 7 + i * 24;
      t.items.push_back(MakeDialogItem(static_cast<UINT>(CGraphicEQPropPage::kFirstTextId + i), "STATIC", "", SS_CENTER, x - 2,
                                       7, 26, 9));
      t.items.push_back(MakeDialogItem(static_cast<UINT>(CGraphicEQPropPage::kFirstSliderId + i), "msctls_trackbar32", "",
                                       TBS_VERT | TBS_AUTOTICKS | TBS_BOTH | WS_TABSTOP, x, 18, 20, 100));
      t.items.push_back(MakeDialogItem(0xFFFF, "STATIC", kBands[i].label, SS_CENTER, x - 2, 121, 26, 9));
    }
    kv::ui::RegisterDialogTemplate(nullptr, CGraphicEQPropPage::kTemplateId, std::move(t));
  }
  return CGraphicEQPropPage::kTemplateId;
}

}  // namespace

void GraphicEqBands::SetSampleRate(int sampleRate) {
  const int half = sampleRate / 2;
  for (int i = 0; i < kCount; ++i) {
    const bool low = kBands[i].low == 0 || kBands[i].low <= half;
    const bool high = kBands[i].high == 0 || kBands[i].high <= half;
    usable[static_cast<std::size_t>(i)] = low && high ? 1 : 0;
  }
}

int GraphicEqBands::GetLowEdge(int band) { return band >= 0 && band < kCount ? kBands[band].low : 0; }

int GraphicEqBands::GetHighEdge(int band) { return band >= 0 && band < kCount ? kBands[band].high : 0; }

CGraphicEQPropPage::CGraphicEQPropPage(GraphicEqBands* bands)
    : CGenPropertyPage(RegisterGraphicEqTemplate()), m_pBands(bands) {
  for (int i = 0; i < GraphicEqBands::kCount; ++i) AddProperty(kFirstSliderId + i, &bands->gains[static_cast<std::size_t>(i)]);
}

CString CGraphicEQPropPage::GainText(int halfDecibels) {
  CString text;
  text.Format(halfDecibels >= 0 ? "+%ddB" : "%ddB", halfDecibels / 2);
  return text;
}

void CGraphicEQPropPage::WriteGainText(int band) {
  SetDlgItemText(kFirstTextId + band, GainText(m_pBands->gains[static_cast<std::size_t>(band)].m_value).GetString());
}

BOOL CGraphicEQPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  for (int i = 0; i < GraphicEqBands::kCount; ++i) {
    const bool usable = m_pBands->usable[static_cast<std::size_t>(i)] != 0;
    if (CWnd* slider = GetDlgItem(kFirstSliderId + i)) {
      slider->SendMessage(TBM_SETLINESIZE, 0, 1);
      slider->SendMessage(TBM_SETPAGESIZE, 0, 4);
      slider->SendMessage(TBM_SETTICFREQ, 4, 0);
      // Up is louder.
      const int gain = usable ? m_pBands->gains[static_cast<std::size_t>(i)].m_value : 0;
      slider->SendMessage(TBM_SETPOS, TRUE, -gain);
      slider->EnableWindow(usable);
    }
    WriteGainText(i);
    if (CWnd* text = GetDlgItem(kFirstTextId + i)) text->EnableWindow(usable);
  }
  return TRUE;
}

void CGraphicEQPropPage::DoDataExchange(CDataExchange* dx) {
  CGenPropertyPage::DoDataExchange(dx);
  if (dx->m_bSaveAndValidate) return;
  for (int i = 0; i < GraphicEqBands::kCount; ++i) WriteGainText(i);
}

LRESULT CGraphicEQPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_VSCROLL && lParam != 0) {
    const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    const int band = id - kFirstSliderId;
    if (band >= 0 && band < GraphicEqBands::kCount) {
      const int position = static_cast<int>(::SendMessageA(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0));
      m_pBands->gains[static_cast<std::size_t>(band)].m_value = -position;
      WriteGainText(band);
    }
  }
  return CGenPropertyPage::WindowProc(message, wParam, lParam);
}
