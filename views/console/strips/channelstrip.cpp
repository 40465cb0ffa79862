#include "views/console/strips/channelstrip.h"

#include <algorithm>
#include <cstring>

#include "app/controls/consolebitmaps.h"
#include "app/controls/consoleres.h"
#include "app/document/korvantadoc.h"
#include "app/framework/baseapp.h"
#include "base/ui/drawhelpers.h"
#include "core/track.h"
#include "platform/com/taskmem.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "views/console/controls/consoleformat.h"

namespace {

using Id = CBaseConsoleStrip::EStripControlIds;
using namespace kv::quaxstrip;

constexpr int kSendButtonWidth = 30;
constexpr int kSendButtonHeight = 15;

KV_GUID(kChannelContainer, 0x20129444, 0x5842, 0x4BA8, 0xAF, 0x37, 0x9C, 0xBC, 0x07, 0xC3, 0x23, 0x92);
KV_GUID(kParamSolo, 0xB7BDD952, 0x001C, 0x11D4, 0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamSendPrePost, 0xE1B532A8, 0x5AB9, 0x47D5, 0x8C, 0xD8, 0x53, 0x9F, 0x68, 0x88, 0xF3, 0xD6);
KV_GUID(kParamSendMute, 0x9325E6AD, 0x17D7, 0x4CD1, 0x90, 0x13, 0x69, 0xD3, 0x41, 0x95, 0x08, 0x60);
KV_GUID(kParamSendLevel, 0x934C883C, 0x1D13, 0x11D4, 0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);
KV_GUID(kParamSendPan, 0xE7C35994, 0x2A89, 0x11D4, 0x85, 0x52, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A);

struct PictureLook {
  const char* name;
  int width;
  int height;
  std::uint32_t face;
};
// In the order of ChannelBitmap.
constexpr PictureLook kPictures[CConsoleChannelStrip::kChannelBitmapCount] = {
    {"IDB_QUADEX_SOLO_BTN_ON", 21, 21, 0xF0D020},     {"IDB_QUADEX_SOLO_BTN_OFF", 21, 21, 0x706850},
    {"IDB_QUADEX_PHASE_BTN_ON", 21, 21, 0xF09020},    {"IDB_QUADEX_PHASE_BTN_OFF", 21, 21, 0x706050},
    {"IDB_QUADEX_MUTE_BTN_ON", 21, 21, 0x40C840},     {"IDB_QUADEX_MUTE_BTN_OFF", 21, 21, 0x507050},
    {"IDB_QUADEX_SENDMUTE_BTN_OFF", 30, 15, 0x506050}, {"IDB_QUADEX_SENDMUTE_BTN_ON", 30, 15, 0x40C840},
    {"IDB_QUADEX_AUX_PRE_BTN", 30, 15, 0x3070D0},      {"IDB_QUADEX_AUX_POST_BTN", 30, 15, 0xD07030},
};

HBITMAP g_pictures[CConsoleChannelStrip::kChannelBitmapCount] = {};
int g_livingChannelStrips = 0;
int g_bitmapLoads = 0;
DWORD g_testColours = 0;
BOOL g_lowColour = FALSE;
CConsoleChannelStrip::TrackFn g_track = nullptr;

// A framed face with a lighter top-left edge, in both colour depths.
kv::ctl::Picture ButtonPicture(const PictureLook& look, bool deep) {
  kv::ctl::Picture p;
  p.width = look.width;
  p.height = look.height;
  p.pixels.assign(static_cast<size_t>(look.width * look.height), look.face);
  for (int y = 0; y < look.height; ++y) {
    for (int x = 0; x < look.width; ++x) {
      std::uint32_t& px = p.pixels[static_cast<size_t>(y * look.width + x)];
      if (x == 0 || y == 0) px = deep ? 0xE0E0E0 : 0xC0C0C0;
      if (x == look.width - 1 || y == look.height - 1) px = 0x202020;
    }
  }
  return p;
}

void RegisterChannelPictures() {
  static const bool registered = [] {
    for (const PictureLook& look : kPictures) {
      kv::ui::RegisterBitmapResource(nullptr, look.name, kv::ctl::PackDib(ButtonPicture(look, false), 8));
      kv::ui::RegisterBitmapResource(nullptr, (std::string(look.name) + "_24BIT").c_str(),
                                     kv::ctl::PackDib(ButtonPicture(look, true), 24));
    }
    return true;
  }();
  (void)registered;
}

DWORD DisplayColours() { return g_testColours != 0 ? g_testColours : GetDisplayColorCount(); }

// The object's name; FALSE when it has none.
BOOL NameOf(IUnknown* object, CString* name) {
  IQuaxNamed* named = Query<IQuaxNamed>(object);
  if (named == nullptr) return FALSE;
  const BOOL got = FormatObjectName(*name, named);
  named->Release();
  return got;
}

CString PanText(float pan) {
  CString text;
  FormatPanPercent(text, pan, -1.0f, 1.0f);
  return text;
}

float PanPosition(float pan) { return (pan + 1.0f) * 64.0f; }
float PanOfPosition(float position) { return (position - 64.0f) * 0.015625f; }

}  // namespace

BEGIN_MESSAGE_MAP(CConsoleChannelStrip, CKorvConsoleStrip)
ON_WM_PAINT()
ON_WM_RBUTTONDOWN()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

// ---- life cycle ----

CConsoleChannelStrip::CConsoleChannelStrip(CQuadexConsoleView* view, IUnknown* system, IQuaxChannel* channel, int channelIndex)
    : CQuaxStripBase(view, kQuaxChannel), m_pQuadexView(view), m_nChannelIndex(channelIndex) {
  m_sendBuses.reserve(16);
  m_inputs.reserve(16);
  m_menuBuses.reserve(16);
  if (channel == nullptr || system == nullptr) return;
  m_pChannel = channel;
  m_pSystem = system;
  m_pChannel->AddRef();
  m_pSystem->AddRef();
  m_bHolds = TRUE;
  m_nWidth = 40;
  m_dwShowPlaybackMeters = 1;
  int count = 1;
  if (SUCCEEDED(m_pChannel->GetChannelCount(&count))) m_nChannelCount = count;
  auto* project = view != nullptr ? dynamic_cast<CKorvantaDoc*>(view->GetDocument()) : nullptr;
  m_patchPoint.SetDocument(project);
  if (g_livingChannelStrips == 0) {
    g_lowColour = DisplayColours() < 257 ? TRUE : FALSE;
    LoadChannelButtonBitmaps(g_lowColour);
  }
  ++g_livingChannelStrips;
  AcquireConsoleBitmaps();
  m_pFaderBacking = new CBitmap;
  m_pFaderBacking->Attach(kv::ctl::LoadConsoleBitmap("IDB_FADER_BACKING"));
}

CConsoleChannelStrip::~CConsoleChannelStrip() {
  if (GetSafeHwnd() != nullptr) DestroyWindow();
  for (CKorvConsoleControl* control : std::initializer_list<CKorvConsoleControl*>{
           &m_volume, &m_pan, &m_trim, &m_sendPan, &m_sendLevel, &m_mute, &m_solo, &m_phase, &m_sendPrePost, &m_sendMute})
    control->Unbind();
  if (m_bHolds) {
    m_pChannel->Release();
    m_pSystem->Release();
  }
  m_pChannel = nullptr;
  m_pSystem = nullptr;
  for (IQuaxBus* bus : m_sendBuses) bus->Release();
  m_sendBuses.clear();
  ReleaseInputs();
  m_pButtonSection.reset();
  m_pPanSection.reset();
  m_pSendSection.reset();
  m_pPatchSection.reset();
  if (m_bHolds) {
    if (--g_livingChannelStrips == 0) FreeChannelButtonBitmaps();
    ReleaseConsoleBitmaps();
  }
  delete m_pFaderBacking;
  m_pFaderBacking = nullptr;
  m_menuBuses.clear();
}

