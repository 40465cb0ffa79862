// The audio commands' pages and the export dialog: the extract-timing page, the graphic EQ page,
// their presets (also damaged ones), and the checks and questions of the audio export.
#include "ui_test_util.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/properties/gendialog.h"
#include "audio/base/auddocument.h"
#include "base/kvcomptr.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/mixdownparams.h"
#include "edit/plugins/exportaudio.h"
#include "edit/plugins/extracttiming.h"
#include "edit/plugins/graphiceq.h"
#include "edit/plugins/presetaudition.h"
#include "edit/plugins/tests/plugin_fakes.h"
#include "core/audiobus.h"
#include "platform/com/stream.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/commdlg.h"

namespace {

namespace fs = std::filesystem;
using kvtest::ModalScript;
using P = CExtractTimingPropPage;

class PagesTest : public kvtest::AuditionUiTest {
 protected:
  void SetUp() override {
    AuditionUiTest::SetUp();
    kv::app::InstallUiServices();
  }

  // Runs the page in the preset sheet; `steps` act on the page's window.
  void RunPage(CPropertyPage& page, const GUID& presets, std::function<void(HWND)> steps, int endWith = IDOK) {
    CPresetAuditionPropertySheet sheet(doc.get(), &presets, nullptr, "Seite", nullptr, 0);
    sheet.AddPage(&page);
    ModalScript script({[&](HWND d) {
      steps(page.GetSafeHwnd());
      ::PostMessageA(d, WM_COMMAND, static_cast<WPARAM>(endWith), 0);
    }});
    sheet.DoModal();
    ASSERT_EQ(script.StepsRun(), 1);
  }
  static bool Enabled(HWND page, int id) { return ::IsWindowEnabled(::GetDlgItem(page, id)) != FALSE; }
  static void Click(HWND page, int id) { ::SendDlgItemMessageA(page, id, BM_CLICK, 0, 0); }
  static std::string Text(HWND page, int id) {
    char text[64] = {};
    ::GetDlgItemTextA(page, id, text, sizeof text);
    return text;
  }

  // The page's preset bytes.
  static std::vector<BYTE> Saved(CGenPropertyPage& page) {
    KVComPtr<IStream> stream;
    IStream* made = nullptr;
    EXPECT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &made), S_OK);
    stream.Attach(made);
    EXPECT_EQ(page.Save(stream.Get(), TRUE), S_OK);
    STATSTG stat{};
    stream->Stat(&stat, 0);
    std::vector<BYTE> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
  }
  static HRESULT Load(CGenPropertyPage& page, const std::vector<BYTE>& bytes) {
    KVComPtr<IStream> stream;
    IStream* made = nullptr;
    ::CreateStreamOnHGlobal(nullptr, TRUE, &made);
    stream.Attach(made);
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return page.Load(stream.Get());
  }
};

std::vector<std::int32_t> Values(const ExtractTimingProps& p) {
  return {p.triggerLevel.m_value,   p.minimumLength.m_value, p.steadyRhythm.m_value,   p.pulseLength.m_value,
          p.convertToNotes.m_value, p.notePitch.m_value,     p.insertTempo.m_value,    p.velocityMode.m_value,
          p.fixedVelocity.m_value};
}

// ---- extract timing ------------------------------------------------------------------------------

TEST_F(PagesTest, TheStoredTriggerLevelIsReadAsDecibelsOfTenBase) {
  struct Case {
    int stored, shown;
  };
  // 20 log10(level / 100), cut towards zero; a negative level is already decibels.
  for (const Case& c : {Case{1, -40}, Case{100, 0}, Case{50, -6}, Case{2, -33}, Case{-12, -12}, Case{1000, 0}, Case{-200, -96}}) {
    ExtractTimingProps props;
    props.triggerLevel.m_value = c.stored;
    P page(&props);
    EXPECT_EQ(props.triggerLevel.m_value, c.shown) << c.stored;
  }
}

