// The video track's edits on the engine's own track with clips that ffmpeg makes: the AVI export
// (its dialog, the options it passes, the mixdown file it leaves nowhere) and the clip's
// properties (the checks, the one undoable step and the way back when the graph fails).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/undo/undohistory.h"
#include "audio/base/auddocument.h"
#include "audio/engine/audtransport.h"
#include "audio/engine/videoplayer.h"
#include "audio/mix/video/videoclip.h"
#include "base/kvcomptr.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "edit/audio/mixdowncmds.h"
#include "core/audiobus.h"
#include "platform/com/comobject.h"
#include "platform/media/baseclasses.h"
#include "platform/media/compressapi.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/commdlg.h"
#include "testing/peers.h"
#include "testing/tempdir.h"
#include "audio/base/tests/wave_test_util.h"
#include "ui_test_util.h"
#include "views/auxviews/video/videoexport.h"
#include "views/auxviews/video/videoprops.h"
#include "views/auxviews/video/videoview.h"
#include "views/auxviews/video/tests/edits/video_fixture.h"

namespace {

namespace fs = std::filesystem;
using kv::video::ClipPlacement;
using kvtest::ModalScript;

class BusDocument final : public CAudDocument {
 public:
  KVComPtr<IAudFilterGraph> GetFilterGraph() override { return {}; }
  KVComPtr<IAutomationDoc> GetAutomationDocument() const override { return {}; }
  int GetVirtualBusCount() override { return 2; }
  CString GetVirtualBusDescription(int bus) override { return bus == 0 ? CString("Main A") : CString("Main B"); }
  int GetSampleRate() const override { return 44100; }
};

// A compressor that reports 1,000,000 bits a second, key frames every 15 pictures and a quality
// of one half.
class FakeCompressor final : public CBaseFilter, public IAMStreamConfig, public IAMVideoCompression {
 public:
  FakeCompressor() : CBaseFilter("fake compressor", nullptr, &m_lock, GUID_NULL) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    if (iid == IID_IAMVideoCompression) return GetInterface(static_cast<IAMVideoCompression*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(iid, ppv);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override {
    VIDEOINFOHEADER info{};
    info.dwBitRate = 1'000'000;
    CMediaType made(&MEDIATYPE_Video);
    made.SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info);
    *type = CreateMediaType(&made);
    return S_OK;
  }
  HRESULT SetFormat(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT put_KeyFrameRate(long) override { return E_NOTIMPL; }
  HRESULT get_KeyFrameRate(long* rate) override {
    *rate = 15;
    return S_OK;
  }
  HRESULT put_Quality(double) override { return E_NOTIMPL; }
  HRESULT get_Quality(double* quality) override {
    *quality = 0.5;
    return S_OK;
  }
  HRESULT GetInfo(char*, int*, char*, int*, long*, long*, double*, long* caps) override {
    *caps = CompressionCaps_CanKeyFrame | CompressionCaps_CanQuality;
    return S_OK;
  }

 private:
  CCritSec m_lock;
};

class FakeMoniker final : public CUnknown, public IMoniker {
 public:
  FakeMoniker() : CUnknown("fake moniker", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IMoniker) return GetInterface(static_cast<IMoniker*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(iid, ppv);
  }
  HRESULT BindToStorage(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT BindToObject(REFIID iid, void** out) override {
    auto* filter = new FakeCompressor;
    return filter->NonDelegatingQueryInterface(iid, out);
  }
};

std::string ItemText(HWND dialog, int id) {
  char text[256] = {};
  ::GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}
std::string ComboText(HWND dialog, int id) {
  char text[128] = {};
  const LRESULT at = ::SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  if (at < 0) return "<none>";
  ::SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  return text;
}
bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }

class VideoEditTest : public videotest::VideoFixture {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Open(&audio);
    if (IsSkipped() || HasFatalFailure()) return;
    kv::ui::SetDialogService(&boxes);
    savedBuses = kv::midi::g_virtualMainCount.load();
    kv::midi::g_virtualMainCount = 2;
  }
  void TearDown() override {
    kv::video::InstallExportUser({});
    kv::video::InstallPropsUser({});
    kv::ui::SetDialogService(nullptr);
    if (savedBuses >= 0) kv::midi::g_virtualMainCount = savedBuses;
    VideoFixture::TearDown();
  }

