#include "edit/audio/eqparams.h"

#include <algorithm>
#include <cstring>

#include "app/dialogs/smalldlgs.h"
#include "edit/audio/presetrows.h"
#include "platform/com/stream.h"
#include "platform/ui/resource.h"

namespace {

using kv::ui::MakeDialogItem;

struct BandKind {
  LONG type;
  LONG order;
};
// Shelves at both ends, band stops between.
constexpr BandKind kBandKinds[GraphicEqBands::kCount] = {{0, 2}, {3, 1}, {3, 1}, {3, 1}, {3, 1},
                                                         {3, 1}, {3, 1}, {3, 1}, {3, 1}, {1, 2}};

UINT RegisterParamEqTemplate() {
  using D = CParametricEqDlg;
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(D::kTemplateId)) == nullptr) {
    kv::ui::DialogTemplate t;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.caption = "Parametrischer EQ";
    t.cx = 220, t.cy = 120;
    constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    t.items = {MakeDialogItem(D::kHighPassId, "BUTTON", "&Hochpass", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 7,
                              90, 10),
               MakeDialogItem(D::kLowPassId, "BUTTON", "&Tiefpass", BS_AUTORADIOBUTTON, 7, 20, 90, 10),
               MakeDialogItem(D::kBandPassId, "BUTTON", "Bandpass (&Peak)", BS_AUTORADIOBUTTON, 7, 33, 90, 10),
               MakeDialogItem(D::kBandStopId, "BUTTON", "Bandsperre (&Notch)", BS_AUTORADIOBUTTON, 7, 46, 90, 10),
               MakeDialogItem(0xFFFF, "STATIC", "F&1 (Hz):", SS_LEFT | WS_GROUP, 110, 8, 50, 9),
               MakeDialogItem(D::kFrequency1Id, "EDIT", "", kEdit, 162, 6, 50, 12),
               MakeDialogItem(D::kFrequency2LabelId, "STATIC", "F&2 (Hz):", SS_LEFT, 110, 24, 50, 9),
               MakeDialogItem(D::kFrequency2Id, "EDIT", "", kEdit, 162, 22, 50, 12),
               MakeDialogItem(0xFFFF, "STATIC", "&Güte:", SS_LEFT, 110, 40, 50, 9),
               MakeDialogItem(D::kQualityId, "EDIT", "", kEdit, 162, 38, 50, 12),
               MakeDialogItem(0xFFFF, "STATIC", "&Filter (dB):", SS_LEFT, 110, 56, 50, 9),
               MakeDialogItem(D::kFilterLevelId, "EDIT", "", kEdit, 162, 54, 50, 12),
               MakeDialogItem(0xFFFF, "STATIC", "G&ain (dB):", SS_LEFT, 110, 72, 50, 9),
               MakeDialogItem(D::kGainId, "EDIT", "", kEdit, 162, 70, 50, 12)};
    kv::ui::RegisterDialogTemplate(nullptr, D::kTemplateId, std::move(t));
  }
  return D::kTemplateId;
}

}  // namespace

GraphicEqBands& GraphEqBandGains() {
  static GraphicEqBands bands;
  return bands;
}

CParametricEqProps& ParamEqSettings() {
  static CParametricEqProps props;
  return props;
}

void CParametricEqProps::LimitToRate(int sampleRate) {
  if (sampleRate <= 0) return;
  const std::int32_t half = std::max(1, sampleRate / 2);
  for (CPropInt* f : {&frequency1, &frequency2}) {
    std::int32_t low = 0, high = 0;
    f->GetRangeValues(&low, &high);
    f->SetRange(low, half);
    f->m_value = std::clamp(f->m_value, low, half);
  }
}

CParametricEqDlg::CParametricEqDlg(CParametricEqProps* props, int sampleRate)
    : CGenPropertyPage(RegisterParamEqTemplate()), m_pProps(props), m_sampleRate(sampleRate) {
  AddProperty(kFrequency1Id, &props->frequency1);
  AddProperty(kFrequency2Id, &props->frequency2);
  AddProperty(kQualityId, &props->quality);
  AddProperty(kHighPassId, &props->filterType);
  AddProperty(kGainId, &props->gain);
  AddProperty(kFilterLevelId, &props->filterLevel);
}