TEST_F(PagesTest, ExtractTimingEnablesItsControlsByTheirSwitches) {
  ExtractTimingProps props;
  P page(&props);
  struct Seen {
    bool pulse, pulseLabel, combo, pitch, variable, fixed, velocity, velocityLabel;
  };
  std::vector<Seen> seen;
  auto look = [&](HWND p) {
    seen.push_back({Enabled(p, P::kPulseComboId), Enabled(p, P::kPulseLabelId), Enabled(p, P::kPulseComboId),
                    Enabled(p, P::kPitchId), Enabled(p, P::kVariableId), Enabled(p, P::kFixedId), Enabled(p, P::kVelocityId),
                    Enabled(p, P::kVelocityLabelId)});
  };
  int selected = -2;
  RunPage(page, kv::edit::kPresetsExtractTiming, [&](HWND p) {
    look(p);  // defaults: tempo off, notes on with the varying velocity
    selected = static_cast<int>(::SendDlgItemMessageA(p, P::kPulseComboId, CB_GETCURSEL, 0, 0));
    Click(p, P::kFixedId);
    look(p);
    Click(p, P::kTempoId);
    look(p);
    Click(p, P::kNotesId);
    look(p);
  });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(selected, 2);
  EXPECT_FALSE(seen[0].combo);
  EXPECT_FALSE(seen[0].pulseLabel);
  EXPECT_TRUE(seen[0].pitch && seen[0].variable && seen[0].fixed && seen[0].velocityLabel);
  EXPECT_FALSE(seen[0].velocity) << "the fixed velocity is typed only with 'Alle einstellen auf'";
  EXPECT_TRUE(seen[1].velocity);
  EXPECT_TRUE(seen[2].combo && seen[2].pulseLabel);
  EXPECT_FALSE(seen[3].pitch || seen[3].variable || seen[3].fixed || seen[3].velocity || seen[3].velocityLabel);
  // OK read the switches back: fixed velocity, tempo on, notes off; the list kept its choice.
  EXPECT_EQ(props.velocityMode.m_value, 1);
  EXPECT_EQ(props.insertTempo.m_value, 1);
  EXPECT_EQ(props.convertToNotes.m_value, 0);
  EXPECT_EQ(props.pulseLength.m_value, 2);
}

