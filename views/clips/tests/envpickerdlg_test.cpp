// The envelope picker as the record-arm command opens it: rows and checks from the records, the
// two arm buttons, the colour of the selected rows, and the flags written only on OK.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/screencolor.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/plugins/tests/plugin_fakes.h"
#include "platform/media/mediaparams.h"
#include "platform/ui/commdlg.h"
#include "platform/win/config.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"
#include "views/clips/envpickerdlg.h"

namespace {

using Row = kv::plugins::ParamStateAssoc;

// Answers the colour dialog with a colour or cancels it; keeps what it was asked.
class ColorAnswer final : public kvtest::RecordingService {
 public:
  std::optional<BOOL> ChooseColor(CHOOSECOLORA& cc) override {
    ++asked;
    askedColor = cc.rgbResult;
    askedFlags = cc.Flags;
    owner = cc.hwndOwner;
    if (!pick) return FALSE;
    cc.rgbResult = *pick;
    return TRUE;
  }
  std::optional<COLORREF> pick;
  int asked = 0;
  COLORREF askedColor = 0;
  DWORD askedFlags = 0;
  HWND owner = nullptr;
};

Row MakeRow(const char* label, BOOL armed, BOOL hasEnvelope, int color) {
  Row row;
  row.label = label;
  row.armed = armed;
  row.hasEnvelope = hasEnvelope;
  row.color = color;
  return row;
}

class EnvelopePickerTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::SetConfigRootForTesting(config_.Path());
    rows_ = {MakeRow("Gain", FALSE, TRUE, 0x0000FF), MakeRow("Pan", TRUE, TRUE, 0x00FF00), MakeRow("Hall", FALSE, FALSE, 0x00FF00)};
  }
  void TearDown() override {
    UiTest::TearDown();
    kv::SetConfigRootForTesting("");
  }
  static void Press(CEnvelopePickerDlg& dialog, int id) {
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, id)));
    Pump();
  }
  static void Select(CEnvelopePickerDlg& dialog, std::vector<int> rows) {
    CCheckListBox& list = dialog.GetList();
    list.SetSel(-1, FALSE);
    for (int row : rows) list.SetSel(row, TRUE);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(CEnvelopePickerDlg::kListId, LBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(list.m_hWnd));
  }
  static bool ColorButtonEnabled(CEnvelopePickerDlg& dialog) {
    return ::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, CEnvelopePickerDlg::kColorId)) != FALSE;
  }
  static std::vector<BOOL> Armed(const std::vector<Row>& rows) {
    std::vector<BOOL> out;
    for (const Row& row : rows) out.push_back(row.armed);
    return out;
  }

  kvtest::TempDir config_;
  std::vector<Row> rows_;
};

TEST_F(EnvelopePickerTest, OpensWithTheEffectsNameTheRowsAndTheirArmChecks) {
  CEnvelopePickerDlg dialog(nullptr, &rows_, "Test Gain");
  ASSERT_TRUE(dialog.Create(CEnvelopePickerDlg::kArmTemplateId, nullptr));
  dialog.ShowWindow(SW_SHOW);
  CString text;
  dialog.GetWindowText(text);
  EXPECT_EQ(std::string(text.GetString()), "Test Gain");
  dialog.GetDlgItemText(CEnvelopePickerDlg::kStatusId, text);
  EXPECT_EQ(std::string(text.GetString()), "Parameter bereit");
  CCheckListBox& list = dialog.GetList();
  ASSERT_EQ(list.GetCount(), 3);
  std::vector<std::string> labels;
  for (int row = 0; row < 3; ++row) {
    CString label;
    list.GetText(row, label);
    labels.emplace_back(label.GetString());
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Gain", "Pan", "Hall"}));
  EXPECT_EQ((std::vector<int>{list.GetCheck(0), list.GetCheck(1), list.GetCheck(2)}), (std::vector<int>{0, 1, 0}));
  for (int id : {CEnvelopePickerDlg::kAllArmedId, CEnvelopePickerDlg::kNoneArmedId}) {
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(dialog.m_hWnd, id))) << id;
  }
  EXPECT_FALSE(ColorButtonEnabled(dialog));
  dialog.DestroyWindow();
}