void CParametricEqDlg::EnableSecondFrequency(bool on) {
  for (int id : {kFrequency2LabelId, kFrequency2Id}) {
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(on ? TRUE : FALSE);
  }
}

BOOL CParametricEqDlg::OnInitDialog() {
  m_pProps->LimitToRate(m_sampleRate);
  const BOOL result = CGenPropertyPage::OnInitDialog();
  const CParametricEqProps::EFilterType type = m_pProps->filterType.Get();
  EnableSecondFrequency(type == CParametricEqProps::kBandPass || type == CParametricEqProps::kBandStop);
  return result;
}

BOOL CParametricEqDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id >= kHighPassId && id <= kBandStopId) {
    EnableSecondFrequency(IsDlgButtonChecked(kHighPassId) != BST_CHECKED && IsDlgButtonChecked(kLowPassId) != BST_CHECKED);
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

void CParametricEqDlg::DoDataExchange(CDataExchange* dx) {
  CGenPropertyPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate && m_hWnd != nullptr) {
    const CParametricEqProps::EFilterType type = m_pProps->filterType.Get();
    EnableSecondFrequency(type == CParametricEqProps::kBandPass || type == CParametricEqProps::kBandStop);
  }
}

std::vector<EqParams> GraphEqRecords(const GraphicEqBands& bands) {
  std::vector<EqParams> out;
  for (int i = 0; i < GraphicEqBands::kCount; ++i) {
    const std::size_t b = static_cast<std::size_t>(i);
    // A band the rate cannot hold would make the engine refuse the whole EQ.
    if (bands.gains[b].m_value == 0 || bands.usable[b] == 0) continue;
    out.push_back(EqParams{1, kBandKinds[i].type, GraphicEqBands::GetLowEdge(i), GraphicEqBands::GetHighEdge(i),
                           kBandKinds[i].order, 0, bands.gains[b].m_value});
  }
  out.push_back(EqParams{});
  return out;
}

std::vector<EqParams> ParamEqRecords(const CParametricEqProps& props) {
  return {EqParams{2, static_cast<LONG>(props.filterType.Get()), props.frequency1.m_value, props.frequency2.m_value,
                   props.quality.m_value, props.gain.m_value, props.filterLevel.m_value},
          EqParams{}};
}

BOOL ConvertGraphEqPreset(const void* block, LONG_PTR bytes, IStream* stream) {
  std::int32_t rows[GraphicEqBands::kCount][5];
  for (auto& row : rows) {
    row[0] = 0, row[1] = 21, row[2] = 0, row[3] = -24, row[4] = 24;
  }
  kv::edit::CopyPresetRows(rows, block, bytes);
  GraphicEqBands& bands = GraphEqBandGains();
  for (int i = 0; i < GraphicEqBands::kCount; ++i) kv::edit::StoreInRange(bands.gains[static_cast<std::size_t>(i)], rows[i][2]);
  CGraphicEQPropPage page(&bands);
  return stream != nullptr && SUCCEEDED(page.Save(stream, FALSE)) ? TRUE : FALSE;
}

BOOL ConvertParamEqPreset(const void* block, LONG_PTR bytes, IStream* stream) {
  std::int32_t rows[6][5] = {{1299, 9, 2000, 1, 32767},    {1301, 9, 4000, 1, 32767},
                             {1302, 9, 2, 1, 200},         {1701, 18, 0, 1701, 1704},
                             {1304, 1, 0, -32768, 32767},  {1303, 1, -96, -32768, 32767}};
  kv::edit::CopyPresetRows(rows, block, bytes);
  CParametricEqProps& p = ParamEqSettings();
  kv::edit::StoreInRange(p.frequency1, rows[0][2]);
  kv::edit::StoreInRange(p.frequency2, rows[1][2]);
  kv::edit::StoreInRange(p.quality, rows[2][2]);
  // Older blocks hold the checked radio button's id.
  std::int32_t type = rows[3][2];
  if (type >= 1701 && type <= 1704) type -= 1701;
  kv::edit::StoreInRange(p.filterType.m_int, type);
  kv::edit::StoreInRange(p.gain, rows[4][2]);
  kv::edit::StoreInRange(p.filterLevel, rows[5][2]);
  CParametricEqDlg page(&p, 0);
  return stream != nullptr && SUCCEEDED(page.Save(stream, FALSE)) ? TRUE : FALSE;
}