void CConsoleChannelStrip::LoadChannelButtonBitmaps(BOOL lowColour) {
  RegisterChannelPictures();
  ++g_bitmapLoads;
  for (int i = 0; i < kChannelBitmapCount; ++i) {
    const std::string name = lowColour ? std::string(kPictures[i].name) : std::string(kPictures[i].name) + "_24BIT";
    g_pictures[i] = static_cast<HBITMAP>(::LoadImage(nullptr, name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  }
}

void CConsoleChannelStrip::FreeChannelButtonBitmaps() {
  for (HBITMAP& picture : g_pictures) {
    if (picture != nullptr) ::DeleteObject(picture);
    picture = nullptr;
  }
}

HBITMAP CConsoleChannelStrip::GetChannelBitmap(ChannelBitmap which) {
  return which >= 0 && which < kChannelBitmapCount ? g_pictures[which] : nullptr;
}
int CConsoleChannelStrip::LivingChannelStripsForTesting() { return g_livingChannelStrips; }
int CConsoleChannelStrip::BitmapLoadsForTesting() { return g_bitmapLoads; }
void CConsoleChannelStrip::SetColourCountForTesting(DWORD colours) { g_testColours = colours; }
void CConsoleChannelStrip::SetMenuTrackerForTesting(TrackFn track) { g_track = track; }

// ---- records ----

IQuaxBus* CConsoleChannelStrip::CurrentBus() const {
  if (m_nCurrentSend < 0 || m_nCurrentSend >= static_cast<int>(m_sendBuses.size())) return nullptr;
  return m_sendBuses[static_cast<size_t>(m_nCurrentSend)];
}

HBITMAP CConsoleChannelStrip::GetRecordBitmap(EStripControlIds id) {
  const BOOL available = IsRecordAvailable(id);
  switch (id) {
    case kSendPrePost: return GetChannelBitmap(static_cast<int>(m_sendPrePost.GetValue()) != 0 ? kQSendPre : kQSendPost);
    case kSendMute: return GetChannelBitmap(static_cast<int>(m_sendMute.GetValue()) != 0 ? kQSendMuteOn : kQSendMuteOff);
    case kMute: return GetChannelBitmap(available && static_cast<int>(m_mute.GetValue()) != 0 ? kQMuteOn : kQMuteOff);
    case kPhase: return GetChannelBitmap(available && static_cast<int>(m_phase.GetValue()) != 0 ? kQPhaseOn : kQPhaseOff);
    case kSolo: return GetChannelBitmap(available && m_bSolo ? kQSoloOn : kQSoloOff);
    default: return nullptr;
  }
}

// ---- controls ----

void CConsoleChannelStrip::SetupZoomFader(CKorvConsoleZoomFader& fader, EStripControlIds id, const CString& name,
                                          const char* caption, float minimum, float maximum, float defaultValue, BOOL bipolar) {
  fader.m_fMin = minimum;
  fader.m_fLowerLimit = minimum;
  fader.m_fMax = maximum;
  fader.m_fUpperLimit = maximum;
  fader.m_fDefault = defaultValue;
  fader.m_strText = caption;
  fader.m_bPopupMode = TRUE;
  fader.m_hPalette = GetConsolePalette();
  fader.SetBarColor(RGB(220, 220, 220));
  fader.m_bShowLabel = TRUE;
  fader.m_nPlacement = 0;
  if (bipolar) fader.m_bBipolar = TRUE;
  MapWindow(fader.m_hWnd, id);
  AddTip(id, name);
  fader.SetName(name);
  fader.SetRangeOnce(minimum, maximum);
  fader.SetRange(minimum, maximum);
  fader.SetDefaultValue(defaultValue);
  fader.m_pOwner = this;
  fader.m_nId = id;
}

void CConsoleChannelStrip::SetEndMarks(CKorvConsoleZoomFader& fader, float minimum, float maximum) {
  fader.SetSize(2);
  CString low;
  low.Format("%.1f", GainToDb(minimum));
  CString high;
  high.Format("%.1f", GainToDb(maximum));
  fader.SetMarking(0, low, GainToTaperPos(minimum), 0);
  fader.SetMarking(1, high, GainToTaperPos(maximum), 0);
}

BOOL CConsoleChannelStrip::CreateControls(BOOL withTitle) {
  if (!CBaseConsoleStrip::CreateControls(withTitle)) return FALSE;
  if (m_pChannel == nullptr) return FALSE;
  const int L = m_pView != nullptr ? m_pView->GetLineHeight() : 13;
  const int R = L + 4;
  const int A = m_pView != nullptr ? m_pView->GetCharWidth() : 6;
  RECT& c = m_rcCursor;
  const auto nextRow = [&c](int height, int gap) {
    c.top = c.bottom + gap;
    c.bottom = c.top + height;
  };

  // Title.
  CString channelName;
  if (NameOf(m_pChannel, &channelName)) SetName(channelName);

  // Input name.
  nextRow(R, 1);
  AddRecord(new ControlInfo{kInput, c, new CString, FALSE, 0});
  if (IQuaxInputSelect* select = Query<IQuaxInputSelect>(m_pChannel)) {
    IUnknown* input = nullptr;
    if (SUCCEEDED(select->GetInput(&input)) && input != nullptr) {
      ApplyInput(input, kShow);
      input->Release();
    }
    select->Release();
  }

  if (m_tips.count(kInput) == 0) AddTip(kInput, "Eingang: " + GetRecordText(kInput));

  // Effects.
  nextRow(40, 2);
  if (GetSafeHwnd() != nullptr && m_patchPoint.Create(c, this, kEffectsBin)) {
    MapWindow(m_patchPoint.m_hWnd, kEffectsBin);
    m_patchPoint.SetSelectedTextColor(RGB(255, 255, 255));
    m_patchPoint.SetBackColor(m_crBackground);
    m_patchPoint.SetTextColor(RGB(0, 255, 255));
    if (m_pView != nullptr) m_patchPoint.SetFont(m_pView->GetConsoleFont());
    if (IQuaxEffects* effects = Query<IQuaxEffects>(m_pChannel)) {
      m_patchPoint.SetEffectsSource(effects, 2, TRUE);
      effects->Release();
    }
    m_pFirstFocus = &m_patchPoint;
  }
  m_pPatchSection = std::make_unique<CPatchSection>(&m_patchPoint, 20, 20);
  m_pPatchSection->MoveTo(POINT{c.left, c.top});
  m_pPatchSection->Show();
  RECT section{};
  m_pPatchSection->GetRect(&section);
  c.top += (section.bottom - section.top) + 6;
  c.bottom = c.top + R;

  // The send bus: the first named bus is the current send.
  AddRecord(new ControlInfo{kSendBusName, c, new CString, FALSE, 0});
  CString busName;
  BOOL named = FALSE;
  IQuaxEnum* buses = nullptr;
  if (SUCCEEDED(m_pChannel->EnumSendBuses(&buses)) && buses != nullptr) {
    IUnknown* item = nullptr;
    while (buses->Next(1, &item, nullptr) == S_OK) {
      IQuaxBus* bus = Query<IQuaxBus>(item);
      item->Release();
      if (bus == nullptr) continue;
      DWORD state = 0;
      if (SUCCEEDED(bus->GetState(&state)) && !named) {
        if (NameOf(bus, &busName)) {
          named = TRUE;
          m_nCurrentSend = static_cast<int>(m_sendBuses.size());
        }
      }
      m_sendBuses.push_back(bus);
    }
    buses->Release();
  }
  SetRecordText(kSendBusName, named ? busName : CString(kNotAvailable));
  AddTip(kSendBusName, "Bus-Send: " + GetRecordText(kSendBusName));

  int width = 0;
  if (!m_sendBuses.empty()) {
    IQuaxBus* bus = CurrentBus();
    // The send buttons.
    nextRow(kSendButtonHeight, 6);
    RECT r{c.left, c.top, c.left + kSendButtonWidth, c.bottom};
    const auto makeButton = [this](CConsolePaintedButton& button, Id id, const RECT& rect, const char* name) {
      AddRecord(new ControlInfo{id, rect, nullptr, FALSE, 1});
      AddTip(id, name);
      button.SetName(name);
      button.SetRangeOnce(0.0f, 1.0f);
      button.m_pOwner = this;
      button.m_nId = id;
      button.m_rect = rect;
    };
    makeButton(m_sendPrePost, kSendPrePost, r, "Kanal-Send-Pre/Post");
    BOOL state = FALSE;
    if (bus != nullptr && SUCCEEDED(m_pChannel->GetSendPrePost(bus, &state))) {
      ApplySendPrePost(2, state, kShow);
    } else {
      ApplySendPrePost(2, 0, kShow);
      SetAvailable(kSendPrePost, FALSE);
    }
    r.left = r.right;
    r.right = r.left + kSendButtonWidth;
    makeButton(m_sendMute, kSendMute, r, "Kanal-Send-Mute");
    if (bus != nullptr && SUCCEEDED(m_pChannel->GetSendMute(bus, &state))) {
      m_sendMute.SetValue(state ? 1.0f : 0.0f, 2);
    } else {
      SetAvailable(kSendMute, FALSE);
    }
    width = 2 * kSendButtonWidth;

    // Send pan.
    c = RECT{0, c.bottom + 1, 6, c.bottom + 11};
    const RECT faderRow = c;
    if (GetSafeHwnd() != nullptr && m_sendPan.Create(c, this, kSendPan)) {
      SetupZoomFader(m_sendPan, kSendPan, "Kanal-Send-Pan", "Pan", 0.0f, 128.0f, 64.0f, TRUE);
      m_sendPan.SetSize(3);
      m_sendPan.SetMarking(0, "L", 0.0f, 0);
      m_sendPan.SetMarking(1, "C", 64.0f, 0);
      m_sendPan.SetMarking(2, "R", 128.0f, 0);
    }
    AddRecord(new ControlInfo{kSendPanValue, RECT{c.left, c.top, c.right, c.top + L + 2}, new CString, FALSE, 0});
    float pan = 0.0f;
    if (bus != nullptr && SUCCEEDED(m_pChannel->GetSendPan(bus, &pan))) {
      const float position = PanPosition(pan);
      ApplySendPan(2, &position, kShow);
      SetAvailable(kSendPanValue, TRUE);
    } else {
      SetRecordText(kSendPanValue, kNotAvailable);
      if (m_sendPan.GetSafeHwnd() != nullptr) {
        m_sendPan.SetPos(64.0f, TRUE);
        m_sendPan.EnableWindow(FALSE);
        m_sendPan.SetWindowText(kNotAvailable);
      }
    }

    // Send level.
    const RECT levelRect{faderRow.right + 4, faderRow.top, 20, faderRow.bottom};
    if (GetSafeHwnd() != nullptr && m_sendLevel.Create(levelRect, this, kSendLevel)) {
      float minimum = 0.1f, maximum = 2.0f;
      if (bus == nullptr || FAILED(m_pChannel->GetSendLevelRange(bus, &minimum, &maximum))) {
        minimum = 0.1f;
        maximum = 2.0f;
      }
      SetupZoomFader(m_sendLevel, kSendLevel, "Kanal-Send-Pegel", "Lvl", GainToTaperPos(minimum), GainToTaperPos(maximum),
                     GainToTaperPos(maximum), FALSE);
      SetEndMarks(m_sendLevel, minimum, maximum);
    }
    AddRecord(new ControlInfo{kSendLevelValue, RECT{levelRect.left, levelRect.top, levelRect.right, levelRect.top + L + 2},
                              new CString, FALSE, 0});
    float level = 0.1f;
    if (bus != nullptr && SUCCEEDED(m_pChannel->GetSendLevel(bus, &level))) {
      ApplySendLevel(2, GainToTaperPos(level), kShow);
      SetAvailable(kSendLevelValue, TRUE);
    } else {
      if (m_sendLevel.GetSafeHwnd() != nullptr) m_sendLevel.EnableWindow(FALSE);
      SetRecordText(kSendLevelValue, kNotAvailable);
    }

    m_pSendSection = std::make_unique<CZoomFaderLabelPairSection>(&m_sendPan, &m_sendLevel, L + 2, L + 2, 14 * A + 6, 14 * A + 6);
    m_pSendSection->Show();
    m_pSendSection->MoveTo(POINT{c.left, c.top});
    if (m_sendPan.GetSafeHwnd() != nullptr) m_sendPan.ShowWindow(SW_SHOW);
    if (m_sendLevel.GetSafeHwnd() != nullptr) m_sendLevel.ShowWindow(SW_SHOW);
    m_pSendSection->GetRect(&section);
    width = std::max(width, static_cast<int>(section.right - section.left));
    c.bottom = c.top + (section.bottom - section.top);
  }

  // Mute, solo and phase.
  nextRow(kButtonSize, 6);
  const auto makeButton = [this](CConsolePaintedButton& button, Id id, const RECT& rect, const char* name) {
    AddRecord(new ControlInfo{id, rect, nullptr, FALSE, 1});
    AddTip(id, name);
    button.SetName(name);
    button.SetRangeOnce(0.0f, 1.0f);
    button.m_pOwner = this;
    button.m_nId = id;
    button.m_rect = rect;
  };
  BOOL state = FALSE;
  const BOOL hasMute = SUCCEEDED(m_pChannel->GetMute(&state)) ? TRUE : FALSE;
  if (hasMute) {
    makeButton(m_mute, kMute, RECT{c.left, c.top, c.left + kButtonSize, c.bottom}, "Kanal-Mute");
    ApplyMute(2, state, kShow);
  }
  makeButton(m_solo, kSolo, RECT{c.left + 42, c.top, c.left + 42 + kButtonSize, c.bottom}, "Kanal-Solo");
  const BOOL hasPhase = SUCCEEDED(m_pChannel->GetPhase(&state)) ? TRUE : FALSE;
  if (hasPhase) {
    makeButton(m_phase, kPhase, RECT{c.left + 63, c.top, c.left + 63 + kButtonSize, c.bottom}, "Kanal-Phase");
    ApplyPhase(2, state, kShow);
  }
  m_pButtonSection = std::make_unique<CMutePhaseSoloSection>(kButtonSize, kButtonSize, -1, hasMute, hasPhase, TRUE);
  m_pButtonSection->Show();
  m_pButtonSection->MoveTo(POINT{c.left, c.top});
  m_pButtonSection->GetRect(&section);
  width = std::max(width, static_cast<int>(section.right - section.left));
  TakeButtonCells();

  // Pan and trim.
  c.top += (section.bottom - section.top) + 6;
  c.bottom = c.top + 1;
  const RECT P = c;
  int h = 0;
  if (GetSafeHwnd() != nullptr && m_pan.Create(P, this, kPan, WS_CHILD)) {
    SetupZoomFader(m_pan, kPan, "Kanal-Pan", "Pan", 0.0f, 128.0f, 64.0f, TRUE);
    m_pan.SetSize(3);
    m_pan.SetMarking(0, "L", 0.0f, 0);
    m_pan.SetMarking(1, "C", 64.0f, 0);
    m_pan.SetMarking(2, "R", 128.0f, 0);
    RECT w{};
    m_pan.GetWindowRect(&w);
    h = w.bottom - w.top;
  }
  AddRecord(new ControlInfo{kPanValue, RECT{P.left, P.top + h, P.right, P.top + h + L + 2}, new CString, FALSE, 0});
  float pan = 0.0f;
  if (SUCCEEDED(m_pChannel->GetPan(&pan))) {
    const float position = PanPosition(pan);
    ApplyPan(2, &position, kShow);
    SetAvailable(kPanValue, TRUE);
  } else {
    if (m_pan.GetSafeHwnd() != nullptr) {
      m_pan.SetPos(64.0f, TRUE);
      m_pan.EnableWindow(FALSE);
    }
    SetRecordText(kPanValue, kNotAvailable);
  }
  if (GetSafeHwnd() != nullptr && m_trim.Create(P, this, kTrim, WS_CHILD)) {
    float minimum = 0.1f, maximum = 2.0f;
    if (FAILED(m_pChannel->GetTrimRange(&minimum, &maximum))) {
      minimum = 0.1f;
      maximum = 2.0f;
    }
    SetupZoomFader(m_trim, kTrim, "Kanaldämpfung", "Dämpfung", GainToTaperPos(minimum), GainToTaperPos(maximum),
                   GainToTaperPos(1.0f), FALSE);
    SetEndMarks(m_trim, minimum, maximum);
  }
  AddRecord(new ControlInfo{kTrimValue, RECT{P.left, P.top + h, P.right, P.top + h + L + 2}, new CString, FALSE, 0});
  float trim = 0.1f;
  if (SUCCEEDED(m_pChannel->GetTrim(&trim))) {
    ApplyTrim(2, GainToTaperPos(trim), kShow);
    SetAvailable(kTrimValue, TRUE);
  } else {
    if (m_trim.GetSafeHwnd() != nullptr) m_trim.EnableWindow(FALSE);
    SetRecordText(kTrimValue, kNotAvailable);
  }
  m_pPanSection = std::make_unique<CZoomFaderLabelPairSection>(&m_pan, &m_trim, L + 2, L + 2, 14 * A + 6, 14 * A + 6);
  m_pPanSection->Show();
  if (m_pan.GetSafeHwnd() != nullptr) m_pan.ShowWindow(SW_SHOW);
  if (m_trim.GetSafeHwnd() != nullptr) m_trim.ShowWindow(SW_SHOW);
  m_pPanSection->MoveTo(POINT{c.left, c.top});
  m_pPanSection->GetRect(&section);
  width = std::max(width, static_cast<int>(section.right - section.left));
  if (ControlInfo* r = FindRecord(kPanValue)) r->rect = m_pPanSection->GetFirstLabelRect();
  if (ControlInfo* r = FindRecord(kTrimValue)) r->rect = m_pPanSection->GetSecondLabelRect();
  c.top += (section.bottom - section.top) + 6;
  c.bottom = c.top + kFaderHeight;
  c.right = c.left + kFaderWidth;

  // Volume.
  CString volumeName;
  volumeName.Format(IsStereo() ? "%s Lautstärke links" : "%s Lautstärke", channelName.GetString());
  if (GetSafeHwnd() != nullptr && m_volume.Create(nullptr, "", WS_CHILD | WS_VISIBLE, c, this, kVolume)) {
    m_volume.m_pBackground = m_pFaderBacking;
    m_volume.m_bScaleDrawn = FALSE;
    m_volume.SetPalette(GetConsolePalette());
    MapWindow(m_volume.m_hWnd, kVolume);
    AddTip(kVolume, IsStereo() ? "Kanallautstärke links" : "Kanallautstärke");
    m_volume.SetName(volumeName);
    float minimum = 0.0f, maximum = 0.0f;
    if (SUCCEEDED(m_pChannel->GetVolumeRange(&minimum, &maximum))) {
      const float low = GainToTaperPos(minimum), high = GainToTaperPos(maximum);
      m_volume.CMFC_Fader::SetRange(low, high, low, low, high);
      m_volume.SetRangeOnce(low, high);
      m_volume.CKorvConsoleControl::SetRange(low, high);
      m_volume.SetDefault(GainToTaperPos(1.0f));
    }
    m_volume.SetColor(RGB(150, 150, 150));
    m_volume.m_pOwner = this;
    m_volume.m_nId = kVolume;
    if (!IsStereo()) m_pLastFocus = &m_volume;
  }
  AddRecord(new ControlInfo{kVolumeValue, RECT{c.left, c.bottom, c.left + 7 * A + 6, c.bottom + L + 2}, new CString, FALSE, 0});
  float volume = 0.0f, vmin = 0.0f, vmax = 0.0f;
  if (SUCCEEDED(m_pChannel->GetVolume(&volume)) && SUCCEEDED(m_pChannel->GetVolumeRange(&vmin, &vmax))) {
    ApplyVolume(kVolumeValue, 2, &m_volume, GainToTaperPos(volume), kShow);
    SetAvailable(kVolumeValue, TRUE);
  } else {
    if (m_volume.GetSafeHwnd() != nullptr) m_volume.EnableWindow(FALSE);
    SetRecordText(kVolumeValue, kNotAvailable);
  }

  // The value records' own tips.
  static const struct {
    Id id;
    const char* tip;
  } kValueTips[] = {{kSendLevelValue, "Kanal-Send-Pegel aktueller Wert"},
                    {kPanValue, "Kanal-Pan aktueller Wert"},
                    {kTrimValue, "Kanaldämpfung aktueller Wert"},
                    {kVolumeValue, "Kanallautstärke aktueller Wert"}};
  for (const auto& t : kValueTips)
    if (FindRecord(t.id) != nullptr) AddTip(t.id, t.tip);
  if (FindRecord(kSendPanValue) != nullptr && m_tips.count(kSendPanValue) == 0) AddTip(kSendPanValue, "Kanal-Send-Pan aktueller Wert");

  // Meters beside the fader.
  m_rcMeter = RECT{IsStereo() ? 66 : 35, c.top, IsStereo() ? 98 : 51, c.bottom};
  m_rcLeftPeak = RECT{m_rcMeter.left, c.top, m_rcMeter.left + 12, c.top + 16};
  m_rcRightPeak = RECT{m_rcMeter.left + 13, c.top, m_rcMeter.left + 25, c.top + 16};
  CreateMeters();
  c.bottom += L + 2;

  // The strip's size.
  width = std::max(width, IsStereo() ? 98 : 49);
  m_nWidth = width + 4;
  m_rcStrip = RECT{m_rcStrip.left, m_rcStrip.top, m_rcStrip.left + width + 4, c.bottom + 2};

  // The fader's scale.
  m_volume.m_strCaption = "dB";
  static const struct {
    const char* text;
    float db;
  } kMarks[] = {{"-60", -60}, {"-48", -48}, {"-36", -36}, {"-24", -24}, {"-18", -18},
                {"-12", -12}, {"-6", -6},   {"-3", -3},   {"0", 0}};
  m_volume.SetSize(static_cast<int>(std::size(kMarks)));
  for (int i = 0; i < static_cast<int>(std::size(kMarks)); ++i)
    m_volume.SetMarking(i, kMarks[i].text, DbToTaperPos(kMarks[i].db), 0);

  if (GetSafeHwnd() != nullptr)
    SetWindowPos(nullptr, 0, 0, m_nWidth, m_rcStrip.bottom - m_rcStrip.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  // The channel's level meter object.
  IQuaxMeterSource* source = Query<IQuaxMeterSource>(m_pChannel);
  if (source == nullptr) return FALSE;
  m_pMeterObject = CQuaxVUMeter::Create(m_pSystem, source);
  if (m_pMeterObject != nullptr) m_pMeterObject->Enable(5);
  source->Release();
  return FAILED(BindControls()) ? FALSE : TRUE;
}

HRESULT CConsoleChannelStrip::BindControls() {
  CString module;
  NameOf(m_pChannel, &module);
  GUID guid = GUID_NULL;
  if (m_pChannel == nullptr || FAILED(m_pChannel->GetGuid(&guid))) guid = GUID_NULL;
  constexpr double kUnity = 101.0 / 127.0;
  return BindAll({{&m_volume, &m_volume, kVolume, &kParamVolume, kUnity},
                  {&m_pan, &m_pan, kPan, &kParamPan, 0.5},
                  {&m_trim, &m_trim, kTrim, &kParamTrim, kUnity},
                  {&m_mute, nullptr, kMute, &kParamMute, 0.0},
                  {&m_solo, nullptr, kSolo, &kParamSolo, 0.0},
                  {&m_phase, nullptr, kPhase, &kParamPhase, 0.0},
                  {&m_sendPrePost, nullptr, kSendPrePost, &kParamSendPrePost, 0.0},
                  {&m_sendMute, nullptr, kSendMute, &kParamSendMute, 0.0},
                  {&m_sendLevel, &m_sendLevel, kSendLevel, &kParamSendLevel, kUnity},
                  {&m_sendPan, &m_sendPan, kSendPan, &kParamSendPan, 0.5}},
                 module, &kChannelContainer, m_nChannelIndex, &guid);
}

// ---- values ----

BOOL CConsoleChannelStrip::ApplyVolume(EStripControlIds record, int source, CKorvConsoleControl* fader, float position, DWORD flags) {
  if ((flags & kToHardware) != 0) {
    if (m_pChannel == nullptr || FAILED(m_pChannel->SetVolume(DbToGain(TaperPosToDb(position))))) return FALSE;
    if (fader != nullptr) WriteParameter(*fader, source, position);
    MarkModified();
  }
  if ((flags & kShow) != 0 && fader == &m_volume && m_volume.GetSafeHwnd() != nullptr) m_volume.CMFC_Fader::SetValue(position, TRUE);
  SetRecordText(record, DbText(position), FALSE);
  if (fader != nullptr) m_hardwarePositions[fader] = position;
  return TRUE;
}

BOOL CConsoleChannelStrip::ApplyPan(int source, const float* position, DWORD flags) {
  const float pan = PanOfPosition(*position);
  if ((flags & kToHardware) != 0) {
    if (m_pChannel == nullptr || FAILED(m_pChannel->SetPan(pan))) return FALSE;
    WriteParameter(m_pan, source, *position);
    MarkModified();
  }
  if ((flags & kShow) != 0 && m_pan.GetSafeHwnd() != nullptr) m_pan.SetPos(*position, TRUE);
  SetRecordText(kPanValue, PanText(pan));
  m_hardwarePositions[&m_pan] = *position;
  return TRUE;
}

BOOL CConsoleChannelStrip::ApplyTrim(int source, float position, DWORD flags) {
  if ((flags & kToHardware) != 0) {
    if (m_pChannel == nullptr || FAILED(m_pChannel->SetTrim(TaperPosToGain(position)))) return FALSE;
    WriteParameter(m_trim, source, position);
    MarkModified();
  }
  if ((flags & kShow) != 0 && m_trim.GetSafeHwnd() != nullptr) m_trim.SetPos(position, TRUE);
  SetRecordText(kTrimValue, DbText(position));
  m_hardwarePositions[&m_trim] = position;
  return TRUE;
}

BOOL CConsoleChannelStrip::ApplyMute(int source, int state, DWORD flags) {
  return ApplySwitch(m_mute, kMute, TRUE, source, state, flags, m_pChannel, [this](BOOL on) { return m_pChannel->SetMute(on); });
}

BOOL CConsoleChannelStrip::ApplyPhase(int source, int state, DWORD flags) {
  return ApplySwitch(m_phase, kPhase, TRUE, source, state, flags, m_pChannel, [this](BOOL on) { return m_pChannel->SetPhase(on); });
}

void CConsoleChannelStrip::ApplySolo(int source, int state, DWORD flags) {
  if (source != 3) m_solo.NotifyPosition(state != 0 ? 1.0f : 0.0f);
  ApplyMute(source, state == 0 ? 1 : 0, flags);
}

BOOL CConsoleChannelStrip::ApplySendPrePost(int source, int state, DWORD flags) {
  return ApplySwitch(m_sendPrePost, kSendPrePost, FALSE, source, state, flags, m_pChannel, [this](BOOL on) {
    return CurrentBus() != nullptr ? m_pChannel->SetSendPrePost(CurrentBus(), on) : E_FAIL;
  });
}

BOOL CConsoleChannelStrip::ApplySendMute(int source, int state, DWORD flags) {
  return ApplySwitch(m_sendMute, kSendMute, FALSE, source, state, flags, m_pChannel, [this](BOOL on) {
    return CurrentBus() != nullptr ? m_pChannel->SetSendMute(CurrentBus(), on) : E_FAIL;
  });
}

BOOL CConsoleChannelStrip::ApplySendPan(int source, const float* position, DWORD flags) {
  const float pan = PanOfPosition(*position);
  if ((flags & kToHardware) != 0) {
    IQuaxBus* bus = CurrentBus();
    if (bus == nullptr || FAILED(m_pChannel->SetSendPan(bus, pan))) return FALSE;
    WriteParameter(m_sendPan, source, *position);
    MarkModified();
  }
  if ((flags & kShow) != 0 && m_sendPan.GetSafeHwnd() != nullptr) m_sendPan.SetPos(*position, TRUE);
  SetRecordText(kSendPanValue, PanText(pan));
  AddTip(kSendPanValue, PanText(pan));
  m_hardwarePositions[&m_sendPan] = *position;
  return TRUE;
}

BOOL CConsoleChannelStrip::ApplySendLevel(int source, float position, DWORD flags) {
  if ((flags & kToHardware) != 0) {
    IQuaxBus* bus = CurrentBus();
    if (bus == nullptr || FAILED(m_pChannel->SetSendLevel(bus, TaperPosToGain(position)))) return FALSE;
    WriteParameter(m_sendLevel, source, position);
    MarkModified();
  }
  if ((flags & kShow) != 0 && m_sendLevel.GetSafeHwnd() != nullptr) m_sendLevel.SetPos(position, TRUE);
  SetRecordText(kSendLevelValue, DbText(position));
  m_hardwarePositions[&m_sendLevel] = position;
  return TRUE;
}

BOOL CConsoleChannelStrip::ApplyInput(IUnknown* input, DWORD flags) {
  if (input == nullptr) return FALSE;
  if ((flags & kToHardware) != 0) {
    IQuaxInputSelect* select = Query<IQuaxInputSelect>(m_pChannel);
    if (select == nullptr) return FALSE;
    const HRESULT hr = select->SetInput(input);
    select->Release();
    if (FAILED(hr)) return FALSE;
    MarkModified();
  }
  CString name;
  NameOf(input, &name);
  if ((flags & kShow) != 0) SetRecordText(kInput, name);
  AddTip(kInput, "Eingang: " + name);
  return TRUE;
}

void CConsoleChannelStrip::ApplyButtonState(EStripControlIds id, DWORD flags) {
  CConsolePaintedButton* button = nullptr;
  switch (id) {
    case kMute: button = &m_mute; break;
    case kSolo: button = &m_solo; break;
    case kSendPrePost: button = &m_sendPrePost; break;
    case kSendMute: button = &m_sendMute; break;
    case kPhase: button = &m_phase; break;
    default: return;
  }
  const int state = static_cast<int>(button->GetValue());
  const int source = button->GetValueSource();
  switch (id) {
    case kMute: ApplyMute(source, state, flags); break;
    case kSolo:
      // A solo through the parameter runs the whole solo, once per change.
      if ((state != 0) != (m_bSolo != FALSE)) ToggleSolo(source);
      break;
    case kSendPrePost: ApplySendPrePost(source, state, flags); break;
    case kSendMute: ApplySendMute(source, state, flags); break;
    default: ApplyPhase(source, state, flags); break;
  }
}

// ---- fader notifications ----

void CConsoleChannelStrip::ApplyFader(CKorvConsoleControl& control, int source) {
  const float value = control.GetValue();
  // The parameter's answer to the strip's own write (as at binding) is what the hardware holds.
  if (const auto it = m_hardwarePositions.find(&control); source == 3 && it != m_hardwarePositions.end() && it->second == value)
    return;
  if (&control == &m_volume) {
    ApplyVolume(kVolumeValue, source, &m_volume, value, kToHardware);
  } else if (&control == &m_pan) {
    ApplyPan(source, &value, kToHardware);
  } else if (&control == &m_trim) {
    ApplyTrim(source, value, kToHardware);
  } else if (&control == &m_sendPan) {
    ApplySendPan(source, &value, kToHardware);
  } else if (&control == &m_sendLevel) {
    ApplySendLevel(source, value, kToHardware);
  }
}

BOOL CConsoleChannelStrip::HandleFaderNotify(CKorvConsoleControl& control, CWnd& window, UINT code, bool volume) {
  auto* view = dynamic_cast<CKorvConsoleView*>(m_pView);
  const auto apply = [&] { ApplyFader(control, 2); };
  const auto automated = [&] {
    if (control.GetValueSource() == 3) ApplyFader(control, 3);
  };
  const auto beginTouch = [&] {
    // The user takes the fader over: its changes are no longer the parameter's.
    control.CBaseConsoleControl::SetValue(control.GetValue(), 0);
    if (view != nullptr) view->SetContextControl(&control);
  };
  const auto endTouch = [&] {
    if (view != nullptr) view->ClearContextControl();
  };
  const auto menuAt = [&](int x, int y) {
    if (m_pView != nullptr) m_pView->ShowControlMenu(&control, x, y);
  };
  switch (code) {
    case 0x0100:
      if ((::GetKeyState(VK_APPS) & 0x8000) != 0) {
        RECT r{};
        window.GetWindowRect(&r);
        ShowControlMenu(r, &control, FALSE);
      } else {
        apply();
      }
      break;
    case 0x0101: endTouch(); break;
    case 0x0203: apply(); break;
    case 0x0204: {
      RECT r{};
      window.GetWindowRect(&r);
      if (!volume) {
        menuAt(r.left, r.top);
      } else {
        POINT p{};
        if (m_volume.GetRightClickPoint(&p)) menuAt(r.left + p.x, r.top + p.y);
      }
      break;
    }
    default:
      if (volume) {
        if (code == 0x0200) apply();
        else if (code == 0x0201) {
          beginTouch();
          apply();
        } else if (code == 0x0202) endTouch();
        else if (code == 0x8000) automated();
      } else {
        if (code == 0x8000) endTouch();
        else if (code == 0x8001) automated();
        else if (code == 0x8002) {
          beginTouch();
          apply();
        } else if (code == 0x8005) apply();
      }
      break;
  }
  return TRUE;
}

BOOL CConsoleChannelStrip::OnVolumeNotify(UINT code) { return HandleFaderNotify(m_volume, m_volume, code, true); }
BOOL CConsoleChannelStrip::OnPanNotify(UINT code) { return HandleFaderNotify(m_pan, m_pan, code, false); }
BOOL CConsoleChannelStrip::OnTrimNotify(UINT code) { return HandleFaderNotify(m_trim, m_trim, code, false); }
BOOL CConsoleChannelStrip::OnSendPanNotify(UINT code) { return HandleFaderNotify(m_sendPan, m_sendPan, code, false); }
BOOL CConsoleChannelStrip::OnSendLevelNotify(UINT code) { return HandleFaderNotify(m_sendLevel, m_sendLevel, code, false); }

// ---- refresh ----

BOOL CConsoleChannelStrip::RefreshControls() {
  if (m_pChannel == nullptr) return FALSE;
  if (IQuaxEffects* effects = Query<IQuaxEffects>(m_pChannel)) {
    m_patchPoint.SetEffectsSource(effects, 2, TRUE);
    effects->Release();
  }
  if (IQuaxBus* bus = CurrentBus()) {
    BOOL state = FALSE;
    if (FAILED(m_pChannel->GetSendPrePost(bus, &state))) {
      ApplySendPrePost(2, 0, kShow);
      SetAvailable(kSendPrePost, FALSE);
    } else {
      ApplySendPrePost(2, state, kShow);
    }
    if (FAILED(m_pChannel->GetSendMute(bus, &state))) SetAvailable(kSendMute, FALSE);
    else ApplySendMute(2, state, kShow);
    float pan = 0.0f;
    if (FAILED(m_pChannel->GetSendPan(bus, &pan))) {
      m_sendPan.SetValue(64.0f, 2);
      if (m_sendPan.GetSafeHwnd() != nullptr) m_sendPan.EnableWindow(FALSE);
      SetAvailable(kSendPanValue, FALSE);
    } else {
      const float position = PanPosition(pan);
      ApplySendPan(2, &position, kShow);
    }
    float level = 0.0f;
    if (FAILED(m_pChannel->GetSendLevel(bus, &level))) {
      if (m_sendLevel.GetSafeHwnd() != nullptr) m_sendLevel.EnableWindow(FALSE);
      SetRecordText(kSendLevelValue, kNotAvailable);
    } else {
      ApplySendLevel(2, GainToTaperPos(level), kShow);
    }
  }
  BOOL state = FALSE;
  if (FAILED(m_pChannel->GetMute(&state))) SetAvailable(kMute, FALSE);
  else ApplyMute(2, state, kShow);
  if (FAILED(m_pChannel->GetPhase(&state))) SetAvailable(kPhase, FALSE);
  else ApplyPhase(2, state, kShow);
  float pan = 0.0f;
  if (FAILED(m_pChannel->GetPan(&pan))) {
    if (m_pan.GetSafeHwnd() != nullptr) m_pan.EnableWindow(FALSE);
    m_pan.SetValue(64.0f, 2);
    SetRecordText(kPanValue, kNotAvailable);
  } else {
    const float position = PanPosition(pan);
    ApplyPan(2, &position, kShow);
  }
  float trim = 0.1f;
  if (FAILED(m_pChannel->GetTrim(&trim))) {
    if (m_trim.GetSafeHwnd() != nullptr) m_trim.EnableWindow(FALSE);
    SetRecordText(kTrimValue, kNotAvailable);
  } else {
    ApplyTrim(2, GainToTaperPos(trim), kShow);
  }
  float volume = 0.0f, vmin = 0.0f, vmax = 0.0f;
  if (SUCCEEDED(m_pChannel->GetVolume(&volume)) && SUCCEEDED(m_pChannel->GetVolumeRange(&vmin, &vmax))) {
    ApplyVolume(kVolumeValue, 2, &m_volume, GainToTaperPos(volume), kShow);
  } else {
    if (m_volume.GetSafeHwnd() != nullptr) m_volume.EnableWindow(FALSE);
    SetRecordText(kVolumeValue, kNotAvailable);
  }
  return TRUE;
}

// ---- sends ----

void CConsoleChannelStrip::ShowCurrentSend() {
  IQuaxBus* bus = CurrentBus();
  if (bus == nullptr) return;
  CString name;
  if (NameOf(bus, &name)) {
    SetRecordText(kSendBusName, name);
    AddTip(kSendBusName, "Bus-Send: " + name);
  }
  BOOL state = FALSE;
  if (SUCCEEDED(m_pChannel->GetSendPrePost(bus, &state))) {
    SetAvailable(kSendPrePost, TRUE);
    ApplySendPrePost(2, state, kShow);
  } else {
    ApplySendPrePost(2, 0, kShow);
    SetAvailable(kSendPrePost, TRUE);
  }
  if (SUCCEEDED(m_pChannel->GetSendMute(bus, &state))) {
    SetAvailable(kSendMute, TRUE);
    ApplySendMute(2, state, kShow);
  } else {
    ApplySendMute(2, 0, kShow);
    SetAvailable(kSendMute, TRUE);
  }
  float level = 0.0f;
  if (SUCCEEDED(m_pChannel->GetSendLevel(bus, &level))) {
    if (m_sendLevel.GetSafeHwnd() != nullptr) m_sendLevel.EnableWindow(TRUE);
    ApplySendLevel(2, GainToTaperPos(level), kShow);
  } else {
    if (m_sendLevel.GetSafeHwnd() != nullptr) m_sendLevel.EnableWindow(FALSE);
    SetAvailable(kSendLevelValue, FALSE);
    SetRecordText(kSendLevelValue, kNotAvailable);
  }
  float pan = 0.0f;
  if (SUCCEEDED(m_pChannel->GetSendPan(bus, &pan))) {
    if (m_sendPan.GetSafeHwnd() != nullptr) m_sendPan.EnableWindow(TRUE);
    SetAvailable(kSendPanValue, TRUE);
    const float position = PanPosition(pan);
    ApplySendPan(2, &position, kShow);
  } else {
    if (m_sendPan.GetSafeHwnd() != nullptr) m_sendPan.EnableWindow(FALSE);
    m_sendPan.SetValue(64.0f, 2);
    SetAvailable(kSendPanValue, FALSE);
    SetRecordText(kSendPanValue, kNotAvailable);
  }
}

void CConsoleChannelStrip::SelectPreviousSend() {
  if (m_nCurrentSend > 0) {
    --m_nCurrentSend;
    ShowCurrentSend();
  }
}

void CConsoleChannelStrip::SelectNextSend() {
  if (m_nCurrentSend >= 0 && m_nCurrentSend < static_cast<int>(m_sendBuses.size()) - 1) {
    ++m_nCurrentSend;
    ShowCurrentSend();
  }
}

void CConsoleChannelStrip::OnSendMenuCommand(UINT id) {
  const size_t k = id - kFirstSendCommand;
  m_bSendMenuOpen = FALSE;
  IQuaxBus* chosen = k < m_menuBuses.size() ? m_menuBuses[k] : nullptr;
  m_menuBuses.clear();
  // The menu lists only named buses: the choice is found among all of them.
  const auto it = std::find(m_sendBuses.begin(), m_sendBuses.end(), chosen);
  if (chosen == nullptr || it == m_sendBuses.end()) return;
  m_nCurrentSend = static_cast<int>(it - m_sendBuses.begin());
  ShowCurrentSend();
}

HMENU CConsoleChannelStrip::BuildSendMenu() {
  m_menuBuses.clear();
  if (FindRecord(kSendBusName) == nullptr || m_sendBuses.empty()) return nullptr;
  HMENU menu = ::CreatePopupMenu();
  UINT id = kFirstSendCommand;
  for (size_t i = 0; i < m_sendBuses.size() && id <= kLastSendCommand; ++i) {
    IQuaxBus* bus = m_sendBuses[i];
    CString name;
    if (!NameOf(bus, &name)) continue;
    BOOL mute = FALSE;
    if (SUCCEEDED(m_pChannel->GetSendMute(bus, &mute)) && mute) name += " - Mute";
    ::AppendMenu(menu, MF_STRING, id, name.GetString());
    if (static_cast<int>(i) == m_nCurrentSend) ::CheckMenuItem(menu, id, MF_BYCOMMAND | MF_CHECKED);
    m_menuBuses.push_back(bus);
    ++id;
  }
  return menu;
}

void CConsoleChannelStrip::TrackMenu(HMENU menu, EStripControlIds recordId) {
  const ControlInfo* record = FindRecord(recordId);
  if (menu == nullptr || record == nullptr) {
    if (menu != nullptr) ::DestroyMenu(menu);
    return;
  }
  POINT at{record->rect.left, record->rect.bottom};
  if (GetSafeHwnd() != nullptr) ClientToScreen(&at);
  UINT chosen = 0;
  if (::GetMenuItemCount(menu) > 0) {
    if (g_track != nullptr) {
      chosen = g_track(menu, at.x, at.y, this);
    } else if (GetSafeHwnd() != nullptr) {
      chosen = static_cast<UINT>(::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr));
    }
  }
  ::DestroyMenu(menu);
  if (chosen != 0) OnCommand(MAKEWPARAM(chosen, 0), 0);
  // Closed without a choice: its items are no longer on offer.
  m_bInputMenuOpen = FALSE;
  m_bSendMenuOpen = FALSE;
  ReleaseInputs();
  m_menuBuses.clear();
}

void CConsoleChannelStrip::ShowSendMenu() {
  HMENU menu = BuildSendMenu();
  if (FindRecord(kSendBusName) == nullptr) return;
  m_bSendMenuOpen = TRUE;
  TrackMenu(menu, kSendBusName);
}

// ---- inputs ----

void CConsoleChannelStrip::ReleaseInputs() {
  for (IUnknown* input : m_inputs) input->Release();
  m_inputs.clear();
}

std::vector<IUnknown*> CConsoleChannelStrip::NamedInputs(IQuaxInputSelect* select) {
  std::vector<IUnknown*> inputs;
  IQuaxEnum* items = nullptr;
  if (select == nullptr || FAILED(select->EnumInputs(&items)) || items == nullptr) return inputs;
  IUnknown* input = nullptr;
  while (items->Next(1, &input, nullptr) == S_OK) {
    CString name;
    if (NameOf(input, &name)) {
      inputs.push_back(input);
    } else {
      input->Release();
    }
  }
  items->Release();
  return inputs;
}

HMENU CConsoleChannelStrip::BuildInputMenu() {
  ReleaseInputs();
  if (FindRecord(kInput) == nullptr) return nullptr;
  HMENU menu = ::CreatePopupMenu();
  IQuaxInputSelect* select = Query<IQuaxInputSelect>(m_pChannel);
  IQuaxEnum* items = nullptr;
  IUnknown* current = nullptr;
  if (select != nullptr && SUCCEEDED(select->EnumInputs(&items)) && items != nullptr && SUCCEEDED(select->GetInput(&current))) {
    IUnknown* input = nullptr;
    std::vector<CString> texts;
    while (items->Next(1, &input, nullptr) == S_OK) {
      CString name;
      const UINT id = kFirstInputCommand + static_cast<UINT>(m_inputs.size());
      if (!NameOf(input, &name) || id > kLastInputCommand) {
        input->Release();
        continue;
      }
      size_t at = 0;
      while (at < texts.size() && std::strcmp(texts[at].GetString(), name.GetString()) <= 0) ++at;
      ::InsertMenu(menu, static_cast<UINT>(at), MF_BYPOSITION | MF_STRING, id, name.GetString());
      texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at), name);
      if (input == current) ::CheckMenuItem(menu, id, MF_BYCOMMAND | MF_CHECKED);
      m_inputs.push_back(input);
    }
  }
  if (items != nullptr) items->Release();
  if (current != nullptr) current->Release();
  if (select != nullptr) select->Release();
  return menu;
}

