// The Windows Media audio export: the options dialog's bit rates, the WAVE reader over
// hand-made and sox-made files, and files written by the writer module as ffprobe reads them.
#include "settings/export/wmaexport.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "platform/ui/testing.h"
#include "settings/export/msaudiooptionsdlg.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"
#include "ui_test_util.h"

namespace {

namespace fs = std::filesystem;
using kvtest::ModalScript;

std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = kvtest::Popen(command + " 2>/dev/null");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

void Le16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Le32(std::string& s, unsigned v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}
std::string Chunk(const char* id, const std::string& body, int claimed = -1) {
  std::string s(id, 4);
  Le32(s, claimed >= 0 ? static_cast<unsigned>(claimed) : static_cast<unsigned>(body.size()));
  s += body;
  if (body.size() % 2 != 0) s += '\0';
  return s;
}
std::string PcmFormat(int channels, int rate, int bits, int size = 16) {
  std::string f;
  Le16(f, 1);
  Le16(f, channels);
  Le32(f, rate);
  Le32(f, rate * channels * bits / 8);
  Le16(f, channels * bits / 8);
  Le16(f, bits);
  f.resize(size, '\0');
  return f;
}
std::string Riff(const std::string& inside, int claimed = -1) {
  return Chunk("RIFF", "WAVE" + inside, claimed >= 0 ? claimed : -1);
}

class WmaExportTest : public kvtest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    kv::app::InstallUiServices();
    if (Shell("command -v ffprobe").empty() || Shell("command -v sox").empty()) {
      if (std::getenv("CI") != nullptr) FAIL() << "ffmpeg or sox is missing";
      GTEST_SKIP() << "ffmpeg or sox is missing";
    }
  }
  fs::path Dir() const { return fs::path(dir_.Path()); }
  fs::path Write(const char* name, const std::string& bytes) {
    const fs::path path = Dir() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fs::path Sine(const char* name, const char* rate, const char* channels, const char* seconds) {
    const fs::path path = Dir() / name;
    Shell(std::string("sox -n -r ") + rate + " -c " + channels + " -b 16 '" + path.string() + "' synth " + seconds + " sine 1000");
    return path;
  }
  static std::string Probe(const fs::path& file) {
    return Shell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate:format_tags -of flat '" +
               file.string() + "'");
  }

  kvtest::TempDir dir_;
  kvtest::RecordingService service_;
};