// The arm buttons and the check boxes reach the records on OK only; Cancel leaves every flag.
TEST_F(EnvelopePickerTest, TheArmButtonsTakeEffectOnOkAndCancelLeavesTheFlags) {
  struct Case {
    int button;
    bool ok;
    std::vector<BOOL> armed;
  };
  for (const Case& c : {Case{CEnvelopePickerDlg::kAllArmedId, true, {TRUE, TRUE, TRUE}},
                        Case{CEnvelopePickerDlg::kNoneArmedId, true, {FALSE, FALSE, FALSE}},
                        Case{CEnvelopePickerDlg::kAllArmedId, false, {FALSE, TRUE, FALSE}},
                        Case{CEnvelopePickerDlg::kNoneArmedId, false, {FALSE, TRUE, FALSE}}}) {
    SCOPED_TRACE(testing::Message() << c.button << (c.ok ? " OK" : " Cancel"));
    std::vector<Row> rows = rows_;
    kv::ui::testing::SetModalDriver([&, pressed = false](HWND modal) mutable {
      if (pressed) return false;
      pressed = true;
      auto* dialog = dynamic_cast<CEnvelopePickerDlg*>(CWnd::FromHandlePermanent(modal));
      if (dialog == nullptr) return false;
      Press(*dialog, c.button);
      const int check = c.button == CEnvelopePickerDlg::kAllArmedId ? 1 : 0;
      for (int row = 0; row < dialog->GetList().GetCount(); ++row) EXPECT_EQ(dialog->GetList().GetCheck(row), check);
      ::PostMessageA(modal, WM_COMMAND, c.ok ? IDOK : IDCANCEL, 0);
      return true;
    });
    CEnvelopePickerDlg dialog(nullptr, &rows, "Test Gain");
    EXPECT_EQ(dialog.DoModal(), c.ok ? IDOK : IDCANCEL);
    kv::ui::testing::SetModalDriver(nullptr);
    EXPECT_EQ(Armed(rows), c.armed);
  }
}