void CConsoleChannelStrip::ShowInputMenu() {
  HMENU menu = BuildInputMenu();
  if (menu == nullptr) return;
  m_bInputMenuOpen = TRUE;
  TrackMenu(menu, kInput);
}

void CConsoleChannelStrip::OnInputMenuCommand(UINT id) {
  const size_t k = id - kFirstInputCommand;
  m_bInputMenuOpen = FALSE;
  if (k < m_inputs.size()) ApplyInput(m_inputs[k], kToHardware | kShow);
  ReleaseInputs();
}

void CConsoleChannelStrip::StepInput(int step) {
  IQuaxInputSelect* select = Query<IQuaxInputSelect>(m_pChannel);
  std::vector<IUnknown*> inputs = NamedInputs(select);
  IUnknown* current = nullptr;
  if (!inputs.empty() && SUCCEEDED(select->GetInput(&current))) {
    const auto it = std::find(inputs.begin(), inputs.end(), current);
    const std::ptrdiff_t at = it - inputs.begin() + step;
    if (it != inputs.end() && at >= 0 && at < static_cast<std::ptrdiff_t>(inputs.size()))
      ApplyInput(inputs[static_cast<size_t>(at)], kToHardware | kShow);
  }
  if (current != nullptr) current->Release();
  for (IUnknown* input : inputs) input->Release();
  if (select != nullptr) select->Release();
}