// The rates each code and channel count offers, and what the dialog stores when the code or the
// stereo box changes.
TEST_F(WmaExportTest, TheBitRateListFollowsRateAndChannels) {
  using D = CMSAudioOptionsDlg;
  struct Step {
    int code;
    bool stereo;
    std::vector<std::string> offered;
    int stored;
  };
  const std::vector<Step> steps = {
      {44, true, {"22 Kbps", "32 Kbps", "36 Kbps", "40 Kbps", "44 Kbps", "48 Kbps", "64 Kbps", "80 Kbps", "96 Kbps", "128 Kbps"}, 64},
      {8, false, {"5 Kbps", "6 Kbps", "8 Kbps"}, 5},
      {32, false, {"32 Kbps"}, 32},
      {32, true, {"32 Kbps"}, 32},
      {48, false, {}, -1},
      {48, true, {"128 Kbps"}, 128}};
  D dialog;
  std::vector<std::vector<std::string>> offered;
  std::vector<int> stored;
  std::string selectedFirst;
  ModalScript script({[&](HWND window) {
    HWND rates = ::GetDlgItem(window, D::kRateId);
    HWND bitrates = ::GetDlgItem(window, D::kBitrateId);
    char text[32] = {};
    ::SendMessageA(bitrates, CB_GETLBTEXT, ::SendMessageA(bitrates, CB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(text));
    selectedFirst = text;
    for (const Step& step : steps) {
      const bool checked = ::SendDlgItemMessageA(window, D::kStereoId, BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (checked != step.stereo) ::SendDlgItemMessageA(window, D::kStereoId, BM_CLICK, 0, 0);
      for (int i = 0; i < static_cast<int>(::SendMessageA(rates, CB_GETCOUNT, 0, 0)); ++i) {
        if (static_cast<int>(::SendMessageA(rates, CB_GETITEMDATA, i, 0)) != step.code) continue;
        ::SendMessageA(rates, CB_SETCURSEL, i, 0);
        ::SendMessageA(window, WM_COMMAND, MAKEWPARAM(D::kRateId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(rates));
      }
      std::vector<std::string> list;
      for (int i = 0; i < static_cast<int>(::SendMessageA(bitrates, CB_GETCOUNT, 0, 0)); ++i) {
        char entry[32] = {};
        ::SendMessageA(bitrates, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
        list.push_back(entry);
      }
      offered.push_back(list);
      stored.push_back(dialog.m_bitRate);
    }
    ::SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
  }});
  dialog.DoModal();
  EXPECT_EQ(selectedFirst, "64 Kbps");
  ASSERT_EQ(offered.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(offered[i], steps[i].offered) << steps[i].code << (steps[i].stereo ? " stereo" : " mono");
    EXPECT_EQ(stored[i], steps[i].stored) << steps[i].code << (steps[i].stereo ? " stereo" : " mono");
  }
}

TEST(WmaRates, CodesAndValidity) {
  EXPECT_EQ(WmaRateOfCode(11), 11025);
  EXPECT_EQ(WmaRateOfCode(22), 22050);
  EXPECT_EQ(WmaRateOfCode(44), 44100);
  EXPECT_EQ(WmaRateOfCode(16), 16000);
  EXPECT_TRUE(IsValidWmaBitrate(10, 11, false));
  EXPECT_FALSE(IsValidWmaBitrate(9, 11, false));
  EXPECT_TRUE(IsValidWmaBitrate(44, 22, true));
  EXPECT_FALSE(IsValidWmaBitrate(48, 22, true));
  EXPECT_FALSE(IsValidWmaBitrate(128, 96, true));
}

// Sox writes a 16-byte "fmt " chunk: the block is 18 bytes with the extra size 0; the count comes
// from the data size.
TEST_F(WmaExportTest, TheReaderGivesAnEighteenByteFormatBlock) {
  const fs::path file = Sine("sox.wav", "22050", "2", "0.5");
  CMmioWaveReader reader;
  ASSERT_EQ(reader.Open(file.c_str()), 1);
  ASSERT_NE(reader.GetFormat(), nullptr);
  EXPECT_EQ(reader.GetFormatSize(), 18u);
  EXPECT_EQ(reader.GetFormat()->cbSize, 0);
  EXPECT_EQ(reader.GetFormat()->nChannels, 2);
  EXPECT_EQ(reader.GetFormat()->nSamplesPerSec, 22050u);
  EXPECT_EQ(reader.GetDataSize(), 22050u / 2 * 4);
  EXPECT_EQ(reader.GetSampleCount(), 22050u / 2);
  reader.Close();
  EXPECT_EQ(reader.GetFormat(), nullptr);
  EXPECT_EQ(reader.GetDataSize(), 0u);
}

TEST_F(WmaExportTest, HandMadeFilesAreReadOrRefused) {
  const std::string data(400, '\x11');
  std::string fact;
  Le32(fact, 77);
  std::string withExtra = PcmFormat(1, 8000, 16, 18);
  withExtra[16] = 5;  // a PCM block's extra size is cleared
  struct Case {
    const char* name;
    std::string bytes;
    int opens;
    DWORD samples;
  };
  const std::vector<Case> cases = {
      {"fact kept", Riff(Chunk("fmt ", PcmFormat(2, 8000, 16)) + Chunk("fact", fact) + Chunk("data", data)), 1, 77},
      {"fact after data", Riff(Chunk("fmt ", PcmFormat(2, 8000, 16)) + Chunk("data", data) + Chunk("fact", fact)), 1, 77},
      {"no fact", Riff(Chunk("fmt ", PcmFormat(2, 8000, 16)) + Chunk("data", data)), 1, 100},
      {"extra cleared", Riff(Chunk("fmt ", withExtra) + Chunk("data", data)), 1, 200},
      {"data past the form", Riff(Chunk("fmt ", PcmFormat(2, 8000, 16)) + Chunk("data", data, 40000)) + std::string(40000, '\0'), -1, 0},
      {"fmt over 64 KiB", Riff(Chunk("fmt ", PcmFormat(2, 8000, 16, 70000)) + Chunk("data", data)), -1, 0},
      {"no data", Riff(Chunk("fmt ", PcmFormat(2, 8000, 16))), -1, 0},
      {"empty data", Riff(Chunk("fmt ", PcmFormat(2, 8000, 16)) + Chunk("data", "")), -1, 0},
      {"no fmt", Riff(Chunk("data", data)), -1, 0},
      {"short fmt", Riff(Chunk("fmt ", PcmFormat(2, 8000, 16), 30)), -1, 0},
      {"zero alignment", Riff(Chunk("fmt ", PcmFormat(0, 8000, 16)) + Chunk("data", data)), -1, 0},
      {"not a wave", Chunk("RIFF", "AVI " + Chunk("data", data)), -1, 0}};
  for (const Case& c : cases) {
    const fs::path file = Write("case.wav", c.bytes);
    CMmioWaveReader reader;
    EXPECT_EQ(reader.Open(file.c_str()), c.opens) << c.name;
    if (c.opens == 1) {
      EXPECT_EQ(reader.GetSampleCount(), c.samples) << c.name;
      EXPECT_EQ(reader.GetFormat()->cbSize, 0) << c.name;
      std::vector<BYTE> back(400);
      EXPECT_EQ(reader.Read(0, 400, back.data()), 1) << c.name;
      EXPECT_EQ(back, std::vector<BYTE>(400, 0x11)) << c.name;
      EXPECT_EQ(reader.Read(300, 200, back.data()), -1) << c.name;
    } else {
      EXPECT_EQ(reader.GetFormat(), nullptr) << c.name;
    }
  }
  CMmioWaveReader none;
  EXPECT_EQ(none.Open((Dir() / "missing.wav").c_str()), -1);
}

// Seeded mutations of a valid file are read or refused, never beyond the file.
TEST_F(WmaExportTest, MutatedWaveFilesAreRefusedCleanly) {
  std::string fact;
  Le32(fact, 50);
  const std::string good =
      Riff(Chunk("fmt ", PcmFormat(2, 8000, 16)) + Chunk("LIST", "INFOtext") + Chunk("fact", fact) + Chunk("data", std::string(200, 'x')));
  std::mt19937 random(155);
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
    if (round % 5 == 0) bytes.resize(random() % bytes.size());
    const fs::path file = Write("mutant.wav", bytes);
    CMmioWaveReader reader;
    if (reader.Open(file.c_str()) != 1) {
      EXPECT_EQ(reader.GetFormat(), nullptr);
      continue;
    }
    ASSERT_GE(reader.GetFormatSize(), 18u);
    EXPECT_LE(reader.GetDataSize(), bytes.size());
    std::vector<BYTE> all(reader.GetDataSize());
    EXPECT_EQ(reader.Read(0, reader.GetDataSize(), all.data()), 1) << round;
  }
}

// 40000 bytes go in pieces of 16384, 16384 and 7232; the progress shows the bytes before each.
TEST_F(WmaExportTest, EncodingGoesInPiecesWithProgress) {
  const fs::path source = Sine("piece.wav", "44100", "2", "0.226757");
  CMmioWaveReader probe;
  ASSERT_EQ(probe.Open(source.c_str()), 1);
  ASSERT_EQ(probe.GetDataSize(), 40000u);
  probe.Close();
  std::vector<std::pair<int, int>> progress;
  std::vector<std::string> texts;
  CWmaWriter writer(KV_WMAUDSDK_PATH, [&](int done, int total, const char* text) {
    progress.push_back({done, total});
    texts.push_back(text);
    return TRUE;
  });
  ASSERT_TRUE(writer.HasEntryPoint());
  const fs::path target = Dir() / "piece.wma";
  ASSERT_EQ(writer.Open(source.c_str(), target.c_str(), 128000, 44100, 2), S_OK);
  EXPECT_EQ(writer.Encode(), S_OK);
  EXPECT_EQ(writer.Close(), S_OK);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 40000}, {16384, 40000}, {32768, 40000}, {0, 0}}));
  EXPECT_EQ(texts, (std::vector<std::string>{"Encoding", "Encoding", "Encoding", ""}));
  EXPECT_NE(Probe(target).find("codec_name=\"wmav2\""), std::string::npos);
}