  CVideoClip* AddClip(const std::string& path) {
    EXPECT_EQ(track->AddClip(path.c_str(), nullptr, TRUE), S_OK) << path;
    CVideoClip* clip = track->GetClip(track->GetActiveClip());
    EXPECT_NE(clip, nullptr);
    return clip;
  }
  void AudioTracks() {
    for (int i = 0; i < 2; ++i) {
      CTrack* made = CTrack::Create(seq, i, 0);
      ASSERT_NE(made, nullptr);
      made->GetStrip().SetPort(-1 - i);
    }
    doc->RebuildTrackMap();
  }
  static ClipPlacement Placement(const CVideoClip* clip) {
    ClipPlacement p;
    p.position = clip->GetPosition();
    clip->GetTrim(&p.trimIn, &p.trimOut);
    return p;
  }

  BusDocument audio;
  kvtest::RecordingService boxes;
  int savedBuses = -1;
};

// ---- the view's steps ------------------------------------------------------------------------

// The transport with the project's sound as its play document, standing.
class StandingTransport final : public kv::audio::IAudPlayState {
 public:
  explicit StandingTransport(CAudDocument* document) : m_document(document) {}
  int IsPlaying() const override { return 0; }
  CAudDocument* GetPlayDocument() const override { return m_document; }