void CConsoleChannelStrip::SelectPreviousInput() { StepInput(-1); }
void CConsoleChannelStrip::SelectNextInput() { StepInput(1); }

// ---- solo ----

void CConsoleChannelStrip::ToggleSolo(int source) {
  if (!IsRecordAvailable(kSolo)) return;
  m_bSolo = m_bSolo ? FALSE : TRUE;
  m_solo.SetValue(m_bSolo ? 1.0f : 0.0f, 2);
  InvalidateRecord(kSolo, TRUE);
  CQuadexConsoleView* view = QuadexView();
  if (view != nullptr) view->OnChannelSoloChanged(m_bSolo, this);
  if (m_bSolo) {
    ApplySolo(source, 1, kToHardware | kShow);
  } else {
    // The solo parameter follows the end of a solo too.
    if (source != 3) m_solo.NotifyPosition(0.0f);
    if (view != nullptr && view->IsAnySolo()) ApplyMute(2, 1, kToHardware | kShow);
  }
}

void CConsoleChannelStrip::OnSoloStateChanged(BOOL anySolo, CConsoleChannelStrip* source) {
  if (!anySolo) {
    ApplyMute(2, m_bSavedMute, kToHardware | kShow);
    return;
  }
  BOOL mute = FALSE;
  if (m_pChannel != nullptr && SUCCEEDED(m_pChannel->GetMute(&mute))) m_bSavedMute = mute;
  if (source != this && !m_bSolo) ApplyMute(2, 1, kToHardware | kShow);
}