// The file holds WMA version 2 at the chosen rate, channels and bit rate with the five texts; a
// 1 kHz sine decodes with its peak at 1 kHz.
TEST_F(WmaExportTest, TheWrittenFileIsWmaWithItsTags) {
  const fs::path source = Sine("sine.wav", "44100", "2", "2");
  struct Case {
    int code, kbps, stereo;
    const char* rate;
    const char* channels;
  };
  for (const Case& c : {Case{44, 64, 1, "44100", "2"}, Case{22, 20, 0, "22050", "1"}, Case{48, 128, 1, "48000", "2"}}) {
    CMSAudioOptionsDlg options;
    options.m_rateCode = c.code;
    options.m_bitRate = c.kbps;
    options.m_stereo = c.stereo;
    options.m_title = "Titel ä";
    options.m_author = "Autorin";
    options.m_description = "Beschreibung";
    options.m_rating = "frei";
    options.m_copyright = "(C) 2026";
    const fs::path target = Dir() / ("out" + std::to_string(c.code) + ".wma");
    const HRESULT hr = ExportWmaFile(options, source.c_str(), target.c_str(), KV_WMAUDSDK_PATH, [](int, int, const char*) { return TRUE; });
    if (c.kbps < 24) {
      // The encoder takes no rate below 24 kbit/s: a failure, never a file reported as written.
      EXPECT_TRUE(FAILED(hr)) << c.code;
      EXPECT_NE(hr, E_FAIL) << c.code;
      continue;
    }
    ASSERT_EQ(hr, S_OK) << c.code;
    const std::string probe = Probe(target);
    EXPECT_NE(probe.find("codec_name=\"wmav2\""), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("sample_rate=\"") + c.rate + "\""), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("channels=") + c.channels), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=\"" + std::to_string(c.kbps * 1000) + "\""), std::string::npos) << probe;
    for (const char* tag : {"title=\"Titel ä\"", "artist=\"Autorin\"", "comment=\"Beschreibung\"", "rating=\"frei\"", "copyright=\"(C) 2026\""}) {
      EXPECT_NE(probe.find(tag), std::string::npos) << tag << "\n" << probe;
    }
    // Sign changes of the decoded first channel over one second: two per period.
    const std::string raw = Shell("ffmpeg -v error -i '" + target.string() + "' -ac 1 -ar 44100 -f f32le -");
    ASSERT_GE(raw.size(), (22050u + 44100u) * 4);
    std::vector<float> samples(raw.size() / 4);
    std::memcpy(samples.data(), raw.data(), samples.size() * 4);
    int crossings = 0;
    for (std::size_t i = 22050 + 1; i < 22050 + 44100; ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    EXPECT_NEAR(crossings / 2.0, 1000.0, 10.0) << c.code;
  }
}