 private:
  CAudDocument* m_document;
};

// The player's scrubbing flag.
struct ScrubFlag : CVideoPlayerState {
  static std::atomic<int> CVideoPlayerState::*Of() { return &ScrubFlag::m_bScrubbing; }
};

TEST_F(VideoEditTest, StepsMoveTheNowTimeByFramesAndAreRefusedWhileTheVideoScrubs) {
  AddClip(Clip("steps.avi", "-c:v mjpeg -c:a pcm_s16le"));
  StandingTransport transport(&audio);
  kv::audio::SetAudPlayState(&transport);
  CVideoView view;
  doc->AddView(&view);
  const auto nowRef = [&] { return seq->GetTempoMap()->TicksToRefTime(seq->GetNow()); };
  seq->SetNow(0);
  // Five frames of 25 a second.
  EXPECT_TRUE(view.StepFrames(5));
  EXPECT_NEAR(static_cast<double>(nowRef()), 2'000'000.0, 20'000.0);
  ASSERT_EQ(TheVideoPlayer().EnableScrubbing(TRUE, 0), S_OK);
  ASSERT_TRUE(TheVideoPlayer().IsScrubbing());
  const TIME held = seq->GetNow();
  EXPECT_FALSE(view.StepFrames(5));
  EXPECT_FALSE(view.StepFrames(-5));
  EXPECT_EQ(seq->GetNow(), held);
  // The player's scrub ends with its play document's graph, which this test's engine does not look
  // up: the flag is taken back directly.
  TheVideoPlayer().*ScrubFlag::Of() = FALSE;
  EXPECT_TRUE(view.StepFrames(-5));
  EXPECT_EQ(nowRef(), 0);
  doc->RemoveView(&view);
  kv::audio::SetAudPlayState(nullptr);
}

// ---- the export ----------------------------------------------------------------------------------

TEST_F(VideoEditTest, TheDialogsValuesBecomeTheExportsOptions) {
  struct Case {
    std::int32_t keyFrames, dataRate, quality;
    long wantRate;
    double wantQuality;
  };
  for (const Case& c : {Case{-1, -1, -1, -1, -1.0}, Case{10, 1000, 75, 1'000'000, 0.75},
                        Case{0, CVideoFileSaveDlg::kMaxDataRate, 100, 2'147'483'000, 1.0}, Case{5, 0, 0, 0, 0.0}}) {
    const CVideoPlayer::COMPRESSION_OPTIONS o =
        kv::video::MakeCompressionOptions(nullptr, nullptr, c.keyFrames, c.dataRate, c.quality, TRUE);
    EXPECT_EQ(o.lKeyFrameRate, c.keyFrames);
    EXPECT_EQ(o.lDataRate, c.wantRate) << c.dataRate;
    EXPECT_DOUBLE_EQ(o.dQuality, c.wantQuality) << c.quality;
    EXPECT_EQ(o.bShowMuxProps, TRUE);
  }
  // The data-rate field ends where the rate in bits still fits 32 bits.
  CVideoFileSaveDlg dialog(doc.get());
  std::int32_t low = 0, high = 0;
  dialog.DataRate().GetRangeValues(&low, &high);
  EXPECT_EQ(low, -1);
  EXPECT_EQ(high, 2'147'483);
  EXPECT_FALSE(dialog.DataRate().Parse("2147484", nullptr));
  dialog.Quality().GetRangeValues(&low, &high);
  EXPECT_EQ(high, 100);
}

TEST_F(VideoEditTest, TheDialogStartsOnTheStandardCodecsAndACompressorFillsItsFields) {
  CCompressorList video, audioList;
  auto* fake = new FakeMoniker;
  fake->NonDelegatingAddRef();
  video.Add(nullptr, new CString());
  video.Add(fake, new CString("Fake Compressor"));
  audioList.Add(nullptr, new CString());
  for (const bool cutList : {false, true}) {
    SCOPED_TRACE(cutList ? "cut list" : "no cut list");
    CVideoFileSaveDlg dialog(doc.get());
    dialog.SetCompressorLists(&video, &audioList);
    dialog.SetCutList(cutList ? TRUE : FALSE);
    std::vector<bool> before, after;
    std::string rate, quality, keyFrames;
    ModalScript script({[&](HWND d) {
      EXPECT_EQ(ComboText(d, CVideoFileSaveDlg::kVideoCodecId), "Standard-Codec");
      EXPECT_EQ(ComboText(d, CVideoFileSaveDlg::kAudioCodecId), "Standard-Codec");
      EXPECT_EQ(Enabled(d, CVideoFileSaveDlg::kVideoCodecId), !cutList);
      for (int id : {CVideoFileSaveDlg::kKeyFrameId, CVideoFileSaveDlg::kDataRateId, CVideoFileSaveDlg::kQualityId})
        before.push_back(Enabled(d, id));
      ::SendDlgItemMessageA(d, CVideoFileSaveDlg::kVideoCodecId, CB_SETCURSEL, 1, 0);
      ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CVideoFileSaveDlg::kVideoCodecId, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(::GetDlgItem(d, CVideoFileSaveDlg::kVideoCodecId)));
      for (int id : {CVideoFileSaveDlg::kKeyFrameId, CVideoFileSaveDlg::kDataRateId, CVideoFileSaveDlg::kQualityId})
        after.push_back(Enabled(d, id));
      rate = ItemText(d, CVideoFileSaveDlg::kDataRateId);
      keyFrames = ItemText(d, CVideoFileSaveDlg::kKeyFrameId);
      quality = ItemText(d, CVideoFileSaveDlg::kQualityTextId);
      ::PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_NE(dialog.DoModal(), IDOK);
    ASSERT_EQ(script.StepsRun(), 1);
    EXPECT_EQ(before, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(after, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(rate, "1000");
    EXPECT_EQ(keyFrames, "15");
    EXPECT_EQ(quality, "50%");
    EXPECT_EQ(dialog.GetVideoCodecIndex(), 1);
    // The shown 1000 K/s go to the engine as bits.
    CVideoPlayer::COMPRESSION_OPTIONS options = dialog.TakeOptions();
    EXPECT_EQ(options.lDataRate, 1'000'000);
    EXPECT_DOUBLE_EQ(options.dQuality, 0.5);
    EXPECT_EQ(options.lKeyFrameRate, 15);
    ASSERT_NE(options.pVideoCompressor, nullptr);
    options.pVideoCompressor->Release();
    EXPECT_EQ(dialog.GetVideoCompressor(), nullptr);
  }
  for (CCompressorList* list : {&video, &audioList}) {
    for (int i = 0; i < list->GetCount(); ++i) {
      IMoniker* moniker = nullptr;
      CString* name = nullptr;
      list->GetEntryAt(i, &moniker, &name);
      delete name;
      if (moniker != nullptr) moniker->Release();
    }
  }
}

// The property frame the window layer would show: it sets what a user types into the page.
struct FramePage {
  static inline std::vector<CLSID> pages;
  static inline POINT at{};
  static HRESULT Show(HWND, UINT x, UINT y, LPCSTR, ULONG count, IUnknown** objects, ULONG pageCount, const CLSID* list) {
    at = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    pages.assign(list, list + pageCount);
    if (count != 1) return E_INVALIDARG;
    kv::ComPtr<IAMVideoCompression> compression;
    kv::ComPtr<IAMStreamConfig> config;
    if (FAILED(objects[0]->QueryInterface(IID_IAMVideoCompression, compression.AsOut())) ||
        FAILED(objects[0]->QueryInterface(IID_IAMStreamConfig, config.AsOut())))
      return E_NOINTERFACE;
    compression->put_KeyFrameRate(5);
    VIDEOINFOHEADER info{};
    info.dwBitRate = 800'000;
    CMediaType type(&MEDIATYPE_Video);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info);
    return config->SetFormat(&type);
  }
};

TEST_F(VideoEditTest, TheCompressorsPageSetsWhatTheFieldsShowAndTheExportPasses) {
  kv::ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(CreateSystemDeviceEnum(&devices), S_OK);
  kv::ComPtr<IEnumMoniker> found;
  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &found, 0), S_OK);
  CCompressorList video, audioList;
  CString noVideo, noAudio, mpeg4("MPEG-4 Compressor");
  video.Add(nullptr, &noVideo);
  audioList.Add(nullptr, &noAudio);
  // The library's MPEG-4 encoder, the enumerator's second.
  IMoniker* monikers[3] = {};
  ULONG fetched = 0;
  found->Next(3, monikers, &fetched);
  ASSERT_GE(fetched, 2u);
  video.Add(monikers[1], &mpeg4);
  SetPropertyFrameFunction(&FramePage::Show);
  CVideoFileSaveDlg dialog(doc.get());
  dialog.SetCompressorLists(&video, &audioList);
  bool pagesButton = false;
  std::string chosen, keyFrames, rate, quality, typedQuality;
  ModalScript script({[&](HWND d) {
    ::SendDlgItemMessageA(d, CVideoFileSaveDlg::kVideoCodecId, CB_SETCURSEL, 1, 0);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CVideoFileSaveDlg::kVideoCodecId, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(::GetDlgItem(d, CVideoFileSaveDlg::kVideoCodecId)));
    chosen = ComboText(d, CVideoFileSaveDlg::kVideoCodecId);
    pagesButton = Enabled(d, CVideoFileSaveDlg::kVideoPropsId);
    quality = ItemText(d, CVideoFileSaveDlg::kQualityTextId);
    // A typed key-frame rate reads the fields back; the bar at 0 keeps the untouched quality.
    ::SetDlgItemTextA(d, CVideoFileSaveDlg::kKeyFrameId, "9");
    typedQuality = ItemText(d, CVideoFileSaveDlg::kQualityTextId);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(CVideoFileSaveDlg::kVideoPropsId, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(d, CVideoFileSaveDlg::kVideoPropsId)));
    keyFrames = ItemText(d, CVideoFileSaveDlg::kKeyFrameId);
    rate = ItemText(d, CVideoFileSaveDlg::kDataRateId);
    ::PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
  }});
  dialog.DoModal();
  SetPropertyFrameFunction(nullptr);
  ASSERT_EQ(script.StepsRun(), 1);
  EXPECT_EQ(chosen, "MPEG-4 Compressor");
  EXPECT_TRUE(pagesButton);
  EXPECT_EQ(quality, "-1%");
  EXPECT_EQ(typedQuality, "-1%");
  EXPECT_EQ(FramePage::pages, (std::vector<CLSID>{CLSID_VideoCompressorPage}));
  EXPECT_EQ(FramePage::at.x, 100);
  EXPECT_EQ(FramePage::at.y, 100);
  EXPECT_EQ(keyFrames, "5");
  EXPECT_EQ(rate, "800");
  CVideoPlayer::COMPRESSION_OPTIONS options = dialog.TakeOptions();
  EXPECT_EQ(options.lKeyFrameRate, 5);
  EXPECT_EQ(options.lDataRate, 800'000);
  EXPECT_DOUBLE_EQ(options.dQuality, -1.0);
  ASSERT_NE(options.pVideoCompressor, nullptr);
  options.pVideoCompressor->Release();
  for (ULONG i = 0; i < fetched; ++i) monikers[i]->Release();
}

TEST_F(VideoEditTest, ASecondShowingKeepsTheMixSourcesAndTheValues) {
  AudioTracks();
  CString noVideo, noAudio;
  CCompressorList video, audioList;
  video.Add(nullptr, &noVideo);
  audioList.Add(nullptr, &noAudio);
  CVideoFileSaveDlg dialog(doc.get());
  dialog.SetCompressorLists(&video, &audioList);
  std::vector<std::string> rates, codecs;
  const auto show = [&] {
    ModalScript script({[&](HWND d) {
      rates.push_back(ItemText(d, CVideoFileSaveDlg::kDataRateId));
      codecs.push_back(ComboText(d, CVideoFileSaveDlg::kVideoCodecId));
      ::PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    }});
    dialog.DoModal();
    EXPECT_EQ(script.StepsRun(), 1);
  };
  show();
  CDict<int, int>& sources = dialog.GetBounce().GetParams().sources;
  EXPECT_EQ(sources.GetCount(), 2);
  // What the mixdown options and the fields made of the first showing.
  sources.RemoveKey(1);
  dialog.DataRate().m_value = 500;
  show();
  EXPECT_EQ(sources.GetCount(), 1);
  EXPECT_EQ(rates, (std::vector<std::string>{"-1", "500"}));
  EXPECT_EQ(codecs, (std::vector<std::string>{"Standard-Codec", "Standard-Codec"}));
}

class VideoExportTest : public VideoEditTest {
 protected:
  // Runs the export; each dialog shown is answered with the file name and OK.
  BOOL Export(const std::string& name, int dialogs = 1) {
    std::vector<std::function<void(HWND)>> steps;
    for (int i = 0; i < dialogs; ++i) {
      steps.push_back([&, name](HWND d) {
        shownCodecs.push_back(ComboText(d, CVideoFileSaveDlg::kVideoCodecId));
        ::SetDlgItemTextA(d, KV_FD_FILENAME, (fs::path(dir.Path()) / name).string().c_str());
        ::PostMessageA(d, WM_COMMAND, IDOK, 0);
      });
    }
    ModalScript script(std::move(steps));
    const BOOL result = ExportVideoAVI(doc.get());
    EXPECT_EQ(script.StepsRun(), dialogs);
    return result;
  }
  void Install(HRESULT result) {
    kv::video::ExportUser user;
    user.warn = [this](const std::string& text) { warnings.push_back(text); };
    user.askOtherCodec = [this](const std::string& text) {
      questions.push_back(text);
      const bool yes = !answers.empty() && answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return yes;
    };
    user.bounce = [this](CCmdAudBounceToFile& bounce, CKorvantaDoc*) {
      mixSources = bounce.GetParams().sources.GetCount();
      mixDepth = bounce.GetParams().bitDepth;
      mix = (fs::path(dir.Path()) / "mix.wav").string();
      std::ofstream(mix) << "mix";
      bounce.GetParams().filePath = mix.c_str();
      return TRUE;
    };
    user.exportAvi = [this, result](CAudDocument*, const char* avi, CVideoPlayer::COMPRESSION_OPTIONS& options,
                                    const CString& wav) {
      exported.push_back(avi);
      wavs.push_back(wav.GetString());
      passed = options;
      mixThere = fs::exists(wav.GetString());
      return result;
    };
    kv::video::InstallExportUser(std::move(user));
  }

  std::vector<std::string> warnings, questions, exported, wavs, shownCodecs;
  std::vector<bool> answers;
  std::string mix;
  int mixSources = -1, mixDepth = -1;
  bool mixThere = false;
  CVideoPlayer::COMPRESSION_OPTIONS passed;
};

TEST_F(VideoExportTest, TheMixGoesWithTheVideoAndNoMixFileRemains) {
  AddClip(Clip("clip.avi", "-c:v mjpeg -c:a pcm_s16le"));
  AudioTracks();
  struct Case {
    HRESULT result;
    BOOL written;
    const char* warning;  // start of the warning, or null
  };
  for (const Case& c : {Case{S_OK, TRUE, nullptr}, Case{E_ABORT, FALSE, nullptr},
                        Case{E_OUTOFMEMORY, FALSE, "Kein Arbeitsspeicher verfügbar."},
                        Case{E_FAIL, FALSE, "Video kann nicht exportiert werden. Die Festplatte kann voll sein"}}) {
    SCOPED_TRACE(c.result);
    warnings.clear();
    exported.clear();
    Install(c.result);
    EXPECT_EQ(Export("out.avi"), c.written);
    ASSERT_EQ(exported.size(), 1u);
    EXPECT_EQ(exported[0], (fs::path(dir.Path()) / "out.avi").string());
    EXPECT_EQ(wavs.back(), mix);
    EXPECT_TRUE(mixThere);
    EXPECT_FALSE(fs::exists(mix));
    // Both buses are mixed, at 16 bits; the standard codecs leave every setting to the engine.
    EXPECT_EQ(mixSources, 2);
    EXPECT_EQ(mixDepth, 16);
    EXPECT_EQ(passed.pVideoCompressor, nullptr);
    EXPECT_EQ(passed.lKeyFrameRate, -1);
    EXPECT_EQ(passed.lDataRate, -1);
    EXPECT_DOUBLE_EQ(passed.dQuality, -1.0);
    if (c.warning == nullptr) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].rfind(c.warning, 0), 0u) << warnings[0];
    }
  }
  EXPECT_TRUE(questions.empty());
}

TEST_F(VideoExportTest, AnMpegSourceWithTheStandardCodecAsksForAnotherOne) {
  AddClip(Clip("clip.mpg", "-c:v mpeg1video -c:a mp2 -f mpeg"));
  Install(S_OK);
  // Yes shows the dialog again, on the standard codec; No exports.
  answers = {true, false};
  EXPECT_TRUE(Export("out.avi", 2));
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].rfind("Warnung: Mit dem 'Standard'-Codec erzeugte AVI-Dateien", 0), 0u) << questions[0];
  EXPECT_EQ(shownCodecs, (std::vector<std::string>{"Standard-Codec", "Standard-Codec"}));
  EXPECT_EQ(exported.size(), 1u);
  // Without buses nothing is mixed: the export has no sound file.
  EXPECT_EQ(mixSources, -1);
  EXPECT_EQ(wavs, std::vector<std::string>{""});
}