// ---- commands, mouse and keys ----

BOOL CConsoleChannelStrip::ToggleButton(EStripControlIds id) {
  if (!IsRecordAvailable(id) || m_pChannel == nullptr) return FALSE;
  BOOL state = FALSE;
  switch (id) {
    case kMute:
      if (QuadexView() != nullptr && QuadexView()->IsAnySolo()) return FALSE;
      if (FAILED(m_pChannel->GetMute(&state))) return FALSE;
      return ApplyMute(2, state ? 0 : 1, kToHardware | kShow);
    case kPhase:
      if (FAILED(m_pChannel->GetPhase(&state))) return FALSE;
      ShowTouch(kPhase);
      return ApplyPhase(2, state ? 0 : 1, kToHardware | kShow);
    case kSendPrePost:
      if (CurrentBus() == nullptr || FAILED(m_pChannel->GetSendPrePost(CurrentBus(), &state))) return FALSE;
      return ApplySendPrePost(2, state ? 0 : 1, kToHardware | kShow);
    case kSendMute:
      if (CurrentBus() == nullptr || FAILED(m_pChannel->GetSendMute(CurrentBus(), &state))) return FALSE;
      return ApplySendMute(2, state ? 0 : 1, kToHardware | kShow);
    default: return FALSE;
  }
}

