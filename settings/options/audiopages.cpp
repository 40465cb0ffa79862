#include "settings/options/audiopages.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/userpath.h"
#include "audio/base/audapi.h"
#include "base/pathutil.h"
#include "base/strres.h"
#include "platform/ui/resource.h"
#include "app/framework/appregkey.h"
#include "settings/options/globaloptions.h"

namespace kv::settings {
namespace {

AudioOptionsEngine& Engine() {
  static AudioOptionsEngine engine;
  return engine;
}

}  // namespace

void InstallAudioOptionsEngine(AudioOptionsEngine engine) { Engine() = std::move(engine); }

IAudConfig* AcquireAudioConfig() { return Engine().config ? Engine().config() : AudGetAudioConfig(); }

BOOL AudioHardwareInstalled() { return Engine().hardwareInstalled ? Engine().hardwareInstalled() : AudIsHardwareInstalled(); }

int LatencySliderPosition(int latency, int minimum, int maximum) {
  const int mid = minimum + 100;
  if (latency < mid) return std::max(0, latency - minimum);
  // A range that ends within the first half leaves the second half nothing to spread.
  if (maximum <= mid) return 100;
  const long long step = static_cast<long long>(latency - mid) * 100 / (maximum - mid);
  return static_cast<int>(std::min<long long>(step + 100, 200));
}

int LatencyFromSlider(int position, int minimum, int maximum) {
  const int mid = minimum + 100;
  int latency = position < 100 ? position + minimum
                               : static_cast<int>(static_cast<long long>(maximum - mid) * (position - 100) / 100 + mid);
  return std::max(latency, minimum);
}

}  // namespace kv::settings