TEST_F(VideoExportTest, NothingIsAskedOrWrittenWithoutAClipOrOnCancel) {
  Install(S_OK);
  EXPECT_FALSE(CanExportVideo(doc.get()));
  AddClip(Clip("clip.avi", "-c:v mjpeg -c:a pcm_s16le"));
  EXPECT_TRUE(CanExportVideo(doc.get()));
  ModalScript script({[](HWND d) { ::PostMessageA(d, WM_COMMAND, IDCANCEL, 0); }});
  EXPECT_FALSE(ExportVideoAVI(doc.get()));
  EXPECT_TRUE(exported.empty());
  EXPECT_TRUE(warnings.empty());
}

// ---- the clip's properties -----------------------------------------------------------------------

class VideoPropsTest : public VideoEditTest {
 protected:
  // Each showing of the sheet sets the settings page's values (start ticks, trim frames) or
  // cancels for an empty entry.
  void Answer(std::vector<std::vector<std::int32_t>> values) {
    kv::video::PropsUser user;
    user.runSheet = [this, values](CGenPropertySheet& sheet) mutable {
      ++shown;
      auto* page = dynamic_cast<CVideoSettingsPropPage*>(sheet.GetPage(0));
      EXPECT_NE(page, nullptr);
      if (page == nullptr || values.empty()) return false;
      const std::vector<std::int32_t> v = values.front();
      values.erase(values.begin());
      if (v.empty()) return false;
      page->m_start.m_value = v[0];
      page->m_trimIn.m_value = v[1];
      page->m_trimOut.m_value = v[2];
      return true;
    };
    user.warnId = [this](UINT id) { warned.push_back(id); };
    user.rebuild = [this](CAudDocument*) {
      ++rebuilds;
      if (failRebuilds > 0) {
        --failRebuilds;
        return E_FAIL;
      }
      return S_OK;
    };
    kv::video::InstallPropsUser(std::move(user));
  }
  std::int32_t Frames(LONGLONG reference) { return seq->GetTempoMap()->RefTimeToFrames(reference); }
  BOOL Show() { return kv::video::ShowVideoClipProperties(doc.get(), nullptr, &lastPage); }