void CConsoleChannelStrip::ShowTouch(EStripControlIds id) {
  if (auto* view = dynamic_cast<CKorvConsoleView*>(m_pView)) view->SetContextControl(GetControl(id));
}

BOOL CConsoleChannelStrip::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  const EStripControlIds control = lParam != 0 ? IdFromWindow(reinterpret_cast<HWND>(lParam)) : static_cast<EStripControlIds>(0);
  if (code == 0x0100 && control != 0 && HandleNavigationKey(control)) return TRUE;
  OnGangGesture(control, code, 0);
  if (lParam == 0) {
    if (id >= kFirstInputCommand && id <= kLastInputCommand && m_bInputMenuOpen) OnInputMenuCommand(id);
    if (id >= kFirstSendCommand && id <= kLastSendCommand && m_bSendMenuOpen) OnSendMenuCommand(id);
    return TRUE;
  }
  switch (control) {
    case kEffectsBin:
      // The context-menu key opens the strip's menu, only with Ctrl held.
      if (code == 0x0100 && (::GetKeyState(VK_APPS) & 0x8000) != 0) {
        RECT r{};
        m_patchPoint.GetWindowRect(&r);
        ShowControlMenu(r, nullptr, FALSE);
      }
      if (code == 0x0203) {
        const int index = m_patchPoint.GetSelectedIndex();
        if (IQuaxEffects* effects = m_patchPoint.GetEffects()) {
          IUnknown* effect = nullptr;
          if (SUCCEEDED(effects->GetEffect(index, &effect)) && effect != nullptr) {
            effect->Release();
            OpenEffectProperties(index, effects, m_pView);
          }
          effects->Release();
        }
      }
      return TRUE;
    case kVolume: return OnVolumeNotify(code);
    case kPan: return OnPanNotify(code);
    case kTrim: return OnTrimNotify(code);
    case kSendPan: return OnSendPanNotify(code);
    case kSendLevel: return OnSendLevelNotify(code);
    default: return TRUE;
  }
}