// The swatch follows the selection: one colour, the button face for mixed colours, black for
// none; the colour button only for a selection with an envelope.
TEST_F(EnvelopePickerTest, TheSelectionGivesTheCurrentColourAndTheColourButton) {
  CEnvelopePickerDlg dialog(nullptr, &rows_, "Test Gain");
  ASSERT_TRUE(dialog.Create(CEnvelopePickerDlg::kArmTemplateId, nullptr));
  struct Case {
    std::vector<int> rows;
    COLORREF color;
    bool button;
  };
  for (const Case& c : {Case{{0}, 0x0000FF, true}, Case{{1, 2}, 0x00FF00, true}, Case{{0, 1}, ::GetSysColor(COLOR_BTNFACE), true},
                        Case{{2}, 0x00FF00, false}, Case{{}, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.rows.size() << " rows");
    Select(dialog, c.rows);
    EXPECT_EQ(dialog.GetCurrentColor(), c.color);
    EXPECT_EQ(ColorButtonEnabled(dialog), c.button);
  }
  dialog.DestroyWindow();
}

// The chosen colour goes into the selected rows at once; a cancelled choice leaves them as they
// were (a mixed selection does not take the button face); Cancel of the picker keeps the colours.
TEST_F(EnvelopePickerTest, TheColourButtonColoursTheSelectedRowsAtOnce) {
  ColorAnswer answer;
  COLORREF custom[16] = {};
  custom[3] = 0x123456;
  SaveCustomColors(custom, 16);
  CEnvelopePickerDlg dialog(nullptr, &rows_, "Test Gain");
  ASSERT_TRUE(dialog.Create(CEnvelopePickerDlg::kArmTemplateId, nullptr));
  Select(dialog, {0, 1});
  answer.pick = 0x445566;
  Press(dialog, CEnvelopePickerDlg::kColorId);
  EXPECT_EQ(answer.asked, 1);
  EXPECT_EQ(answer.askedColor, ::GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(answer.askedFlags & (CC_FULLOPEN | CC_RGBINIT), CC_FULLOPEN | CC_RGBINIT);
  EXPECT_EQ(answer.owner, dialog.m_hWnd);
  EXPECT_EQ(dialog.GetCurrentColor(), 0x445566u);
  EXPECT_EQ((std::vector<int>{rows_[0].color, rows_[1].color, rows_[2].color}), (std::vector<int>{0x445566, 0x445566, 0x00FF00}));

  Select(dialog, {1, 2});  // 0x445566 and 0x00FF00: mixed
  answer.pick.reset();
  Press(dialog, CEnvelopePickerDlg::kColorId);
  EXPECT_EQ(answer.asked, 2);
  EXPECT_EQ((std::vector<int>{rows_[0].color, rows_[1].color, rows_[2].color}),
            (std::vector<int>{0x445566, 0x445566, 0x00FF00}));
  COLORREF kept[16] = {};
  LoadCustomColors(kept, 16);
  EXPECT_EQ(kept[3], 0x123456u);  // the custom colours went through the dialog and back
  dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
  Pump();
  EXPECT_EQ(rows_[0].color, 0x445566);
  EXPECT_EQ(Armed(rows_), (std::vector<BOOL>{FALSE, TRUE, FALSE}));
}

// In envelope mode the checks are the envelopes: OK writes them, not the arm flags; the arm
// buttons are hidden and any selection can take a colour.
TEST_F(EnvelopePickerTest, EnvelopeModeChecksTheEnvelopesAndHidesTheArmButtons) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    std::vector<Row> rows = rows_;
    std::string status;
    std::vector<int> checks;
    bool armButtonsVisible = true, colourButton = false;
    kv::ui::testing::SetModalDriver([&, pressed = false](HWND modal) mutable {
      if (pressed) return false;
      pressed = true;
      auto* dialog = dynamic_cast<CEnvelopePickerDlg*>(CWnd::FromHandlePermanent(modal));
      if (dialog == nullptr) return false;
      CString text;
      dialog->GetDlgItemText(CEnvelopePickerDlg::kStatusId, text);
      status = text.GetString();
      CCheckListBox& list = dialog->GetList();
      for (int row = 0; row < list.GetCount(); ++row) checks.push_back(list.GetCheck(row));
      armButtonsVisible = ::IsWindowVisible(::GetDlgItem(modal, CEnvelopePickerDlg::kAllArmedId)) ||
                          ::IsWindowVisible(::GetDlgItem(modal, CEnvelopePickerDlg::kNoneArmedId));
      Select(*dialog, {2});  // a row without envelope
      colourButton = ColorButtonEnabled(*dialog);
      list.SetCheck(0, 0);
      list.SetCheck(2, 1);
      ::PostMessageA(modal, WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
      return true;
    });
    CEnvelopePickerDlg dialog(CEnvelopePickerDlg::kEnvelopeMode, &rows, "Delay 1", nullptr);
    EXPECT_EQ(dialog.DoModal(), ok ? IDOK : IDCANCEL);
    kv::ui::testing::SetModalDriver(nullptr);
    EXPECT_EQ(status, "Hüllkurve existiert");
    EXPECT_EQ(checks, (std::vector<int>{1, 1, 0}));
    EXPECT_FALSE(armButtonsVisible);
    EXPECT_TRUE(colourButton);
    std::vector<BOOL> envelopes;
    for (const Row& row : rows) envelopes.push_back(row.hasEnvelope);
    EXPECT_EQ(envelopes, ok ? (std::vector<BOOL>{FALSE, TRUE, TRUE}) : (std::vector<BOOL>{TRUE, TRUE, FALSE}));
    EXPECT_EQ(Armed(rows), Armed(rows_));
  }
}

TEST_F(EnvelopePickerTest, AnEmptyListShowsNoRowsAndOkChangesNothing) {
  std::vector<Row> none;
  kv::ui::testing::SetModalDriver([](HWND modal) {
    auto* dialog = dynamic_cast<CEnvelopePickerDlg*>(CWnd::FromHandlePermanent(modal));
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) EXPECT_EQ(dialog->GetList().GetCount(), 0);
    ::PostMessageA(modal, WM_COMMAND, IDOK, 0);
    return true;
  });
  CEnvelopePickerDlg dialog(nullptr, &none, "Leer");
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(none.empty());
}