  int shown = 0, rebuilds = 0, failRebuilds = 0, lastPage = 0;
  std::vector<UINT> warned;
};

TEST_F(VideoPropsTest, TheTrimsAreCheckedAndTheLastFrameIsTheFilesEnd) {
  CVideoClip* clip = AddClip(Clip("clip.avi", "-c:v mjpeg -c:a pcm_s16le"));
  const LONGLONG length = clip->GetDuration(TRUE);
  const std::int32_t last = Frames(length);
  ASSERT_GT(last, 10);
  // Equal trims are refused and the sheet comes back with the values entered.
  Answer({{0, 5, 5}, {960, 5, last}});
  EXPECT_TRUE(Show());
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(warned, std::vector<UINT>{17357});
  LONGLONG in = 0, out = 0;
  clip->GetTrim(&in, &out);
  EXPECT_EQ(in, seq->GetTempoMap()->FramesToRefTime(5));
  EXPECT_EQ(out, length);
  EXPECT_EQ(clip->GetPosition(), seq->GetTempoMap()->TicksToRefTime(960));
  EXPECT_EQ(rebuilds, 1);
  EXPECT_TRUE(doc->IsModified());

  // One Undo puts start and trims back; Redo applies them again.
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  ASSERT_TRUE(doc->GetUndoHistory().Undo());
  EXPECT_EQ(Placement(clip), (ClipPlacement{0, 0, length}));
  ASSERT_TRUE(doc->GetUndoHistory().Redo());
  EXPECT_EQ(Placement(clip).trimOut, length);
  EXPECT_EQ(Placement(clip).position, seq->GetTempoMap()->TicksToRefTime(960));
}