void CConsoleChannelStrip::OnLButtonDown(UINT, CPoint point) {
  ControlInfo* hit = HitTest(POINT{point.x, point.y});
  if (hit == nullptr) return;
  const EStripControlIds id = hit->id;
  OnGangGesture(id, WM_LBUTTONDOWN, 0);
  switch (id) {
    case kMute:
      if (!IsRecordAvailable(kMute) || (QuadexView() != nullptr && QuadexView()->IsAnySolo())) return;
      ShowTouch(kMute);
      ToggleButton(kMute);
      break;
    case kSolo:
      if (!IsRecordAvailable(kSolo)) return;
      ToggleSolo(2);
      break;
    case kInput: ShowInputMenu(); break;
    case kSendBusName: ShowSendMenu(); break;
    case kSendPrePost:
    case kSendMute:
      if (!IsRecordAvailable(id)) return;
      ShowTouch(id);
      ToggleButton(id);
      break;
    case kPhase:
      if (!IsRecordAvailable(id)) return;
      ToggleButton(id);
      break;
    default: return;
  }
  SelectRecord(id);
}

void CConsoleChannelStrip::OnLButtonUp(UINT, CPoint point) { EndGestureAt(POINT{point.x, point.y}); }

void CConsoleChannelStrip::OnRButtonDown(UINT flags, CPoint point) { OnRightButton(flags, point.x, point.y); }

void CConsoleChannelStrip::OnRightButton(UINT, int x, int y) {
  const ControlInfo* hit = HitTest(POINT{x, y});
  POINT at{x, y};
  if (GetSafeHwnd() != nullptr) ClientToScreen(&at);
  if (m_pView == nullptr) return;
  if (hit == nullptr) {
    m_pView->ShowStripMenu(this, at.x, at.y);
    return;
  }
  switch (hit->id) {
    case kMute:
    case kSendPrePost:
    case kSendMute:
    case kPhase: m_pView->ShowButtonMenu(GetControl(hit->id), at.x, at.y); break;
    default: break;
  }
}

void CConsoleChannelStrip::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  const EStripControlIds selected = GetSelectedRecord();
  const auto post = [this, key, repeat, flags] {
    if (m_pView != nullptr && m_pView->GetSafeHwnd() != nullptr) m_pView->PostMessage(WM_KEYDOWN, key, MAKELPARAM(repeat, flags));
  };
  if (selected != 0) OnGangGesture(selected, WM_KEYDOWN, key);
  const bool handled = [&] {
    switch (selected) {
      case kMute:
      case kInput:
      case kSendBusName:
      case kSendPrePost:
      case kSendMute:
      case kPhase: break;
      default: return false;
    }
    if (TabFromRecord(selected, key)) return true;
    if (selected == kInput || selected == kSendBusName) {
      const bool input = selected == kInput;
      switch (key) {
        case VK_RETURN: input ? ShowInputMenu() : ShowSendMenu(); return true;
        case VK_UP: input ? SelectPreviousInput() : SelectPreviousSend(); return true;
        case VK_DOWN: input ? SelectNextInput() : SelectNextSend(); return true;
        default: return false;
      }
    }
    if (key == VK_RETURN) {
      ToggleButton(selected);
      return true;
    }
    if (key == VK_APPS) {
      const ControlInfo* record = FindRecord(selected);
      POINT at{record->rect.left, record->rect.bottom};
      if (GetSafeHwnd() != nullptr) ClientToScreen(&at);
      if (m_pView != nullptr) m_pView->ShowButtonMenu(GetControl(selected), at.x, at.y);
      return true;
    }
    return false;
  }();
  if (!handled) post();
}

void CConsoleChannelStrip::OnKeyUp(UINT key, UINT repeat, UINT flags) { ForwardKeyUp(key, repeat, flags); }

void CConsoleChannelStrip::OnKillFocus(CWnd*) { ClearRecordSelection(this); }

// ---- focus ----

void CConsoleChannelStrip::FocusStrip(BOOL first) {
  CWnd* target = first ? m_pFirstFocus : m_pLastFocus;
  if (target != nullptr && target->GetSafeHwnd() != nullptr) target->SetFocus();
  if (!m_bFocused) {
    m_bFocused = TRUE;
    if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
  }
}

namespace {
// What a focus step moves to: a window, a record, or nothing.
struct FocusStep {
  CWnd* window;
  Id record;
  bool leave;  // the focus leaves the strip (FALSE)
};
}  // namespace

BOOL CConsoleChannelStrip::TakeFocusStep(CWnd* window, EStripControlIds record, bool leave) {
  if (leave) return FALSE;
  if (window != nullptr) {
    ClearRecordSelection(this);
    if (window->GetSafeHwnd() != nullptr) window->SetFocus();
  } else if (FindRecord(record) != nullptr) {
    SelectRecord(record);
  }
  return TRUE;
}

BOOL CConsoleChannelStrip::FocusNext(EStripControlIds current) {
  const Id none = static_cast<Id>(0);
  FocusStep step{nullptr, none, false};
  switch (current) {
    case kInput: step.window = &m_patchPoint; break;
    case kSendMute: step.window = &m_sendPan; break;
    case kSendPan: step.window = &m_sendLevel; break;
    case kSendLevel: step.record = kMute; break;
    case kMute: step.record = kPhase; break;
    case kPhase: step.window = &m_pan; break;
    case kPan: step.window = &m_trim; break;
    case kTrim: step.window = &m_volume; break;
    case kVolume:
    case kMeter: step.leave = true; break;
    default: return TRUE;
  }
  return TakeFocusStep(step.window, step.record, step.leave);
}