TEST_F(PagesTest, AnOutOfRangeNoteValueLeavesTheListEmptyAndIsKept) {
  ExtractTimingProps props;
  props.pulseLength.m_value = 11;
  P page(&props);
  int selected = 0;
  std::vector<std::string> names;
  RunPage(page, kv::edit::kPresetsExtractTiming, [&](HWND p) {
    selected = static_cast<int>(::SendDlgItemMessageA(p, P::kPulseComboId, CB_GETCURSEL, 0, 0));
    for (int i = 0; i < 11; ++i) {
      char text[64] = {};
      ::SendDlgItemMessageA(p, P::kPulseComboId, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      names.emplace_back(text);
    }
  });
  EXPECT_EQ(selected, -1);
  EXPECT_EQ(props.pulseLength.m_value, 11);
  EXPECT_EQ(names.front(), "Ganze");
  EXPECT_EQ(names[4], "Triolenviertel");
  EXPECT_EQ(names.back(), "Triolen-32stel");
}

TEST_F(PagesTest, APresetOfEitherPageKeepsEveryValue) {
  ExtractTimingProps props;
  props.minimumLength.m_value = 250;
  props.steadyRhythm.m_value = 1;
  props.pulseLength.m_value = 7;
  props.convertToNotes.m_value = 0;
  props.notePitch.m_value = 64;
  props.insertTempo.m_value = 1;
  props.velocityMode.m_value = 1;
  props.fixedVelocity.m_value = 90;
  P page(&props);
  const std::vector<BYTE> bytes = Saved(page);
  ExtractTimingProps fresh;
  P other(&fresh);
  ASSERT_EQ(Load(other, bytes), S_OK);
  EXPECT_EQ(Values(fresh), Values(props));

  GraphicEqBands bands;
  for (int i = 0; i < GraphicEqBands::kCount; ++i) bands.gains[static_cast<std::size_t>(i)].m_value = 2 * i - 9;
  CGraphicEQPropPage eq(&bands);
  GraphicEqBands loaded;
  CGraphicEQPropPage again(&loaded);
  ASSERT_EQ(Load(again, Saved(eq)), S_OK);
  for (int i = 0; i < GraphicEqBands::kCount; ++i) {
    EXPECT_EQ(loaded.gains[static_cast<std::size_t>(i)].m_value, 2 * i - 9) << i;
  }
}

// Damaged presets: a short one is refused, a changed one either refused or taken whole within
// the properties' ranges; a refused one leaves every property as it was.
TEST_F(PagesTest, DamagedPresetsAreRefusedWholeAndChangeNothing) {
  ExtractTimingProps source;
  source.pulseLength.m_value = 5;
  P sourcePage(&source);
  const std::vector<BYTE> good = Saved(sourcePage);
  GraphicEqBands eqSource;
  eqSource.gains[3].m_value = 10;
  CGraphicEQPropPage eqSourcePage(&eqSource);
  const std::vector<BYTE> goodEq = Saved(eqSourcePage);
  std::mt19937 random(86);
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    const bool eq = round % 2 == 1;
    std::vector<BYTE> bytes = eq ? goodEq : good;
    const bool cut = round % 4 < 2;
    if (cut) {
      bytes.resize(static_cast<std::size_t>(random() % bytes.size()));
    } else {
      for (int n = 0; n < 3; ++n) bytes[random() % bytes.size()] = static_cast<BYTE>(random());
    }
    if (!eq) {
      ExtractTimingProps target;
      target.fixedVelocity.m_value = 33;
      P page(&target);
      const std::vector<std::int32_t> before = Values(target);
      const HRESULT hr = Load(page, bytes);
      if (FAILED(hr)) {
        ++refused;
        EXPECT_EQ(Values(target), before) << round;
      }
      if (cut) {
        EXPECT_TRUE(FAILED(hr)) << round;
      }
      EXPECT_GE(target.triggerLevel.m_value, -96);
      EXPECT_LE(target.triggerLevel.m_value, 0);
      EXPECT_GE(target.minimumLength.m_value, 1);
    } else {
      GraphicEqBands target;
      target.gains[9].m_value = -7;
      CGraphicEQPropPage page(&target);
      const HRESULT hr = Load(page, bytes);
      if (cut) {
        EXPECT_TRUE(FAILED(hr)) << round;
      }
      for (int i = 0; i < GraphicEqBands::kCount; ++i) {
        const int gain = target.gains[static_cast<std::size_t>(i)].m_value;
        EXPECT_TRUE(gain >= -24 && gain <= 24) << round;
      }
      if (FAILED(hr)) {
        ++refused;
        EXPECT_EQ(target.gains[9].m_value, -7) << round;
        EXPECT_EQ(target.gains[3].m_value, 0) << round;
      }
    }
  }
  EXPECT_GE(refused, 200);
}

// ---- graphic EQ ----------------------------------------------------------------------------------

TEST_F(PagesTest, GainTextsHalveTowardsZeroAndSignByTheStoredGain) {
  struct Case {
    int gain;
    const char* text;
  };
  for (const Case& c : {Case{24, "+12dB"}, Case{-24, "-12dB"}, Case{0, "+0dB"}, Case{-1, "0dB"}, Case{1, "+0dB"}, Case{-3, "-1dB"},
                        Case{5, "+2dB"}}) {
    EXPECT_EQ(std::string(CGraphicEQPropPage::GainText(c.gain).GetString()), c.text) << c.gain;
  }
}