TEST_F(VideoPropsTest, NoChangeOrCancelAppliesNothing) {
  CVideoClip* clip = AddClip(Clip("clip.avi", "-c:v mjpeg -c:a pcm_s16le"));
  const std::int32_t last = Frames(clip->GetDuration(TRUE));
  Answer({{0, 0, last}, {}});
  EXPECT_FALSE(Show());
  EXPECT_FALSE(Show());
  EXPECT_EQ(rebuilds, 0);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_TRUE(warned.empty());
}

TEST_F(VideoPropsTest, AGraphThatCannotBeRebuiltKeepsTheOldStartAndTrims) {
  CVideoClip* clip = AddClip(Clip("clip.avi", "-c:v mjpeg -c:a pcm_s16le"));
  const ClipPlacement before = Placement(clip);
  Answer({{1920, 3, 20}});
  failRebuilds = 1;
  EXPECT_FALSE(Show());
  EXPECT_EQ(Placement(clip), before);
  // The graph is rebuilt once more over the old clip.
  EXPECT_EQ(rebuilds, 2);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(VideoPropsTest, ThePagesShowTheClipAndLockTheFieldsOfAFileThatIsNoAvi) {
  struct Case {
    const char* name;
    const char* codecs;
    bool editable;
  };
  for (const Case& c : {Case{"clip.avi", "-c:v mjpeg -c:a pcm_s16le", true},
                        Case{"clip.mpg", "-c:v mpeg1video -c:a mp2 -f mpeg", false}}) {
    SCOPED_TRACE(c.name);
    track->RemoveAllClips();
    const std::string path = Clip(c.name, c.codecs);
    AddClip(path);
    std::vector<bool> fields;
    std::string file, format, attributes, length;
    kv::video::PropsUser user;
    user.runSheet = [&](CGenPropertySheet& sheet) {
      ModalScript script({[&](HWND d) {
        HWND settings = sheet.GetPage(0)->GetSafeHwnd();
        for (int id : {CVideoSettingsPropPage::kStartId, CVideoSettingsPropPage::kTrimInId,
                       CVideoSettingsPropPage::kTrimOutId})
          fields.push_back(Enabled(settings, id));
        sheet.SetActivePage(1);
      }, [&](HWND d) {
        HWND info = sheet.GetPage(1)->GetSafeHwnd();
        file = ItemText(info, CVideoInfoPropPage::kFileId);
        format = ItemText(info, CVideoInfoPropPage::kFormatId);
        attributes = ItemText(info, CVideoInfoPropPage::kAttributesId);
        length = ItemText(info, CVideoInfoPropPage::kLengthId);
        ::PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
      }});
      return sheet.DoModal() == IDOK;
    };
    kv::video::InstallPropsUser(std::move(user));
    lastPage = 0;
    EXPECT_FALSE(Show());
    EXPECT_EQ(fields, std::vector<bool>(3, c.editable));
    EXPECT_EQ(file, path);
    // The MPEG's sound runs a little past its pictures.
    EXPECT_EQ(length.rfind("50 Frames (2.0", 0), 0u) << length;
    EXPECT_NE(length.find(" Sekunden)"), std::string::npos) << length;
    if (c.editable) {
      EXPECT_EQ(format, "PCM");
      EXPECT_EQ(attributes, "44100 Hz, 16 Bits, Stereo");
    } else {
      EXPECT_EQ(format, "Unbekannt");
    }
    // The sheet opens on the information page next time.
    EXPECT_EQ(lastPage, 1);
  }
}

}  // namespace