BOOL CConsoleChannelStrip::FocusPrevious(EStripControlIds current) {
  const Id none = static_cast<Id>(0);
  FocusStep step{nullptr, none, false};
  switch (current) {
    case kInput: step.leave = true; break;
    case kSendBusName: step.window = &m_patchPoint; break;
    case kSendLevel: step.window = &m_sendPan; break;
    case kMute: step.window = &m_sendLevel; break;
    case kPhase: step.record = kMute; break;
    case kPan: step.record = kPhase; break;
    case kTrim: step.window = &m_pan; break;
    case kVolume: step.window = &m_trim; break;
    case kMeter: step.window = &m_volume; break;
    default: return TRUE;
  }
  return TakeFocusStep(step.window, step.record, step.leave);
}

CBaseConsoleControl* CConsoleChannelStrip::GetControl(EStripControlIds id) {
  switch (id) {
    case kMute: return &m_mute;
    case kVolume: return &m_volume;
    case kPan: return &m_pan;
    case kTrim: return &m_trim;
    case kSendPrePost: return &m_sendPrePost;
    case kSendMute: return &m_sendMute;
    case kSendPan: return &m_sendPan;
    case kSendLevel: return &m_sendLevel;
    case kPhase: return &m_phase;
    default: return nullptr;
  }
}

void CConsoleChannelStrip::CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) {
  for (CBaseConsoleControl* control : {static_cast<CBaseConsoleControl*>(&m_sendPan), static_cast<CBaseConsoleControl*>(&m_sendLevel),
                                       static_cast<CBaseConsoleControl*>(&m_pan), static_cast<CBaseConsoleControl*>(&m_trim),
                                       static_cast<CBaseConsoleControl*>(&m_volume)})
    list.push_back(control);
}

// ---- meters ----

void CConsoleChannelStrip::UpdateMeters() {
  if (m_pMeterObject == nullptr) return;
  if (m_pMeter != nullptr) {
    m_pMeter->Update();
    return;
  }
  if (m_pLeftPeak != nullptr) m_pLeftPeak->Update(m_pMeterObject, 0);
  if (m_pRightPeak != nullptr) m_pRightPeak->Update(m_pMeterObject, 1);
}

void CConsoleChannelStrip::OnUpdate(CWnd*, DWORD hint, DWORD) {
  if (hint != 24) return;
  g_lowColour = DisplayColours() <= 256 ? TRUE : FALSE;
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

// ---- layout ----

void CConsoleChannelStrip::MoveStrip(int x, int y, BOOL resize) {
  CBaseConsoleStrip::MoveStrip(x, y, resize);
  if (m_bCreated) {
    const int left = m_rcCursor.left;
    int top = m_rcCursor.top + 1;
    const auto moveRecord = [this, left](Id id, int at) -> int {
      ControlInfo* r = FindRecord(id);
      if (r == nullptr) return 0;
      ::OffsetRect(&r->rect, left - r->rect.left, at - r->rect.top);
      InvalidateRecord(id, FALSE);
      return r->rect.bottom - r->rect.top;
    };
    top += moveRecord(kInput, top) + 1;
    RECT section{};
    if (m_pPatchSection != nullptr) {
      m_pPatchSection->MoveTo(POINT{left, top});
      m_pPatchSection->GetRect(&section);
      top += (section.bottom - section.top) + 6;
    }
    top += moveRecord(kSendBusName, top) + 1;
    int h = 0, w = 1;
    if (ControlInfo* r = FindRecord(kSendPrePost)) {
      ::OffsetRect(&r->rect, left + 1 - r->rect.left, top - r->rect.top);
      InvalidateRecord(kSendPrePost, FALSE);
      h = r->rect.bottom - r->rect.top;
      w = r->rect.right - r->rect.left;
    }
    if (ControlInfo* r = FindRecord(kSendMute)) {
      ::OffsetRect(&r->rect, left + w + 1 - r->rect.left, top - r->rect.top);
      InvalidateRecord(kSendMute, FALSE);
      h = std::max(h, static_cast<int>(r->rect.bottom - r->rect.top));
    }
    top += h + 1;
    if (m_pSendSection != nullptr) {
      m_pSendSection->MoveTo(POINT{left, top});
      TakeLabels();
    }
    // The bottom block hangs from the window's bottom.
    RECT client{};
    if (GetSafeHwnd() != nullptr) GetClientRect(&client);
    int faderTop = top;
    if (ControlInfo* r = FindRecord(kVolumeValue)) {
      const int height = r->rect.bottom - r->rect.top;
      const int valueTop = client.bottom - height - 2;
      ::OffsetRect(&r->rect, left - r->rect.left, valueTop - r->rect.top);
      InvalidateRecord(kVolumeValue, FALSE);
      faderTop = valueTop - kFaderHeight;
    }
    if (m_volume.GetSafeHwnd() != nullptr)
      m_volume.SetWindowPos(nullptr, left, faderTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    const int offset = IsStereo() ? 66 : 33;
    ::OffsetRect(&m_rcMeter, left + offset - m_rcMeter.left, faderTop - m_rcMeter.top);
    ::OffsetRect(&m_rcLeftPeak, m_rcMeter.left - m_rcLeftPeak.left, m_rcMeter.top - m_rcLeftPeak.top);
    m_rcRightPeak = RECT{m_rcLeftPeak.right + 1, m_rcLeftPeak.top, m_rcLeftPeak.right + 13, m_rcLeftPeak.bottom};
    PlaceMeters();
    int y2 = faderTop;
    if (m_pPanSection != nullptr) {
      m_pPanSection->GetRect(&section);
      y2 = faderTop - 6 - (section.bottom - section.top);
      m_pPanSection->MoveTo(POINT{left, y2});
      TakeLabels();
    }
    if (m_pButtonSection != nullptr) {
      m_pButtonSection->GetRect(&section);
      y2 = y2 - 6 - (section.bottom - section.top);
      m_pButtonSection->MoveTo(POINT{left, y2});
      TakeButtonCells();
    }
    if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
  }
  if (resize) UpdateTitleWidth();
}

void CConsoleChannelStrip::TakeLabels() {
  if (m_pSendSection != nullptr) {
    if (ControlInfo* r = FindRecord(kSendPanValue)) r->rect = m_pSendSection->GetFirstLabelRect();
    if (ControlInfo* r = FindRecord(kSendLevelValue)) r->rect = m_pSendSection->GetSecondLabelRect();
  }
  if (m_pPanSection != nullptr) {
    if (ControlInfo* r = FindRecord(kPanValue)) r->rect = m_pPanSection->GetFirstLabelRect();
    if (ControlInfo* r = FindRecord(kTrimValue)) r->rect = m_pPanSection->GetSecondLabelRect();
  }
}

void CConsoleChannelStrip::TakeButtonCells() {
  if (m_pButtonSection == nullptr) return;
  const RECT& solo = m_pButtonSection->GetThirdRect();
  if (ControlInfo* r = FindRecord(kMute)) r->rect = m_pButtonSection->GetFirstRect();
  if (ControlInfo* r = FindRecord(kPhase)) r->rect = m_pButtonSection->GetSecondRect();
  ControlInfo* r = FindRecord(kSolo);
  if (r == nullptr) return;
  if (!::IsRectEmpty(&solo)) {
    r->rect = solo;
    return;
  }
  // A row without both mute and phase keeps solo in its centre.
  RECT row{};
  m_pButtonSection->GetRect(&row);
  const int x = row.left + (row.right - row.left) / 2 - kButtonSize / 2;
  r->rect = RECT{x, row.top, x + kButtonSize, row.top + kButtonSize};
}

void CConsoleChannelStrip::UpdateTitleWidth() {
  CBaseConsoleStrip::UpdateTitleWidth();
  const int w = m_nWidth - 4;
  if (ControlInfo* r = FindRecord(kInput)) r->rect.right = r->rect.left + w;
  if (m_pPatchSection != nullptr) m_pPatchSection->SetWidth(w);
  if (ControlInfo* r = FindRecord(kSendBusName)) r->rect.right = r->rect.left + w;
  ControlInfo* pre = FindRecord(kSendPrePost);
  ControlInfo* mute = FindRecord(kSendMute);
  if (pre != nullptr && mute != nullptr) {
    const int w12 = pre->rect.right - pre->rect.left;
    const int w13 = mute->rect.right - mute->rect.left;
    ::OffsetRect(&pre->rect, (w - 2 - w12 - w13) / 2 - pre->rect.left, 0);
    ::OffsetRect(&mute->rect, pre->rect.right + 2 - mute->rect.left, 0);
  }
  if (m_pSendSection != nullptr) {
    m_pSendSection->SetWidth(w);
    TakeLabels();
  }
  if (m_pPanSection != nullptr) {
    m_pPanSection->SetWidth(w);
    TakeLabels();
  }
  if (m_pButtonSection != nullptr) {
    m_pButtonSection->SetWidth(w);
    TakeButtonCells();
  }
  if (GetSafeHwnd() != nullptr) Invalidate(TRUE);
}

// ---- painting ----

void CConsoleChannelStrip::OnPaint() {
  PaintRegions({kInput, kSendBusName}, {kSendPanValue, kSendLevelValue, kPanValue, kTrimValue, kVolumeValue, kVolumeRightValue},
               [this](Id id) { return GetRecordBitmap(id); }, {kSendPrePost, kSendMute, kMute, kPhase, kSolo});
}
