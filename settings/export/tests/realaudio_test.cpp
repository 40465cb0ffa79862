// The RealAudio export against a stand-in encoder that keeps the job record: the record's layout,
// the two pages, the progress window's cancel and the refusals.
#include "settings/export/realaudio.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/helpfile.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/testing.h"
#include "platform/win/path.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

namespace fs = std::filesystem;
using kvtest::ModalScript;
using E = CRealAudioExport;

class RealAudioTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::app::InstallUiServices();
    record_ = fs::path(dir_.Path()) / "job.bin";
    ::setenv("RAENCODE_RECORD", record_.c_str(), 1);
    source_ = (fs::path(dir_.Path()) / "mix.wav").string();
    target_ = (fs::path(dir_.Path()) / "mix.rm").string();
    seq_.reset(CSeq::Create(nullptr));
    ASSERT_NE(seq_, nullptr);
  }
  void TearDown() override {
    SetPump(nullptr);
    ::unsetenv("RAENCODE_RECORD");
    seq_.reset();
    UiTest::TearDown();
  }
  static void SetPump(int (*pump)(void*)) {
    HMODULE module = ::LoadLibraryA(KV_RAENCODE_PATH);
    using Setter = void (*)(int (*)(void*));
    if (module == nullptr) return;
    if (auto set = reinterpret_cast<Setter>(::GetProcAddress(module, "RaSetPump"))) set(pump);
    ::FreeLibrary(module);
  }
  std::string Record() {
    std::ifstream in(record_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Field(const std::string& record, std::size_t at, std::size_t size) {
    const std::string field = record.substr(at, size);
    return field.substr(0, field.find('\0'));
  }
  static std::int32_t Number(const std::string& record, std::size_t at) {
    std::int32_t v = 0;
    std::memcpy(&v, record.data() + at, 4);
    return v;
  }
  static CPropertySheet* Sheet(HWND sheet) { return dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(sheet)); }
  static HWND Show(HWND sheet, int page) {
    Sheet(sheet)->SetActivePage(page);
    return Sheet(sheet)->GetActivePage()->GetSafeHwnd();
  }
  static bool Checked(HWND page, int id) { return ::SendDlgItemMessageA(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
  static void Type(HWND page, int id, const std::string& text) {
    ::SetDlgItemTextA(page, id, text.c_str());
    ::SendDlgItemMessageA(page, id, EM_SETMODIFY, TRUE, 0);
  }

  struct SeqDeleter {
    void operator()(CSeq* s) const { CSeq::Destroy(s); }
  };
  kvtest::TempDir dir_;
  kvtest::RecordingService service_;
  fs::path record_;
  std::string source_, target_;
  std::unique_ptr<CSeq, SeqDeleter> seq_;
  tWAVEFORMATEX stereo_{1, 2, 44100, 176400, 4, 16, 0};
  tWAVEFORMATEX mono_{1, 1, 44100, 88200, 2, 16, 0};
};

// Every field at its offset; texts of 255 characters at most, the project's cut to 127 first.
TEST_F(RealAudioTest, TheJobRecordHoldsEachFieldAtItsOffset) {
  EXPECT_EQ(offsetof(RealAudioJob, target), 260u);
  EXPECT_EQ(offsetof(RealAudioJob, title), 520u);
  EXPECT_EQ(offsetof(RealAudioJob, author), 776u);
  EXPECT_EQ(offsetof(RealAudioJob, copyright), 1032u);
  EXPECT_EQ(offsetof(RealAudioJob, targets), 1288u);
  EXPECT_EQ(offsetof(RealAudioJob, streamFormat), 1312u);
  EXPECT_EQ(offsetof(RealAudioJob, selectiveRecord), 1328u);
  seq_->m_title = CString(std::string(200, 't').c_str());
  seq_->m_author = "Autor";
  seq_->m_copyright = "(C)";
  E exporter(source_.c_str(), target_.c_str(), &stereo_, seq_.get(), KV_RAENCODE_PATH);
  ASSERT_TRUE(exporter.HasEncoder());
  EXPECT_EQ(exporter.m_title, std::string(127, 't'));
  exporter.m_author = std::string(300, 'a');
  exporter.m_targets[1] = 0;
  exporter.m_streamFormat = 5;
  exporter.m_mobilePlay = 1;
  EXPECT_EQ(exporter.Encode(), 0);
  const std::string record = Record();
  ASSERT_EQ(record.size(), 1332u);
  EXPECT_EQ(Field(record, 0, 260), source_);
  EXPECT_EQ(Field(record, 260, 260), target_);
  EXPECT_EQ(Field(record, 520, 256), std::string(127, 't'));
  EXPECT_EQ(Field(record, 776, 256), std::string(255, 'a'));
  EXPECT_EQ(Field(record, 1032, 256), "(C)");
  const std::vector<std::int32_t> numbers = {1, 0, 1, 1, 1, 1, 5, 3, 1, 1, 0};
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(Number(record, 1288 + 4 * i), numbers[i]) << i;
}

// Paths go into their fields whole or not at all: one of 260 bytes stops the export before the
// encoder runs.
TEST_F(RealAudioTest, APathTooLongForItsFieldIsRefused) {
  const std::string longTarget = "/" + std::string(259, 'x');
  E exporter(source_.c_str(), longTarget.c_str(), &stereo_, seq_.get(), KV_RAENCODE_PATH);
  EXPECT_EQ(exporter.Encode(), 2);
  EXPECT_FALSE(fs::exists(record_));
  const std::string fits = "/" + std::string(258, 'x');
  E other(source_.c_str(), fits.c_str(), &stereo_, seq_.get(), KV_RAENCODE_PATH);
  EXPECT_EQ(other.Encode(), 0);
  EXPECT_EQ(Field(Record(), 260, 260), fits);
}

// A title typed with 128 characters reaches the record whole, one of 300 is cut to 255.
TEST_F(RealAudioTest, TypedTextsReachTheRecord) {
  for (std::size_t length : {128u, 300u}) {
    E exporter(source_.c_str(), target_.c_str(), &stereo_, seq_.get(), KV_RAENCODE_PATH);
    std::string shownFile;
    ModalScript script({[&](HWND sheet) {
      HWND page = Show(sheet, 0);
      char text[512] = {};
      ::GetDlgItemTextA(page, E::kFileId, text, sizeof text);
      shownFile = text;
      Type(page, E::kTitleId, std::string(length, 'T'));
      ::SendDlgItemMessageA(page, E::kSelectiveRecordId, BM_CLICK, 0, 0);
      ::SendMessageA(sheet, WM_COMMAND, IDOK, 0);
    }});
    EXPECT_EQ(exporter.ShowOptions(), IDOK);
    EXPECT_EQ(shownFile, target_);
    EXPECT_EQ(exporter.m_title, std::string(length, 'T'));
    EXPECT_EQ(exporter.m_selectiveRecord, 1);
    EXPECT_EQ(exporter.Encode(), 0);
    EXPECT_EQ(Field(Record(), 520, 256), std::string(std::min<std::size_t>(length, 255), 'T'));
  }
}

// Without a target the formats page shows 17114 and keeps the sheet open.
TEST_F(RealAudioTest, NoTargetKeepsTheSheet) {
  E exporter(source_.c_str(), target_.c_str(), &stereo_, seq_.get(), KV_RAENCODE_PATH);
  bool stillOpen = false;
  ModalScript script({[&](HWND sheet) {
    HWND page = Show(sheet, 1);
    for (int i = 0; i < 6; ++i) ::SendDlgItemMessageA(page, E::kFirstTargetId + i, BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendMessageA(sheet, WM_COMMAND, IDOK, 0);
    stillOpen = ::IsWindow(sheet) != FALSE && ::IsWindowVisible(sheet) != FALSE;
    ::SendMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
  }});
  EXPECT_NE(exporter.ShowOptions(), IDOK);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(service_.texts, std::vector<std::string>{"Wählen Sie mindestens ein Ziel."});
  EXPECT_FALSE(exporter.AnyTarget());
  EXPECT_EQ(exporter.Encode(), 2);
  EXPECT_FALSE(fs::exists(record_));
}

// The sheet's Help button shows the program's help at the active page's context.
TEST_F(RealAudioTest, HelpShowsTheActivePagesContext) {
  E exporter(source_.c_str(), target_.c_str(), &stereo_, seq_.get(), KV_RAENCODE_PATH);
  std::vector<DWORD_PTR> contexts;
  kv::SetHelpService([&](const kv::HelpRequest& r) -> DWORD_PTR {
    if (r.command == HH_HELP_CONTEXT) contexts.push_back(r.data);
    return 1;
  });
  ModalScript script({[&](HWND sheet) {
    ::SendDlgItemMessageA(sheet, IDHELP, BM_CLICK, 0, 0);
    Show(sheet, 1);
    ::SendDlgItemMessageA(sheet, IDHELP, BM_CLICK, 0, 0);
    ::SendMessageA(sheet, WM_COMMAND, IDCANCEL, 0);
  }});
  EXPECT_NE(exporter.ShowOptions(), IDOK);
  kv::SetHelpService(nullptr);
  EXPECT_EQ(contexts, (std::vector<DWORD_PTR>{131352, 131350}));
}

// A mono source starts on "Musik/Gesang" with "Stereo-Musik" disabled; a stereo one on
// "Stereo-Musik".
TEST_F(RealAudioTest, TheContentTypeFollowsTheChannels) {
  struct Case {
    const tWAVEFORMATEX* format;
    int checked;
    bool stereoEnabled;
  };
  for (const Case& c : {Case{&mono_, 1924, false}, Case{&stereo_, 1925, true}}) {
    E exporter(source_.c_str(), target_.c_str(), c.format, seq_.get(), KV_RAENCODE_PATH);
    int checked = 0;
    bool enabled = !c.stereoEnabled, enabledAfterClick = !c.stereoEnabled;
    ModalScript script({[&](HWND sheet) {
      HWND page = Show(sheet, 1);
      for (int id = 1922; id <= 1925; ++id) {
        if (Checked(page, id)) checked = id;
      }
      enabled = ::IsWindowEnabled(::GetDlgItem(page, 1925)) != FALSE;
      ::SendDlgItemMessageA(page, 1922, BM_CLICK, 0, 0);
      enabledAfterClick = ::IsWindowEnabled(::GetDlgItem(page, 1925)) != FALSE;
      ::SendMessageA(sheet, WM_COMMAND, IDOK, 0);
    }});
    EXPECT_EQ(exporter.ShowOptions(), IDOK);
    EXPECT_EQ(checked, c.checked);
    EXPECT_EQ(enabled, c.stereoEnabled);
    EXPECT_EQ(enabledAfterClick, c.stereoEnabled);
    EXPECT_EQ(exporter.m_contentType, 0);
  }
}

// "Abbrechen" in the progress window stops the encoder: Encode gives 1.
TEST_F(RealAudioTest, CancelInTheProgressWindowAborts) {
  E exporter(source_.c_str(), target_.c_str(), &stereo_, seq_.get(), KV_RAENCODE_PATH);
  static std::string caption;
  caption.clear();
  SetPump([](void* bar) {
    HWND window = ::GetParent(static_cast<HWND>(bar));
    char text[128] = {};
    ::GetWindowTextA(window, text, sizeof text);
    caption = text;
    ::SendDlgItemMessageA(window, IDCANCEL, BM_CLICK, 0, 0);
    kv::ui::testing::PumpMessages();
    return 0;
  });
  EXPECT_EQ(exporter.Encode(), 1);
  EXPECT_EQ(caption, "RealAudio(TM)-Kodierung");
  SetPump([](void*) { return 0; });
  EXPECT_EQ(exporter.Encode(), 0);
}

TEST_F(RealAudioTest, WithoutTheEncoderNothingRuns) {
  E exporter(source_.c_str(), target_.c_str(), &stereo_, seq_.get(), (fs::path(dir_.Path()) / "none.so").c_str());
  EXPECT_FALSE(exporter.HasEncoder());
  EXPECT_EQ(exporter.Encode(), 2);
  // The export step looks beside the program, where no encoder lies.
  std::ofstream(target_) << "x";
  EXPECT_EQ(ExportMixdownToRealAudio(source_.c_str(), target_.c_str(), &stereo_, seq_.get()), 0);
  EXPECT_EQ(service_.texts,
            std::vector<std::string>{"RealAudio-DLLs wurden nicht richtig initialisiert.\nPrüfen Sie die Installation von PNC3250.dll."});
  EXPECT_TRUE(fs::exists(target_));
}

}  // namespace