// A cancel stops the encoding: the half-written target goes and the result is E_ABORT.
TEST_F(WmaExportTest, ACancelStopsAndRemovesTheTarget) {
  const fs::path source = Sine("long.wav", "44100", "2", "3");
  const fs::path target = Dir() / "cancel.wma";
  CMSAudioOptionsDlg options;
  int calls = 0;
  _theAudHR = S_OK;
  EXPECT_EQ(ExportWmaFile(options, source.c_str(), target.c_str(), KV_WMAUDSDK_PATH,
                          [&](int, int total, const char*) { return total == 0 || ++calls < 3 ? TRUE : FALSE; }),
            E_ABORT);
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(_theAudHR, E_ABORT);
}

TEST_F(WmaExportTest, MissingModuleOrSourceIsEFail) {
  const fs::path source = Sine("s.wav", "44100", "2", "0.1");
  CMSAudioOptionsDlg options;
  auto quiet = [](int, int, const char*) { return TRUE; };
  EXPECT_EQ(ExportWmaFile(options, source.c_str(), (Dir() / "a.wma").c_str(), (Dir() / "none.so").c_str(), quiet), E_FAIL);
  EXPECT_EQ(ExportWmaFile(options, (Dir() / "none.wav").c_str(), (Dir() / "b.wma").c_str(), KV_WMAUDSDK_PATH, quiet), E_FAIL);
  EXPECT_EQ(_theAudHR, E_FAIL);
  EXPECT_FALSE(fs::exists(Dir() / "a.wma"));
}