namespace {

constexpr DWORD kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kList = LBS_MULTIPLESEL | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

void RegisterAudioStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{18152, "|16|18|20|22|24"},
                                                {18161, "|16|24"},
                                                {18157, "%ld Hz"},
                                                {18160, "--- Kein ---"},
                                                {18153, "%d: %s"},
                                                {18154, "%d: %s"},
                                                {18155, "&Wave-Wiedergabegerät:"},
                                                {18156, "&Wave-Aufnahmegerät:"},
                                                {18162, "Effektive Latenzzeit bei %dkHz/stereo:"},
                                                {17072, "Datenverzeichnis"},
                                                {17073, "Wellenformdarstellung"},
                                                {18090, "%s existiert nicht.\nMöchten Sie es erzeugen?"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
}

kv::ui::DialogItemTemplate Item(int id, const char* cls, const char* text, DWORD style, int x, int y, int cx, int cy) {
  return MakeDialogItem(static_cast<UINT>(id), cls, text, style, x, y, cx, cy);
}
kv::ui::DialogItemTemplate Label(int id, const char* text, int x, int y, int cx) {
  return Item(id, "STATIC", text, 0, x, y, cx, 10);
}

UINT GeneralTemplate() {
  RegisterDialogTemplateOnce(
      CAudCfgGeneralPropPage::kTemplateId, "Allgemein", 300, 200,
      {Label(1046, "", 7, 9, 100), Item(1014, "COMBOBOX", "", kCombo, 110, 7, 180, 80), Label(1047, "", 7, 25, 100),
       Item(1016, "COMBOBOX", "", kCombo, 110, 23, 180, 80), Label(-1, "Anzahl der Au&x-Busse:", 7, 43, 100),
       Item(1049, "EDIT", "", kEdit, 110, 41, 30, 12), Label(-1, "Anzahl der &virtuellen Summen:", 150, 43, 100),
       Item(1050, "EDIT", "", kEdit, 255, 41, 30, 12), Label(-1, "B&it-Tiefe des Audio-Treibers:", 7, 61, 100),
       Item(1054, "COMBOBOX", "", kCombo, 110, 59, 50, 80), Label(-1, "&Bit-Tiefe der Datei:", 170, 61, 70),
       Item(1017, "COMBOBOX", "", kCombo, 240, 59, 50, 80), Label(-1, "Abtast&rate:", 7, 79, 100),
       Item(1015, "COMBOBOX", "", kCombo, 110, 77, 80, 80), Label(-1, "An&zahl Wiedergabepuffer:", 7, 97, 100),
       Item(1077, "EDIT", "", kEdit, 110, 95, 30, 12), Item(1068, TRACKBAR_CLASS, "", TBS_HORZ | WS_TABSTOP, 7, 113, 200, 16),
       Label(1071, "", 215, 117, 70), Label(1075, "", 7, 135, 180), Label(1070, "", 190, 135, 70),
       Item(1023, "BUTTON", "Wave-&Profiler...", WS_TABSTOP, 7, 155, 80, 14)});
  return CAudCfgGeneralPropPage::kTemplateId;
}

UINT AdvancedTemplate() {
  RegisterDialogTemplateOnce(
      CAudCfgAdvancedPropPage::kTemplateId, "Erweitert", 300, 200,
      {Label(-1, "&Datenverzeichnis:", 7, 9, 70), Item(1018, "EDIT", "", kEdit, 80, 7, 190, 12),
       Item(1058, "BUTTON", "...", WS_TABSTOP, 274, 7, 18, 12), Label(-1, "Bildver&zeichnis:", 7, 25, 70),
       Item(1067, "EDIT", "", kEdit, 80, 23, 190, 12), Item(1059, "BUTTON", "...", WS_TABSTOP, 274, 23, 18, 12),
       Item(1025, "BUTTON", "&Lese-Cache aktivieren", kCheck, 7, 43, 140, 10),
       Item(1026, "BUTTON", "Sch&reib-Cache aktivieren", kCheck, 150, 43, 140, 10),
       Item(1004, "BUTTON", "&Importierte Dateien kopieren und verwalten (empfohlen)", kCheck, 7, 57, 280, 10),
       Label(-1, "I/O-P&uffergröße (kB):", 7, 73, 90), Item(1008, "EDIT", "", kEdit, 100, 71, 40, 12),
       Item(1064, "BUTTON", "Immer &MME-Schnittstelle verwenden, auch wenn WDM-Treiber verfügbar sind", kCheck, 7, 89, 290, 10),
       Item(1063, "BUTTON", "Dither &verwenden", kCheck, 7, 103, 140, 10),
       Item(2010, "BUTTON", "Trei&ber mit anderen Programmen teilen", kCheck, 7, 117, 200, 10),
       Item(2011, "BUTTON", "&Effekte nach Stop ausklingen lassen", kCheck, 7, 131, 200, 10),
       Item(1072, "BUTTON", "Dis&k-Profiler...", WS_TABSTOP | WS_DISABLED, 7, 147, 80, 14)});
  return CAudCfgAdvancedPropPage::kTemplateId;
}

UINT InputMonitorTemplate() {
  RegisterDialogTemplateOnce(
      CAudCfgInputMonitorPropPage::kTemplateId, "Input-Monitoring", 300, 200,
      {Label(-1, "Klicken Sie einen Treiber, um Input-Monitoring ein- oder auszuschalten:", 7, 7, 286),
       Item(1057, "LISTBOX", "", kList, 7, 19, 286, 80),
       Label(-1, "WARNUNG: Input-Monitoring kann zu Rückkopplungen führen, die Ihre Lautsprecher beschädigen können.", 7,
             105, 286)});
  return CAudCfgInputMonitorPropPage::kTemplateId;
}

UINT DriversTemplate() {
  RegisterDialogTemplateOnce(CAudCfgDriversPropPage::kTemplateId, "Treiber", 300, 200,
                             {Label(-1, "Klicken Sie einen Treiber, um ihn ein- oder auszuschalten:", 7, 7, 286),
                              Label(-1, "&Aufnahmetreiber", 7, 21, 140), Item(1057, "LISTBOX", "", kList, 7, 33, 140, 120),
                              Label(-1, "&Wiedergabetreiber", 153, 21, 140),
                              Item(1058, "LISTBOX", "", kList, 153, 33, 140, 120)});
  return CAudCfgDriversPropPage::kTemplateId;
}

// The DMA grid's edits by row (16/S, 16/M, 24/S, 24/M) and rate column.
constexpr int kDmaEdits[CAudCfgDeviceProfilesPropPage::kRows][CAudCfgDeviceProfilesPropPage::kColumns] = {
    {1071, 1073, 1075, 1077, 1079}, {1081, 1083, 1085, 1087, 1089}, {1072, 1074, 1076, 1078, 1080}, {1082, 1084, 1086, 1088, 1090}};
constexpr int kRateLabels[CAudCfgDeviceProfilesPropPage::kColumns] = {1338, 1339, 1342, 1340, 1341};
constexpr const char* kPackings[5] = {"3 Bytes", "4 Bytes rechts ausgerichtet", "4 Bytes links ausgerichtet",
                                      "32-Bit-PCM, rechts ausgerichtet", "32-Bit-PCM, links ausgerichtet"};

UINT ProfilesTemplate() {
  std::vector<kv::ui::DialogItemTemplate> items = {
      Label(-1, "&Zeige Profil für:", 7, 9, 70), Item(1014, "COMBOBOX", "", kCombo, 80, 7, 210, 80),
      Item(1453, "BUTTON", "&Mono-Zugriff auf Treiber", kCheck, 7, 25, 140, 10),
      Item(1003, "BUTTON", "&Rivulane(TM)-Beschleunigung", kCheck, 150, 25, 140, 10),
      Label(-1, "Daten > &16 Bit senden als:", 7, 41, 100), Item(2012, "COMBOBOX", "", kCombo, 110, 39, 180, 80),
      Label(-1, "DMA-Puffergrößen (Samples)", 7, 59, 200)};
  const char* rows[4] = {"16-Bit/S", "16-Bit/M", "24-Bit/S", "24-Bit/M"};
  for (int c = 0; c < CAudCfgDeviceProfilesPropPage::kColumns; ++c) items.push_back(Label(kRateLabels[c], "", 50 + c * 48, 71, 46));
  for (int r = 0; r < CAudCfgDeviceProfilesPropPage::kRows; ++r) {
    items.push_back(Label(-1, rows[r], 7, 85 + r * 16, 40));
    for (int c = 0; c < CAudCfgDeviceProfilesPropPage::kColumns; ++c) {
      items.push_back(Item(kDmaEdits[r][c], "EDIT", "", kEdit, 50 + c * 48, 83 + r * 16, 44, 12));
    }
  }
  RegisterDialogTemplateOnce(CAudCfgDeviceProfilesPropPage::kTemplateId, "Treiberprofile", 300, 160, std::move(items));
  return CAudCfgDeviceProfilesPropPage::kTemplateId;
}

int ComboData(CWnd* page, int id) {
  const LRESULT sel = page->SendDlgItemMessage(id, CB_GETCURSEL, 0, 0);
  if (sel < 0) return -1;
  return static_cast<int>(page->SendDlgItemMessage(id, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}
int AddComboEntry(CWnd* page, int id, const char* text, int data) {
  const LRESULT at = page->SendDlgItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  if (at < 0) return -1;
  page->SendDlgItemMessage(id, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
  return static_cast<int>(at);
}
void SelectComboData(CWnd* page, int id, int data, int fallbackIndex) {
  const LRESULT count = page->SendDlgItemMessage(id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (static_cast<int>(page->SendDlgItemMessage(id, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == data) {
      page->SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return;
    }
  }
  page->SendDlgItemMessage(id, CB_SETCURSEL, static_cast<WPARAM>(fallbackIndex), 0);
}
void Enable(CWnd* page, int id, bool on) {
  if (CWnd* control = page->GetDlgItem(id)) control->EnableWindow(on ? TRUE : FALSE);
}
// The "|"-separated entries of a string (the text starts with the separator).
std::vector<std::string> SplitEntries(const CString& text) {
  std::vector<std::string> entries;
  std::string s = text.GetString();
  std::size_t at = 0;
  while ((at = s.find('|', at)) != std::string::npos) {
    const std::size_t next = s.find('|', at + 1);
    entries.push_back(s.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = at + 1;
  }
  return entries;
}
std::string DeviceName(IAudConfig* config, bool output, int device) {
  char name[256] = {};
  const HRESULT hr = output ? config->GetOutputDeviceName(device, name, sizeof name) : config->GetInputDeviceName(device, name, sizeof name);
  return SUCCEEDED(hr) ? name : "";
}

}  // namespace

// ---- the common part ----

CAudCfgPage::CAudCfgPage(UINT templateId) : CGenPropertyPage(templateId) {
  RegisterAudioStrings();
  m_pConfig = kv::settings::AcquireAudioConfig();
}

CAudCfgPage::~CAudCfgPage() {
  if (m_pConfig != nullptr) m_pConfig->Release();
}

// ---- Allgemein ----

CAudCfgGeneralPropPage::CAudCfgGeneralPropPage() : CAudCfgPage(GeneralTemplate()) {
  if (m_pConfig == nullptr) return;
  AddProperty(1049, &m_auxBusses);
  AddProperty(1050, &m_virtualMains);
  AddProperty(1077, &m_bufferCount);
}

void CAudCfgGeneralPropPage::ReadConfig() {
  IAudConfig* c = m_pConfig;
  int value = 0, maximum = 0;
  c->GetMaxAuxBusses(&maximum);
  m_auxBusses.SetRange(0, std::max(0, maximum));
  if (SUCCEEDED(c->GetNumAuxBusses(&value))) m_auxBusses.m_value = std::clamp(value, 0, std::max(0, maximum));
  maximum = 1;
  c->GetMaxVirtualMains(&maximum);
  m_virtualMains.SetRange(1, std::max(1, maximum));
  if (SUCCEEDED(c->GetNumVirtualMains(&value))) m_virtualMains.m_value = std::clamp(value, 1, std::max(1, maximum));
  m_driverBits = 16;
  m_fileBits = 16;
  int count = 0;
  c->GetSampleRateCount(&count);
  std::vector<LONG> rates(static_cast<std::size_t>(std::max(count, 0)));
  if (!rates.empty()) c->GetSampleRates(rates.data());
  m_rates.clear();
  for (LONG rate : rates) {
    if (rate >= 96000) break;
    m_rates.push_back(rate);
  }
  c->GetSampleRate(&m_sampleRate);
  m_outputPorts = 0;
  c->GetActiveOutputCount(&m_outputPorts);
  if (FAILED(c->GetDriverID(&m_driverId)) || m_driverId < 0 || m_driverId >= m_outputPorts) m_driverId = -1;
  int inputs = 0;
  c->GetActiveInputCount(&inputs);
  if (FAILED(c->GetWaveInID(&m_waveIn)) || m_waveIn < 0 || m_waveIn >= inputs) m_waveIn = 0;
  int low = 2, high = 16;
  c->GetOutputBufferCountRange(&low, &high);
  m_bufferCount.SetRange(low, high);
  m_bHadMaster = m_driverId != -1 ? 1 : 0;
  if (!m_bHadMaster) {
    m_bufferCount.m_value = low;
    return;
  }
  if (SUCCEEDED(c->GetOutputBufferCount(m_driverId, &value))) m_bufferCount.m_value = std::clamp(value, low, high);
  c->GetLatencyRange(m_driverId, m_sampleRate, &m_latencyMin, &m_latencyMax);
  c->GetLatencyMsec(m_driverId, &m_latency);
  m_latency = std::clamp(m_latency, m_latencyMin, std::max(m_latencyMin, m_latencyMax));
}

void CAudCfgGeneralPropPage::FillControls() {
  IAudConfig* c = m_pConfig;
  for (const auto& [id, string] : {std::pair{1054, 18152u}, std::pair{1017, 18161u}}) {
    SendDlgItemMessage(id, CB_RESETCONTENT, 0, 0);
    int index = 0;
    for (const std::string& entry : SplitEntries(kv::ui::LoadResString(string))) AddComboEntry(this, id, entry.c_str(), index++);
    SendDlgItemMessage(id, CB_SETCURSEL, 0, 0);
    Enable(this, id, false);
  }
  Enable(this, 1050, false);
  SendDlgItemMessage(1015, CB_RESETCONTENT, 0, 0);
  for (LONG rate : m_rates) {
    CString text;
    text.Format(kv::ui::LoadResString(18157).GetString(), static_cast<long>(rate));
    AddComboEntry(this, 1015, text.GetString(), static_cast<int>(rate));
  }
  SelectComboData(this, 1015, static_cast<int>(m_sampleRate), 0);
  SendDlgItemMessage(1014, CB_RESETCONTENT, 0, 0);
  AddComboEntry(this, 1014, kv::ui::LoadResString(18160).GetString(), -1);
  for (int p = 0; p < m_outputPorts; ++p) {
    int device = 0;
    c->GetOutputPortDevice(p, &device);
    CString text;
    text.Format(kv::ui::LoadResString(18153).GetString(), p + 1, DeviceName(c, true, device).c_str());
    AddComboEntry(this, 1014, text.GetString(), p);
  }
  SelectComboData(this, 1014, m_driverId, 0);
  SendDlgItemMessage(1016, CB_RESETCONTENT, 0, 0);
  int inputs = 0;
  c->GetActiveInputCount(&inputs);
  for (int p = 0; p < inputs; ++p) {
    int device = 0;
    c->GetInputPortDevice(p, &device);
    CString text;
    text.Format(kv::ui::LoadResString(18154).GetString(), p + 1, DeviceName(c, false, device).c_str());
    AddComboEntry(this, 1016, text.GetString(), p);
  }
  SelectComboData(this, 1016, m_waveIn, 0);
  SendDlgItemMessage(1068, TBM_SETRANGEMIN, FALSE, 0);
  SendDlgItemMessage(1068, TBM_SETRANGEMAX, TRUE, 200);
  SetDlgItemText(1046, kv::ui::LoadResString(18155).GetString());
  SetDlgItemText(1047, kv::ui::LoadResString(18156).GetString());
  if (!m_bHadMaster) {
    for (int id : {1016, 1075, 1070, 1068, 1077}) Enable(this, id, false);
    return;
  }
  int min44 = m_latencyMin, max44 = m_latencyMax;
  c->GetLatencyRange(m_driverId, 44100, &min44, &max44);
  PlaceLatencySlider(min44, max44);
  UpdateLatencyDisplay();
}

BOOL CAudCfgGeneralPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  if (m_pConfig == nullptr) return TRUE;
  if (!m_bInitialised) ReadConfig();
  FillControls();
  UpdateData(FALSE);
  m_bInitialised = 1;
  return TRUE;
}

void CAudCfgGeneralPropPage::TakeControls() {
  if (m_hWnd == nullptr || m_pConfig == nullptr) return;
  m_driverId = ComboData(this, 1014);
  const int waveIn = ComboData(this, 1016);
  if (waveIn >= 0) m_waveIn = waveIn;
  const int rate = ComboData(this, 1015);
  if (rate > 0) m_sampleRate = rate;
  const int bits = std::max(0, ComboData(this, 1054));
  m_driverBits = 16 + 2 * bits;
  m_fileBits = ComboData(this, 1017) > 0 ? 24 : 16;
}

void CAudCfgGeneralPropPage::UpdateLatencyDisplay() {
  if (m_hWnd == nullptr || m_pConfig == nullptr) return;
  TakeControls();
  const bool master = m_driverId != -1;
  for (int id : {1075, 1070, 1068}) Enable(this, id, master);
  if (!master) return;
  const int position = static_cast<int>(SendDlgItemMessage(1068, TBM_GETPOS, 0, 0));
  if (position != m_latencyPosition) {
    m_latency = kv::settings::LatencyFromSlider(position, m_latencyMin, m_latencyMax);
    m_latencyPosition = position;
  }
  LONG frames = 1;
  if (m_driverId >= 0 && m_driverId < m_outputPorts) {
    int profile = 0;
    m_pConfig->GetOutputPortProfile(m_driverId, &profile);
    const LRESULT rateIndex = SendDlgItemMessage(1015, CB_GETCURSEL, 0, 0);
    LONG size = 1;
    if (SUCCEEDED(m_pConfig->GetProfileBufferSize(profile, static_cast<int>(std::max<LRESULT>(rateIndex, 0)), 16, TRUE, &size)) && size > 0) {
      frames = size;
    }
  }
  const LONG rate = std::max<LONG>(m_sampleRate, 1);
  long long samples = static_cast<long long>(m_latency * 0.001 * rate);
  samples -= samples % frames;
  if (samples == 0) samples = frames;
  char text[32] = {};
  BOOL ok = FALSE;
  const int shownBuffers = static_cast<int>(GetDlgItemInt(1077, &ok, TRUE));
  const double bufferMs = static_cast<double>(samples) * 1000.0 / rate;
  const double effective = (shownBuffers - 1) * bufferMs;
  CString label;
  label.Format(kv::ui::LoadResString(18162).GetString(), static_cast<int>(rate / 1000));
  SetDlgItemText(1075, label.GetString());
  std::snprintf(text, sizeof text, "%.1f msec", bufferMs);
  SetDlgItemText(1071, text);
  std::snprintf(text, sizeof text, "%.1f msec", effective);
  SetDlgItemText(1070, text);
}

void CAudCfgGeneralPropPage::PlaceLatencySlider(int minimum, int maximum) {
  m_latencyPosition = kv::settings::LatencySliderPosition(m_latency, minimum, maximum);
  SendDlgItemMessage(1068, TBM_SETPOS, TRUE, m_latencyPosition);
}

void CAudCfgGeneralPropPage::SetPlaybackMaster(int port) {
  m_driverId = port;
  if (m_pConfig != nullptr && port >= 0) m_pConfig->GetLatencyRange(port, m_sampleRate, &m_latencyMin, &m_latencyMax);
  m_latency = m_latencyMin;
}

BOOL CAudCfgGeneralPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (m_pConfig == nullptr) return result;
  if (id == 1014 && code == CBN_SELCHANGE) {
    TakeControls();
    if (m_driverId >= 0) m_pConfig->GetLatencyRange(m_driverId, m_sampleRate, &m_latencyMin, &m_latencyMax);
    // The latency stays as it was unless the new master's range leaves it outside.
    const int within = std::clamp(m_latency, m_latencyMin, std::max(m_latencyMin, m_latencyMax));
    if (within != m_latency) {
      m_latency = within;
      PlaceLatencySlider(m_latencyMin, m_latencyMax);
    }
    UpdateLatencyDisplay();
  } else if ((id == 1016 || id == 1015 || id == 1054 || id == 1017) && code == CBN_SELCHANGE) {
    UpdateLatencyDisplay();
  } else if (id == 1077 && code == EN_CHANGE) {
    UpdateLatencyDisplay();
  } else if (id == 1023 && code == BN_CLICKED) {
    m_bRunProfiler = 1;
    if (CWnd* sheet = GetParent()) sheet->PostMessage(WM_COMMAND, IDOK, 0);
  }
  return result;
}

LRESULT CAudCfgGeneralPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CAudCfgPage::WindowProc(message, wParam, lParam);
  if (message == WM_HSCROLL && m_pConfig != nullptr) UpdateLatencyDisplay();
  return result;
}

BOOL CAudCfgGeneralPropPage::OnApply() {
  TakeControls();
  return CGenPropertyPage::OnApply();
}

HRESULT CAudCfgGeneralPropPage::Apply() {
  if (m_pConfig == nullptr) return E_NOINTERFACE;
  if (!m_bInitialised) return S_OK;
  IAudConfig* c = m_pConfig;
  HRESULT hr = c->SetDriverID(m_driverId);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = c->SetWaveInID(m_waveIn))) return hr;
  int current = 0;
  if (SUCCEEDED(c->GetNumAuxBusses(&current)) && current != m_auxBusses.m_value) m_bRestartNeeded = 1;
  if (FAILED(hr = c->SetNumAuxBusses(m_auxBusses.m_value))) return hr;
  if (SUCCEEDED(c->GetNumVirtualMains(&current)) && current != m_virtualMains.m_value) m_bRestartNeeded = 1;
  if (FAILED(hr = c->SetNumVirtualMains(m_virtualMains.m_value))) return hr;
  if (FAILED(hr = c->SetBitsPerSample(m_driverBits))) return hr;
  if (FAILED(hr = c->SetSampleRate(m_sampleRate))) return hr;
  if (FAILED(hr = c->SetFileBitDepth(m_fileBits))) return hr;
  if (m_bHadMaster) {
    if (FAILED(hr = c->SetOutputBufferCount(m_driverId, m_bufferCount.m_value))) return hr;
    if (FAILED(hr = c->SetLatencyMsec(m_driverId, m_latency))) return hr;
  }
  return S_OK;
}

// ---- Erweitert ----

CAudCfgAdvancedPropPage::CAudCfgAdvancedPropPage() : CAudCfgPage(AdvancedTemplate()) {
  if (m_pConfig == nullptr) return;
  AddProperty(1018, &m_dataDir);
  AddProperty(1067, &m_pictureDir);
  AddProperty(1025, &m_readCache);
  AddProperty(1026, &m_writeCache);
  AddProperty(1004, &m_copyOnImport);
  AddProperty(1008, &m_diskBufSize);
  AddProperty(1064, &m_alwaysWave);
  AddProperty(1063, &m_dither);
  AddProperty(2010, &m_shareDriver);
  AddProperty(2011, &m_ringOut);
}

HRESULT CAudCfgAdvancedPropPage::Exchange(bool write) {
  IAudConfig* c = m_pConfig;
  CAppRegKey machine("", TRUE, -1);
  const DWORD storedCore = machine.GetDword("Core", 0);
  if (!write) {
    char folder[256] = {};
    if (SUCCEEDED(c->GetDataDir(folder, sizeof folder))) m_dataDir.m_text = folder;
    folder[0] = 0;
    if (SUCCEEDED(c->GetPictureDir(folder, sizeof folder))) m_pictureDir.m_text = folder;
    BOOL on = FALSE;
    if (SUCCEEDED(c->GetReadCache(&on))) m_readCache.m_value = on ? 1 : 0;
    if (SUCCEEDED(c->GetWriteCache(&on))) m_writeCache.m_value = on ? 1 : 0;
    if (SUCCEEDED(c->GetCopyOnImport(&on))) m_copyOnImport.m_value = on ? 1 : 0;
    int kb = 0;
    if (SUCCEEDED(c->GetDiskBufSize(&kb))) m_diskBufSize.m_value = kb;
    if (SUCCEEDED(c->GetDither(&on))) m_dither.m_value = on ? 1 : 0;
    int mode = 0;
    if (SUCCEEDED(c->GetSmpteMode(&mode))) m_smpteMode.Set(mode != 0 ? kSynchFull : kSynchFrames);
    if (SUCCEEDED(c->GetFlushOnStop(&on))) m_ringOut.m_value = on ? 0 : 1;
    float offset = 0.0f;
    if (SUCCEEDED(c->GetTimingOffsetMsec(&offset))) m_timingOffset.m_value = offset;
    m_alwaysWave.m_value = storedCore != 0 && storedCore != 2000 ? 1 : 0;
    m_shareDriver.m_value = kv::settings::AppValue("ReleaseWaveForOtherApps", m_shareDriver.m_value) != 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT hr = S_OK;
  if (FAILED(hr = c->SetDataDir(m_dataDir.m_text.GetString()))) return hr;
  if (FAILED(hr = c->SetPictureDir(m_pictureDir.m_text.GetString()))) return hr;
  if (FAILED(hr = c->SetReadCache(m_readCache.m_value))) return hr;
  if (FAILED(hr = c->SetWriteCache(m_writeCache.m_value))) return hr;
  if (FAILED(hr = c->SetCopyOnImport(m_copyOnImport.m_value))) return hr;
  if (FAILED(hr = c->SetDiskBufSize(m_diskBufSize.m_value))) return hr;
  if (FAILED(hr = c->SetDither(m_dither.m_value))) return hr;
  if (FAILED(hr = c->SetSmpteMode(static_cast<int>(m_smpteMode.Get())))) return hr;
  if (FAILED(hr = c->SetFlushOnStop(m_ringOut.m_value ? FALSE : TRUE))) return hr;
  if (FAILED(hr = c->SetTimingOffsetMsec(static_cast<float>(m_timingOffset.m_value)))) return hr;
  // This system runs the wave interface as on NT.
  const DWORD core = m_alwaysWave.m_value ? 32 : 0;
  if (core != storedCore) m_bCoreChanged = 1;
  machine.SetDword("Core", core);
  kv::settings::ApplyToApp("ReleaseWaveForOtherApps", m_shareDriver.m_value);
  CAppRegKey("", TRUE).SetDword("ReleaseWaveForOtherApps", static_cast<DWORD>(m_shareDriver.m_value));
  return S_OK;
}

BOOL CAudCfgAdvancedPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  if (CWnd* profiler = GetDlgItem(1072)) {
    profiler->ShowWindow(SW_HIDE);
    profiler->EnableWindow(FALSE);
  }
  if (m_pConfig == nullptr) return TRUE;
  if (!m_bInitialised) {
    Exchange(false);
    UpdateData(FALSE);
  }
  m_bInitialised = 1;
  return TRUE;
}

BOOL CAudCfgAdvancedPropPage::OnKillActive() {
  if (!CGenPropertyPage::OnKillActive()) return FALSE;
  if (m_pConfig == nullptr) return TRUE;
  for (const CPropText* folder : {&m_dataDir, &m_pictureDir}) {
    std::string path = folder->m_text.GetString();
    if (CUserPath::IsExistingFolder(path)) continue;
    if (MakeDirectories(folder->m_text.GetString(), 18090) != S_OK) return FALSE;
  }
  return TRUE;
}

BOOL CAudCfgAdvancedPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && (id == 1058 || id == 1059)) {
    const int edit = id == 1058 ? 1018 : 1067;
    char text[256] = {};
    GetDlgItemText(edit, text, sizeof text);
    CString path = text;
    if (BrowseFolder(this, id == 1058 ? 17072 : 17073, path, 0)) SetDlgItemText(edit, path.GetString());
    return TRUE;
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

HRESULT CAudCfgAdvancedPropPage::Apply() {
  if (m_pConfig == nullptr || !m_bInitialised) return S_OK;
  return Exchange(true);
}

// ---- Input-Monitoring ----

CAudCfgInputMonitorPropPage::CAudCfgInputMonitorPropPage() : CAudCfgPage(InputMonitorTemplate()) {}

BOOL CAudCfgInputMonitorPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  if (m_pConfig == nullptr) return TRUE;
  int ports = 0;
  m_pConfig->GetActiveInputCount(&ports);
  if (!m_bInitialised) m_monitor.assign(static_cast<std::size_t>(std::max(ports, 0)), 0);
  for (int p = 0; p < static_cast<int>(m_monitor.size()); ++p) {
    int device = 0;
    m_pConfig->GetInputPortDevice(p, &device);
    SendDlgItemMessage(1057, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(DeviceName(m_pConfig, false, device).c_str()));
    if (!m_bInitialised) {
      BOOL on = FALSE;
      m_pConfig->GetInputMonitor(p, &on);
      m_monitor[static_cast<std::size_t>(p)] = on ? 1 : 0;
    }
    SendDlgItemMessage(1057, LB_SETSEL, m_monitor[static_cast<std::size_t>(p)], p);
  }
  m_bInitialised = 1;
  return TRUE;
}

BOOL CAudCfgInputMonitorPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == 1057 && HIWORD(wParam) == LBN_SELCHANGE) {
    for (std::size_t p = 0; p < m_monitor.size(); ++p) {
      m_monitor[p] = SendDlgItemMessage(1057, LB_GETSEL, static_cast<WPARAM>(p), 0) > 0 ? 1 : 0;
    }
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

HRESULT CAudCfgInputMonitorPropPage::Apply() {
  if (m_pConfig == nullptr || !m_bInitialised) return S_OK;
  for (std::size_t p = 0; p < m_monitor.size(); ++p) {
    const HRESULT hr = m_pConfig->SetInputMonitor(static_cast<int>(p), m_monitor[p]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- Treiber ----

CAudCfgDriversPropPage::CAudCfgDriversPropPage() : CAudCfgPage(DriversTemplate()) {}

BOOL CAudCfgDriversPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  if (m_pConfig == nullptr) return TRUE;
  for (const bool output : {false, true}) {
    int count = 0;
    output ? m_pConfig->GetOutputDeviceCount(&count) : m_pConfig->GetInputDeviceCount(&count);
    std::vector<std::int32_t>& flags = output ? m_outputs : m_inputs;
    if (!m_bInitialised) flags.assign(static_cast<std::size_t>(std::max(count, 0)), 0);
    const int list = output ? 1058 : 1057;
    for (int i = 0; i < static_cast<int>(flags.size()); ++i) {
      char text[256] = {};
      const int prefix = std::snprintf(text, sizeof text, "%d: ", i + 1);
      if (output) {
        m_pConfig->GetOutputDeviceName(i, text + prefix, static_cast<int>(sizeof text) - prefix);
      } else {
        m_pConfig->GetInputDeviceName(i, text + prefix, static_cast<int>(sizeof text) - prefix);
      }
      SendDlgItemMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      if (!m_bInitialised) {
        BOOL on = FALSE;
        output ? m_pConfig->GetOutputEnabled(i, &on) : m_pConfig->GetInputEnabled(i, &on);
        flags[static_cast<std::size_t>(i)] = on ? 1 : 0;
      }
      SendDlgItemMessage(list, LB_SETSEL, flags[static_cast<std::size_t>(i)], i);
    }
  }
  m_bInitialised = 1;
  return TRUE;
}

BOOL CAudCfgDriversPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if ((id == 1057 || id == 1058) && HIWORD(wParam) == LBN_SELCHANGE) {
    std::vector<std::int32_t>& flags = id == 1058 ? m_outputs : m_inputs;
    for (std::size_t i = 0; i < flags.size(); ++i) {
      flags[i] = SendDlgItemMessage(id, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0 ? 1 : 0;
    }
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

int CAudCfgDriversPropPage::EnabledInputs() const { return static_cast<int>(std::count(m_inputs.begin(), m_inputs.end(), 1)); }
int CAudCfgDriversPropPage::EnabledOutputs() const { return static_cast<int>(std::count(m_outputs.begin(), m_outputs.end(), 1)); }

HRESULT CAudCfgDriversPropPage::Apply() {
  if (m_pConfig == nullptr) return E_NOINTERFACE;
  if (!m_bInitialised) return S_OK;
  for (const bool output : {false, true}) {
    const std::vector<std::int32_t>& flags = output ? m_outputs : m_inputs;
    for (int i = 0; i < static_cast<int>(flags.size()); ++i) {
      BOOL current = FALSE;
      output ? m_pConfig->GetOutputEnabled(i, &current) : m_pConfig->GetInputEnabled(i, &current);
      if ((current != 0) != (flags[static_cast<std::size_t>(i)] != 0)) m_bDevicesChanged = 1;
      const HRESULT hr = output ? m_pConfig->SetOutputEnabled(i, flags[static_cast<std::size_t>(i)])
                                : m_pConfig->SetInputEnabled(i, flags[static_cast<std::size_t>(i)]);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

// ---- Treiberprofile ----

int& CAudCfgDeviceProfilesPropPage::RememberedProfile() {
  static int index = 0;
  return index;
}

CAudCfgDeviceProfilesPropPage::CAudCfgDeviceProfilesPropPage() : CAudCfgPage(ProfilesTemplate()) {
  if (m_pConfig == nullptr) return;
  AddProperty(1453, &m_mono);
  AddProperty(1003, &m_rivulane);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) AddProperty(kDmaEdits[r][c], &m_dma[r][c]);
  }
}

HRESULT CAudCfgDeviceProfilesPropPage::Exchange(bool write) {
  if (m_pConfig == nullptr) return E_NOINTERFACE;
  int profiles = 0;
  const HRESULT counted = m_pConfig->GetProfileCount(&profiles);
  if (FAILED(counted) || profiles <= 0) return counted;
  if (m_profile < 0) return E_FAIL;
  LONG low = 4, high = 0x7FFFFFFF;
  m_pConfig->GetProfileBufferSizeRange(&low, &high);
  static constexpr struct {
    int bits;
    BOOL stereo;
  } kRowFormats[kRows] = {{16, TRUE}, {16, FALSE}, {24, TRUE}, {24, FALSE}};
  HRESULT hr = S_OK;
  for (int c = 0; c < m_columns; ++c) {
    for (int r = 0; r < kRows; ++r) {
      CPropInt& cell = m_dma[r][c];
      if (write) {
        // A size the engine holds outside its own range is shown clamped and kept unless edited.
        if (cell.m_value == m_dmaShown[r][c]) continue;
        hr = m_pConfig->SetProfileBufferSize(m_profile, c, kRowFormats[r].bits, kRowFormats[r].stereo, cell.m_value);
        if (SUCCEEDED(hr)) m_dmaShown[r][c] = cell.m_value;
      } else {
        cell.SetRange(static_cast<std::int32_t>(low), static_cast<std::int32_t>(high));
        LONG size = 0;
        hr = m_pConfig->GetProfileBufferSize(m_profile, c, kRowFormats[r].bits, kRowFormats[r].stereo, &size);
        cell.m_value = static_cast<std::int32_t>(std::clamp<LONG>(size, low, high));
        m_dmaShown[r][c] = cell.m_value;
      }
      if (FAILED(hr)) return hr;
    }
  }
  if (!write) {
    int value = 0;
    if (FAILED(hr = m_pConfig->GetWavePipe(m_profile, &value))) return hr;
    m_rivulane.m_value = value != 0 ? 1 : 0;
    if (FAILED(hr = m_pConfig->GetWidePacking(m_profile, &value))) return hr;
    m_packing = std::clamp(value, 0, 4);
    if (FAILED(hr = m_pConfig->GetInterleave(m_profile, &value))) return hr;
    m_mono.m_value = value == 1 ? 1 : 0;
    return S_OK;
  }
  if (FAILED(hr = m_pConfig->SetWavePipe(m_profile, m_rivulane.m_value))) return hr;
  if (FAILED(hr = m_pConfig->SetWidePacking(m_profile, m_packing))) return hr;
  const int interleave = m_mono.m_value ? 1 : 2;
  int current = 0;
  if (SUCCEEDED(m_pConfig->GetInterleave(m_profile, &current)) && current != interleave) m_bInterleaveChanged = 1;
  return m_pConfig->SetInterleave(m_profile, interleave);
}

BOOL CAudCfgDeviceProfilesPropPage::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  if (m_pConfig == nullptr) return TRUE;
  int count = 0;
  m_pConfig->GetSampleRateCount(&count);
  m_columns = std::clamp(count, 0, kColumns);
  LONG rates[16] = {};
  if (count > 0 && count <= 16) m_pConfig->GetSampleRates(rates);
  for (int c = 0; c < m_columns; ++c) {
    CString text;
    text.Format(kv::ui::LoadResString(18157).GetString(), static_cast<long>(rates[c]));
    SetDlgItemText(kRateLabels[c], text.GetString());
  }
  for (const char* packing : kPackings) SendDlgItemMessage(2012, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(packing));
  int profiles = 0;
  m_pConfig->GetProfileCount(&profiles);
  for (int i = 0; i < profiles; ++i) {
    char name[256] = {};
    if (FAILED(m_pConfig->GetProfileName(i, name, sizeof name))) return TRUE;
    if (AddComboEntry(this, 1014, name, i) < 0) return TRUE;
  }
  SendDlgItemMessage(1014, CB_SETCURSEL, static_cast<WPARAM>(RememberedProfile()), 0);
  if (!m_bInitialised) {
    m_profile = std::max(0, ComboData(this, 1014));
    Exchange(false);
  }
  SendDlgItemMessage(2012, CB_SETCURSEL, static_cast<WPARAM>(m_packing), 0);
  // No 16-bit wave core runs here: the accelerated path does not exist.
  Enable(this, 1003, false);
  UpdateData(FALSE);
  m_bInitialised = 1;
  return TRUE;
}

BOOL CAudCfgDeviceProfilesPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == 2012 && HIWORD(wParam) == CBN_SELCHANGE) {
    m_packing = std::max(0, static_cast<int>(SendDlgItemMessage(2012, CB_GETCURSEL, 0, 0)));
  } else if (id == 1014 && HIWORD(wParam) == CBN_SELCHANGE && m_bInitialised) {
    // The shown profile's edits reach the engine before another is shown.
    if (UpdateData(TRUE)) Exchange(true);
    RememberedProfile() = std::max(0, static_cast<int>(SendDlgItemMessage(1014, CB_GETCURSEL, 0, 0)));
    m_profile = std::max(0, ComboData(this, 1014));
    Exchange(false);
    SendDlgItemMessage(2012, CB_SETCURSEL, static_cast<WPARAM>(m_packing), 0);
    UpdateData(FALSE);
    return TRUE;
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}

HRESULT CAudCfgDeviceProfilesPropPage::Apply() {
  if (!m_bInitialised) return S_OK;
  return Exchange(true);
}