TEST_F(PagesTest, BandsAboveHalfTheRateAreDisabledAndASliderSetsItsGain) {
  struct Case {
    int rate;
    std::vector<int> disabled;
  };
  for (const Case& c : {Case{22050, {}}, Case{16000, {8, 9}}, Case{11025, {8, 9}}, Case{8000, {7, 8, 9}}}) {
    GraphicEqBands bands;
    bands.SetSampleRate(c.rate);
    for (int i = 0; i < GraphicEqBands::kCount; ++i) bands.gains[static_cast<std::size_t>(i)].m_value = i + 1;
    CGraphicEQPropPage page(&bands);
    std::vector<int> disabled, positions;
    std::vector<std::string> texts;
    std::string movedText;
    RunPage(page, kv::edit::kPresetsGraphEq, [&](HWND p) {
      for (int i = 0; i < GraphicEqBands::kCount; ++i) {
        if (!Enabled(p, CGraphicEQPropPage::kFirstSliderId + i)) disabled.push_back(i);
        positions.push_back(static_cast<int>(::SendDlgItemMessageA(p, CGraphicEQPropPage::kFirstSliderId + i, TBM_GETPOS, 0, 0)));
        texts.push_back(Text(p, CGraphicEQPropPage::kFirstTextId + i));
      }
      // Band 0 to the top.
      HWND slider = ::GetDlgItem(p, CGraphicEQPropPage::kFirstSliderId);
      ::SendMessageA(slider, TBM_SETPOS, TRUE, -24);
      ::SendMessageA(p, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, -24), reinterpret_cast<LPARAM>(slider));
      movedText = Text(p, CGraphicEQPropPage::kFirstTextId);
    });
    EXPECT_EQ(disabled, c.disabled) << c.rate;
    for (int i = 0; i < GraphicEqBands::kCount; ++i) {
      const bool off = std::find(c.disabled.begin(), c.disabled.end(), i) != c.disabled.end();
      EXPECT_EQ(positions[static_cast<std::size_t>(i)], off ? 0 : -(i + 1)) << c.rate << " band " << i;
      EXPECT_EQ(texts[static_cast<std::size_t>(i)], CGraphicEQPropPage::GainText(i + 1).GetString()) << i;
    }
    EXPECT_EQ(movedText, "+12dB");
    EXPECT_EQ(bands.gains[0].m_value, 24);
  }
}

// ---- audio export -------------------------------------------------------------------------------

class BusDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  int GetVirtualBusCount() override { return static_cast<int>(names.size()); }
  CString GetVirtualBusDescription(int bus) override {
    return bus >= 0 && bus < static_cast<int>(names.size()) ? CString(names[static_cast<std::size_t>(bus)].c_str()) : CString();
  }
  int GetSampleRate() const override { return rate; }
  std::vector<std::string> names{"Main A", "Main/B"};
  int rate = 44100;
};

class ExportTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    savedBuses = kv::midi::g_virtualMainCount.load();
    kv::midi::g_virtualMainCount = 2;
    savedAudio = seq->m_pAudDoc;
    seq->m_pAudDoc = &audio;
    folder = fs::path(config.Path()) / "out";
    fs::create_directories(folder);
    kv::ui::SetDialogService(&boxes);
  }
  void TearDown() override {
    kv::ui::SetDialogService(nullptr);
    seq->m_pAudDoc = savedAudio;
    kv::midi::g_virtualMainCount = savedBuses;
    PagesTest::TearDown();
  }
  // An audio track on each bus.
  void AudioTracks(int count) {
    for (int i = 0; i < count; ++i) {
      CTrack* track = CTrack::Create(seq, i, 0);
      ASSERT_NE(track, nullptr);
      track->GetStrip().SetPort(-1 - i);
    }
    doc->RebuildTrackMap();
  }

  // Runs the dialog: `setUp` on the open dialog, then the name typed and OK pressed. Whether it
  // ended with OK.
  bool Export(const std::string& name, int type, std::function<void(HWND)> setUp, int extraSteps = 0) {
    CFileExportAudioDlg dialog(doc.get(), &options);
    dialog.m_ofn.nFilterIndex = static_cast<DWORD>(type);
    dialog.m_ofn.lpstrInitialDir = folderText.assign(folder.string()).c_str();
    std::vector<std::function<void(HWND)>> steps = {[&](HWND d) {
      window = d;
      if (setUp) setUp(d);
      ::SetDlgItemTextA(d, KV_FD_FILENAME, name.c_str());
      ::PostMessageA(d, WM_COMMAND, IDOK, 0);
    }};
    // A dialog that stays open after the box is closed by the test.
    for (int i = 0; i < extraSteps; ++i) steps.push_back([](HWND d) { ::PostMessageA(d, WM_COMMAND, IDCANCEL, 0); });
    ModalScript script(std::move(steps));
    return dialog.DoModal() == IDOK;
  }

  BusDocument audio;
  CAudDocument* savedAudio = nullptr;
  int savedBuses = -1;
  CMixdownParams options;
  fs::path folder;
  std::string folderText;
  kvtest::RecordingService boxes;
  HWND window = nullptr;
};