// The export step fills the dialog from the sequence and reports a failed encoding.
TEST_F(WmaExportTest, TheExportStepFillsTheDialogFromTheProject) {
  const fs::path source = Sine("m.wav", "48000", "1", "0.2");
  std::unique_ptr<CSeq, void (*)(CSeq*)> made(CSeq::Create(nullptr), [](CSeq* s) { CSeq::Destroy(s); });
  ASSERT_NE(made, nullptr);
  CSeq& seq = *made;
  seq.m_title = "Lied";
  seq.m_author = "Jemand";
  seq.m_description = "Text";
  seq.m_copyright = "2026";
  tWAVEFORMATEX mono{1, 1, 48000, 96000, 2, 16, 0};
  std::vector<std::string> seen;
  std::string caption;
  ModalScript script({[&](HWND window) {
    char text[128] = {};
    ::GetWindowTextA(window, text, sizeof text);
    caption = text;
    for (int id : {CMSAudioOptionsDlg::kTitleId, CMSAudioOptionsDlg::kAuthorId, CMSAudioOptionsDlg::kDescriptionId,
                   CMSAudioOptionsDlg::kRatingId, CMSAudioOptionsDlg::kCopyrightId}) {
      ::GetDlgItemTextA(window, id, text, sizeof text);
      seen.push_back(text);
    }
    seen.push_back(::SendDlgItemMessageA(window, CMSAudioOptionsDlg::kStereoId, BM_GETCHECK, 0, 0) == BST_CHECKED ? "stereo" : "mono");
    // 48 kHz mono offers no bit rate.
    HWND rates = ::GetDlgItem(window, CMSAudioOptionsDlg::kRateId);
    ::SendMessageA(rates, CB_SETCURSEL, 6, 0);
    ::SendMessageA(window, WM_COMMAND, MAKEWPARAM(CMSAudioOptionsDlg::kRateId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(rates));
    ::SendMessageA(window, WM_COMMAND, IDOK, 0);
  }});
  EXPECT_EQ(ExportMixdownToWindowsMedia(source.c_str(), (Dir() / "m.wma").c_str(), &mono, &seq), 0);
  EXPECT_EQ(caption, "Kodierungseinstellungen für Microsoft Audio");
  EXPECT_EQ(seen, (std::vector<std::string>{"Lied", "Jemand", "Text", "", "2026", "mono"}));
  ASSERT_EQ(service_.texts.size(), 1u);
  EXPECT_EQ(service_.texts[0],
            "Audio kann nicht exportiert werden, weil bei der Kodierung ein Fehler aufgetreten ist.\nEventuell ist das gewählte "
            "Ausgabeformat nicht zu diesem Encoder kompatibel.");
}

}  // namespace