// An effect with one automatable parameter, "Gain".
class OneParamEffect final : public IMediaParamInfo {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_IMediaParamInfo) {
      *ppv = static_cast<IMediaParamInfo*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetParamCount(DWORD* count) override {
    *count = 1;
    return S_OK;
  }
  HRESULT GetParamInfo(DWORD, MP_PARAMINFO* info) override {
    *info = MP_PARAMINFO{};
    const char16_t label[] = u"Gain";
    std::memcpy(info->szLabel, label, sizeof label);
    return S_OK;
  }
  HRESULT GetParamText(DWORD, WCHAR**) override { return E_NOTIMPL; }
  HRESULT GetNumTimeFormats(DWORD*) override { return E_NOTIMPL; }
  HRESULT GetSupportedTimeFormat(DWORD, GUID*) override { return E_NOTIMPL; }
  HRESULT GetCurrentTimeFormat(GUID*, MP_TIMEDATA*) override { return E_NOTIMPL; }
  int refs = 1;
};

// The program's picker is this dialog: the record-arm command of a track insert's effect opens it
// with the effect's name and parameters, and "Alle aufnahmebereit" with OK arms the parameter's
// group. Without the project's automation groups nothing opens.
TEST_F(EnvelopePickerTest, TheRecordArmCommandAsksThroughThisDialog) {
  const GUID kTrackKind = {0xB7BDD963, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
  OneParamEffect effect;
  kvtest::FakeChain chain;
  chain.effects = {&effect};
  chain.clsids = {GUID{0x0A0B0C0D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}};
  chain.name = "Test Gain";
  CSeq* seq = CSeq::Create(nullptr);
  CTrack::Create(seq, 0, 0);
  RegisterEnvelopePicker();
  int opened = 0;
  std::string caption;
  std::vector<std::string> rows;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    auto* dialog = dynamic_cast<CEnvelopePickerDlg*>(CWnd::FromHandlePermanent(modal));
    if (dialog == nullptr || opened++ > 0) return false;
    CString text;
    dialog->GetWindowText(text);
    caption = text.GetString();
    for (int row = 0; row < dialog->GetList().GetCount(); ++row) {
      dialog->GetList().GetText(row, text);
      rows.emplace_back(text.GetString());
    }
    Press(*dialog, CEnvelopePickerDlg::kAllArmedId);
    ::PostMessageA(modal, WM_COMMAND, IDOK, 0);
    return true;
  });
  {
    kvtest::SelectionDoc doc(seq);
    // The project's own groups: this sequence has no audio document, so there are none.
    CAudioPlugInManager::GetInstance()->EditParamRecordArm(&doc, kTrackKind, 0, &chain, 0);
    EXPECT_EQ(opened, 0);

    kvtest::ArmGroups groups;
    groups.armed = 0;
    groups.group.recording = false;
    kv::plugins::InstallParamGroups([&](CKorvantaDoc*) -> IParamConnectionGroups* {
      groups.AddRef();
      return &groups;
    });
    CAudioPlugInManager::GetInstance()->EditParamRecordArm(&doc, kTrackKind, 0, &chain, 0);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(caption, "Test Gain");
    EXPECT_EQ(rows, std::vector<std::string>{"Gain"});
    EXPECT_TRUE(groups.group.recording);
    kv::plugins::InstallParamGroups(nullptr);
  }
  kv::ui::testing::SetModalDriver(nullptr);
  kv::plugins::InstallEnvelopePicker(nullptr);
  CAudioPlugInManager::GetInstance()->Terminate();
  CSeq::Destroy(seq);
  EXPECT_EQ(effect.refs, 1);
}

}  // namespace