TEST_F(ExportTest, TheProjectsRateMustSuitTheCompressedType) {
  AudioTracks(1);
  struct Case {
    int rate, type;
    bool passes;
    const char* warning;  // start of the warning, or null
  };
  const Case cases[] = {{96000, CFileExportAudioDlg::kMp3, false, "MP3-Kodierung"},
                        {96000, CFileExportAudioDlg::kWave, true, nullptr},
                        {22050, CFileExportAudioDlg::kWindowsMedia, true, nullptr},
                        {22050, CFileExportAudioDlg::kRealAudio, true, nullptr},
                        {22050, CFileExportAudioDlg::kMp3, false, "MP3-Kodierung"},
                        {48000, CFileExportAudioDlg::kRealAudio, false, "Real-Audio-Kodierung"},
                        {96000, CFileExportAudioDlg::kWindowsMedia, false, "Die Windows-Media-Kodierung"}};
  for (const Case& c : cases) {
    audio.rate = c.rate;
    boxes.texts.clear();
    const bool ok = Export("song", c.type, nullptr, c.passes ? 0 : 1);
    EXPECT_EQ(ok, c.passes) << c.rate << " type " << c.type;
    if (c.warning != nullptr) {
      ASSERT_EQ(boxes.texts.size(), 1u) << c.rate;
      EXPECT_EQ(boxes.texts[0].rfind(c.warning, 0), 0u) << boxes.texts[0];
    } else {
      EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    }
  }
  EXPECT_EQ(options.bitDepth, 16);
  EXPECT_EQ(options.fileType, CFileExportAudioDlg::kWindowsMedia);
}

TEST_F(ExportTest, SeparateLeftAndRightFilesAreListedBeforeTheyAreMade) {
  AudioTracks(1);
  options.eachSourceOwnMix = 0;
  bool ok = Export("mix.wav", CFileExportAudioDlg::kWave, [](HWND d) {
    ::SendDlgItemMessageA(d, CFileExportAudioDlg::kFormatId, CB_SETCURSEL, 1, 0);
  });
  EXPECT_TRUE(ok);
  ASSERT_EQ(boxes.texts.size(), 1u);
  const std::string& question = boxes.texts[0];
  EXPECT_EQ(question.rfind("Von diesem Befehl werden die folgenden Dateien erzeugt:\n", 0), 0u) << question;
  const std::string left = "\n     " + (folder / "mix-L.wav").string();
  const std::string right = "\n     " + (folder / "mix-R.wav").string();
  EXPECT_NE(question.find(left), std::string::npos) << question;
  EXPECT_LT(question.find(left), question.find(right)) << question;
  EXPECT_EQ(question.find("(!)"), std::string::npos);
  EXPECT_EQ(boxes.types[0] & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_EQ(std::string(options.filePath.GetString()), (folder / "mix*.wav").string());
  EXPECT_EQ(options.channelFormat, 1);
}

TEST_F(ExportTest, EachBusItsOwnMixMakesFourFilesAndMarksThoseThatExist) {
  AudioTracks(2);
  std::ofstream(folder / "mix-Main_B-L.wav") << "x";
  boxes.answers = {IDOK};
  const bool ok = Export("mix.wav", CFileExportAudioDlg::kWave, [](HWND d) {
    ::SendDlgItemMessageA(d, CFileExportAudioDlg::kFormatId, CB_SETCURSEL, 1, 0);
    ::CheckDlgButton(d, CMixDlgHlpr::kEachSourceId, BST_CHECKED);
  });
  EXPECT_TRUE(ok);
  ASSERT_EQ(boxes.texts.size(), 1u);
  const std::string& question = boxes.texts[0];
  std::vector<std::size_t> at;
  for (const char* name : {"mix-Main A-L.wav", "mix-Main A-R.wav", "mix-Main_B-L.wav", "mix-Main_B-R.wav"}) {
    at.push_back(question.find((folder / name).string()));
    EXPECT_NE(at.back(), std::string::npos) << name << "\n" << question;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << question;
  EXPECT_NE(question.find("\n (!) " + (folder / "mix-Main_B-L.wav").string()), std::string::npos) << question;
  EXPECT_NE(question.find("Die mit einem vorangehenden (!) markierten Dateien existieren bereits"), std::string::npos);
  EXPECT_EQ(boxes.types[0] & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
}

TEST_F(ExportTest, CancelInAQuestionKeepsTheDialogOpen) {
  AudioTracks(1);
  options.eachSourceOwnMix = 0;
  std::ofstream(folder / "song.wav") << "x";
  boxes.answers = {IDCANCEL};
  const bool ok = Export("song.wav", CFileExportAudioDlg::kWave, nullptr, 1);
  EXPECT_FALSE(ok);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Vorhandene Datei \"" + (folder / "song.wav").string() + "\" überschreiben?");
  EXPECT_EQ(boxes.types[0] & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
}

TEST_F(ExportTest, OneSelectedBusClearsEachItsOwnMixWhenTheListLosesTheFocus) {
  AudioTracks(2);
  bool enabledAtStart = false, enabledAfter = true;
  int checkedAfter = -1;
  std::vector<std::string> entries;
  Export("one.wav", CFileExportAudioDlg::kWave, [&](HWND d) {
    HWND list = ::GetDlgItem(d, CMixDlgHlpr::kSourceListId);
    for (int i = 0; i < ::SendMessageA(list, LB_GETCOUNT, 0, 0); ++i) {
      char text[64] = {};
      ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      entries.emplace_back(text);
    }
    enabledAtStart = ::IsWindowEnabled(::GetDlgItem(d, CMixDlgHlpr::kEachSourceId)) != FALSE;
    ::SendMessageA(list, LB_SETSEL, FALSE, 1);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CMixDlgHlpr::kSourceListId, LBN_KILLFOCUS), reinterpret_cast<LPARAM>(list));
    enabledAfter = ::IsWindowEnabled(::GetDlgItem(d, CMixDlgHlpr::kEachSourceId)) != FALSE;
    checkedAfter = static_cast<int>(::IsDlgButtonChecked(d, CMixDlgHlpr::kEachSourceId));
  });
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_TRUE(enabledAtStart);
  EXPECT_FALSE(enabledAfter);
  EXPECT_EQ(checkedAfter, BST_UNCHECKED);
  EXPECT_EQ(options.eachSourceOwnMix, 0);
  int bus = -1;
  EXPECT_EQ(options.sources.GetCount(), 1);
  EXPECT_TRUE(options.sources.Lookup(0, &bus));
}

TEST_F(ExportTest, NothingAudibleWarnsAndTheDialogEndsCancelled) {
  CTrack* muted = CTrack::Create(seq, 0, 0);
  muted->GetStrip().SetPort(-1);
  muted->SetMute(TRUE);
  doc->RebuildTrackMap();
  CFileExportAudioDlg dialog(doc.get(), &options);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Keine Audiodaten zum Abmischen vorhanden!");
}

TEST(MixdownNames, TheSuffixReplacesTheStar) {
  BusDocument audio;
  CMixdownParams params;
  struct Case {
    int ownMix, format, bus;
    BOOL right;
    const char* pattern;
    const char* name;
  };
  const Case cases[] = {{1, 0, 0, FALSE, "mix*.wav", "mix-Main A.wav"}, {1, 1, 1, TRUE, "mix*.wav", "mix-Main_B-R.wav"},
                        {0, 1, 0, FALSE, "mix*.wav", "mix-L.wav"},      {0, 0, 0, FALSE, "mix*.wav", "mix.wav"},
                        {1, 1, 0, FALSE, "mix.wav", "mix.wav"}};
  for (const Case& c : cases) {
    params.eachSourceOwnMix = c.ownMix;
    params.channelFormat = c.format;
    CString name = c.pattern;
    MakeMixdownFileName(name, &audio, params, c.bus, c.right);
    EXPECT_STREQ(name.GetString(), c.name);
  }
  CString text = "a/b\xC3\xA4 $%'-_@~`!(){}^#&+,;=[]:";
  MakeFileNameSafe(text);
  EXPECT_STREQ(text.GetString(), "a_b__ $%'-_@~`!(){}^#&+,;=[]_");
}

}  // namespace
