// The media-file source, the decoders and the renderers over files ffmpeg makes here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/olestr.h"
#include "platform/media/compressapi.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/filtergraph.h"
#include "testing/mediaserver_env.h"
#include "testing/outsideprogram.h"
#include "testing/peers.h"
#include "testing/tempdir.h"

namespace {

int Shell(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = kvtest::Popen(command);
  if (pipe == nullptr) return -1;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
    if (out != nullptr) out->append(buf, n);
  return ::pclose(pipe);
}

template <class I>
struct Ref {
  I* p = nullptr;
  ~Ref() {
    if (p != nullptr) p->Release();
  }
  I* operator->() const { return p; }
  I** operator&() { return &p; }
};

IPin* PinNamed(IBaseFilter* filter, const std::u16string& name) {
  IPin* pin = nullptr;
  return SUCCEEDED(filter->FindPin(name.c_str(), &pin)) ? pin : nullptr;
}

std::vector<std::u16string> FilterNames(IGraphBuilder* graph) {
  std::vector<std::u16string> names;
  Ref<IEnumFilters> filters;
  graph->EnumFilters(&filters);
  IBaseFilter* f = nullptr;
  while (filters->Next(1, &f, nullptr) == S_OK) {
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    names.push_back(info.achName);
    if (info.pGraph != nullptr) info.pGraph->Release();
    f->Release();
  }
  return names;
}

// Runs the graph until every renderer has reported the end of its stream, then stops it.
void RunToCompletion(IGraphBuilder* graph) {
  Ref<IMediaControl> control;
  Ref<IMediaEvent> events;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
  ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  EXPECT_EQ(events->WaitForCompletion(-1, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(control->Stop(), S_OK);
}

bool Has(const std::vector<std::u16string>& names, const std::u16string& name) {
  for (const auto& n : names)
    if (n == name) return true;
  return false;
}

class FFmpegFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("ffmpeg -version >/dev/null 2>&1") != 0) KV_MISSING_PEER("ffmpeg is not installed");
  }
  std::string Make(const std::string& name, const std::string& args) {
    const std::string path = dir.File(name);
    EXPECT_EQ(Shell("ffmpeg -nostdin -y -loglevel error " + args + " '" + path + "'"), 0) << args;
    return path;
  }
  // A 2 s, 10 fps clip with sound.
  std::string Clip(const std::string& name, const std::string& codec) {
    return Make(name, "-f lavfi -i testsrc=duration=2:size=96x64:rate=10 -f lavfi -i "
                      "sine=frequency=500:duration=2:sample_rate=22050 -c:v " + codec + " -c:a pcm_s16le");
  }
  // The clip's pictures through a compressor of the codec (set up by `setup`) into the AVI writer
  // of `avi`, connected and not yet run.
  struct Export {
    Ref<IGraphBuilder> graph;
    Ref<IBaseFilter> source, encoder, writer;
    Ref<IPin> video, in, out, mux;
  };
  void ConnectExport(Export& e, const std::string& clip, int codec, const std::string& avi,
                     const std::function<void(IBaseFilter*)>& setup) {
    ASSERT_EQ(CreateFilterGraphManager(&e.graph), S_OK);
    ASSERT_EQ(e.graph->AddSourceFilter(kv::Utf8ToUtf16(clip).c_str(), u"Clip", &e.source), S_OK);
    ASSERT_EQ(CreateFFmpegVideoEncoder(codec, &e.encoder), S_OK);
    ASSERT_NO_FATAL_FAILURE(setup(e.encoder.p));
    ASSERT_EQ(CreateAviWriter(&e.writer), S_OK);
    ASSERT_EQ(SetAviWriterFile(e.writer.p, avi.c_str()), S_OK);
    ASSERT_EQ(e.graph->AddFilter(e.encoder.p, u"Compressor"), S_OK);
    ASSERT_EQ(e.graph->AddFilter(e.writer.p, u"AVI Mux"), S_OK);
    e.video.p = PinNamed(e.source.p, u"Video");
    e.in.p = PinNamed(e.encoder.p, u"In");
    e.out.p = PinNamed(e.encoder.p, u"Out");
    e.mux.p = PinNamed(e.writer.p, u"Input 1");
    ASSERT_EQ(e.graph->Connect(e.video.p, e.in.p), S_OK);
    ASSERT_EQ(e.graph->Connect(e.out.p, e.mux.p), S_OK);
  }
  kvtest::TempDir dir;
};

TEST_F(FFmpegFiltersTest, SourceHasAPinPerStreamAndSeeksInTimeAndFrames) {
  const std::string avi = Clip("c.avi", "mjpeg");
  Ref<IBaseFilter> source;
  ASSERT_EQ(CreateFFmpegSource(avi.c_str(), &source), S_OK);
  Ref<IPin> video, audio;
  video.p = PinNamed(source.p, u"Video");
  audio.p = PinNamed(source.p, u"Audio");
  ASSERT_NE(video.p, nullptr);
  ASSERT_NE(audio.p, nullptr);
  Ref<IMediaSeeking> seeking;
  ASSERT_EQ(video->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 20000000);
  ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 20);
  LONGLONG time = 0;
  ASSERT_EQ(seeking->ConvertTimeFormat(&time, &TIME_FORMAT_MEDIA_TIME, 5, &TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(time, 5000000);

  const struct {
    std::string file;
    HRESULT expected;
  } bad[] = {{dir.File("none.avi"), VFW_E_NOT_FOUND_FILE}, {dir.Path(), VFW_E_NOT_FOUND_FILE}};
  for (const auto& c : bad) {
    Ref<IBaseFilter> none;
    EXPECT_EQ(CreateFFmpegSource(c.file.c_str(), &none), c.expected) << c.file;
    EXPECT_EQ(none.p, nullptr);
  }
  FILE* junk = std::fopen(dir.File("junk.avi").c_str(), "wb");
  std::fputs("RIFF but nothing else of a file", junk);
  std::fclose(junk);
  Ref<IBaseFilter> none;
  EXPECT_EQ(CreateFFmpegSource(dir.File("junk.avi").c_str(), &none), VFW_E_UNKNOWN_FILE_TYPE);
}

TEST_F(FFmpegFiltersTest, DetectorListsEveryStream) {
  const std::string avi = Clip("c.avi", "mjpeg");
  Ref<IMediaDet> det;
  ASSERT_EQ(CreateMediaDet(&det), S_OK);
  ASSERT_EQ(det->put_Filename(kv::Utf8ToUtf16(avi).c_str()), S_OK);
  LONG n = 0;
  det->get_OutputStreams(&n);
  ASSERT_EQ(n, 2);
  GUID major{};
  double value = 0;
  ASSERT_EQ(det->put_CurrentStream(0), S_OK);
  det->get_StreamType(&major);
  EXPECT_EQ(major, MEDIATYPE_Video);
  ASSERT_EQ(det->get_FrameRate(&value), S_OK);
  EXPECT_DOUBLE_EQ(value, 10.0);
  det->get_StreamLength(&value);
  EXPECT_NEAR(value, 2.0, 1e-6);
  ASSERT_EQ(det->put_CurrentStream(1), S_OK);
  det->get_StreamType(&major);
  EXPECT_EQ(major, MEDIATYPE_Audio);
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(det->get_StreamMediaType(&mt), S_OK);
  const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  EXPECT_EQ(w->nSamplesPerSec, 22050u);
  EXPECT_EQ(w->wBitsPerSample, 16);
  EXPECT_EQ(w->nChannels, 1);
  FreeMediaType(mt);
}

TEST_F(FFmpegFiltersTest, ConnectInsertsADecoderOrCannotConnect) {
  const std::string avi = Clip("c.avi", "mjpeg");
  Ref<IGraphBuilder> graph;
  ASSERT_EQ(CreateFilterGraphManager(&graph), S_OK);
  Ref<IBaseFilter> source;
  const std::u16string file = kv::Utf8ToUtf16(avi);
  ASSERT_EQ(graph->AddSourceFilter(file.c_str(), u"Source", &source), S_OK);
  Ref<IBaseFilter> sound;
  ASSERT_EQ(CreateNullAudioRenderer(&sound), S_OK);
  ASSERT_EQ(graph->AddFilter(sound.p, u"Sound"), S_OK);
  Ref<IPin> video, audio, in;
  video.p = PinNamed(source.p, u"Video");
  audio.p = PinNamed(source.p, u"Audio");
  IEnumPins* pins = nullptr;
  sound->EnumPins(&pins);
  pins->Next(1, &in.p, nullptr);
  pins->Release();
  // No decoder turns pictures into sound.
  EXPECT_EQ(graph->Connect(video.p, in.p), VFW_E_CANNOT_CONNECT);
  EXPECT_EQ(FilterNames(graph.p).size(), 2u);
  ASSERT_EQ(graph->Connect(audio.p, in.p), S_OK);
  EXPECT_TRUE(Has(FilterNames(graph.p), u"FFmpeg Audio Decoder"));
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->nSamplesPerSec, 22050u);
  FreeMediaType(mt);
  Ref<IBaseFilter> missing;
  EXPECT_EQ(graph->AddSourceFilter(kv::Utf8ToUtf16(dir.File("none.avi")).c_str(), nullptr, &missing),
            VFW_E_NOT_FOUND_FILE);
}

// Decoders come from the filter mapper's registrations, compressors from their categories: with
// the server's entries gone nothing decodes and no compressor is listed; registered again, the
// graph inserts the decoder under its registered name and the categories list the encoders in
// class order, the audio one "PCM", which makes nothing.
TEST_F(FFmpegFiltersTest, DecodersAndCompressorsAreTheRegisteredOnes) {
  auto names = [](const GUID& category, std::vector<IMoniker*>* monikers) {
    std::vector<std::string> out;
    Ref<ICreateDevEnum> devices;
    EXPECT_EQ(CreateSystemDeviceEnum(&devices), S_OK);
    Ref<IEnumMoniker> found;
    if (devices->CreateClassEnumerator(category, &found, 0) != S_OK) return out;
    IMoniker* m = nullptr;
    while (found->Next(1, &m, nullptr) == S_OK) {
      Ref<IPropertyBag> bag;
      char text[80] = {};
      EXPECT_EQ(m->BindToStorage(IID_IPropertyBag, reinterpret_cast<void**>(&bag)), S_OK);
      EXPECT_EQ(bag->ReadText("FriendlyName", text, sizeof text), S_OK);
      out.emplace_back(text);
      if (monikers != nullptr) {
        monikers->push_back(m);
      } else {
        m->Release();
      }
    }
    return out;
  };
  const std::string avi = Clip("c.avi", "mjpeg");
  auto connectSound = [&](Ref<IGraphBuilder>& graph) {
    Ref<IBaseFilter> source, sound;
    EXPECT_EQ(CreateFilterGraphManager(&graph), S_OK);
    EXPECT_EQ(graph->AddSourceFilter(kv::Utf8ToUtf16(avi).c_str(), u"Clip", &source), S_OK);
    EXPECT_EQ(CreateNullAudioRenderer(&sound), S_OK);
    EXPECT_EQ(graph->AddFilter(sound.p, u"Sound"), S_OK);
    Ref<IPin> audio, in;
    audio.p = PinNamed(source.p, u"Audio");
    IEnumPins* pins = nullptr;
    sound->EnumPins(&pins);
    pins->Next(1, &in.p, nullptr);
    pins->Release();
    return graph->Connect(audio.p, in.p);
  };

  ASSERT_EQ(kvtest::CallMediaServer("DllUnregisterServer"), S_OK);
  {
    Ref<IGraphBuilder> graph;
    EXPECT_EQ(connectSound(graph), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(FilterNames(graph.p).size(), 2u);
    EXPECT_TRUE(names(CLSID_VideoCompressorCategory, nullptr).empty());
    EXPECT_TRUE(names(CLSID_AudioCompressorCategory, nullptr).empty());
  }

  ASSERT_EQ(kvtest::RegisterMediaServer(), S_OK);
  Ref<IGraphBuilder> graph;
  EXPECT_EQ(connectSound(graph), S_OK);
  EXPECT_TRUE(Has(FilterNames(graph.p), u"FFmpeg Audio Decoder"));
  std::vector<IMoniker*> video;
  EXPECT_EQ(names(CLSID_VideoCompressorCategory, &video),
            (std::vector<std::string>{"MJPEG Compressor", "MPEG-4 Compressor", "FFV1 Compressor"}));
  for (IMoniker* m : video) {
    Ref<IBaseFilter> encoder;
    EXPECT_EQ(m->BindToObject(IID_IBaseFilter, reinterpret_cast<void**>(&encoder)), S_OK);
    Ref<IAMVideoCompression> compression;
    EXPECT_EQ(encoder->QueryInterface(IID_IAMVideoCompression, reinterpret_cast<void**>(&compression)), S_OK);
    m->Release();
  }
  std::vector<IMoniker*> audio;
  EXPECT_EQ(names(CLSID_AudioCompressorCategory, &audio), std::vector<std::string>{"PCM"});
  for (IMoniker* m : audio) {
    Ref<IBaseFilter> none;
    EXPECT_EQ(m->BindToObject(IID_IBaseFilter, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
    m->Release();
  }
}

TEST_F(FFmpegFiltersTest, RenderedFilePlaysToTheEnd) {
  const std::string avi = Clip("c.avi", "mjpeg");
  Ref<IGraphBuilder> graph;
  ASSERT_EQ(CreateFilterGraphManager(&graph), S_OK);
  ASSERT_EQ(graph->RenderFile(kv::Utf8ToUtf16(avi).c_str(), nullptr), S_OK);
  const auto names = FilterNames(graph.p);
  EXPECT_TRUE(Has(names, u"Video Renderer"));
  EXPECT_TRUE(Has(names, u"Default DirectSound Device"));
  RunToCompletion(graph.p);

  // A file without sound renders too; one of nothing that plays does not.
  Ref<IGraphBuilder> other;
  ASSERT_EQ(CreateFilterGraphManager(&other), S_OK);
  const std::string silent = Make("v.avi", "-f lavfi -i testsrc=duration=1:size=32x32:rate=5 -c:v mjpeg");
  EXPECT_EQ(other->RenderFile(kv::Utf8ToUtf16(silent).c_str(), nullptr), S_OK);
}

TEST_F(FFmpegFiltersTest, PausedGraphShowsThePictureAtItsPosition) {
  const std::string clip = Clip("c.avi", "ffv1");
  Ref<IGraphBuilder> graph;
  ASSERT_EQ(CreateFilterGraphManager(&graph), S_OK);
  ASSERT_EQ(graph->RenderFile(kv::Utf8ToUtf16(clip).c_str(), nullptr), S_OK);
  Ref<IBaseFilter> renderer;
  ASSERT_EQ(graph->FindFilterByName(u"Video Renderer", &renderer), S_OK);
  Ref<IBaseFilter> source;
  ASSERT_EQ(graph->FindFilterByName(kv::Utf8ToUtf16(clip).c_str(), &source), S_OK);
  Ref<IPin> video;
  video.p = PinNamed(source.p, u"Video");
  Ref<IMediaSeeking> seeking;
  ASSERT_EQ(video->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  LONGLONG at = 5000000;
  ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  Ref<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
  ASSERT_EQ(control->Pause(), S_OK);
  kv::media::VideoFrame frame;
  // The source thread delivers the first picture once the graph is paused.
  for (int i = 0; i < 2000 && !CurrentVideoFrame(renderer.p, &frame); ++i) ::usleep(5000);
  ASSERT_FALSE(frame.pixels.empty());
  std::string expected;
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -ss 0.5 -i '" + clip +
                    "' -frames:v 1 -pix_fmt bgra -f rawvideo -",
                &expected),
            0);
  ASSERT_EQ(frame.width, 96);
  ASSERT_EQ(frame.height, 64);
  ASSERT_EQ(expected.size(), frame.pixels.size());
  // Ours is bottom-up; the fourth byte of each pixel is not drawn.
  int differing = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 96; ++x) {
      for (int c = 0; c < 3; ++c) {
        const unsigned char ours = frame.pixels[static_cast<std::size_t>(((63 - y) * 96 + x) * 4 + c)];
        const auto theirs = static_cast<unsigned char>(expected[static_cast<std::size_t>((y * 96 + x) * 4 + c)]);
        differing += ours != theirs;
      }
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(frame.start, 0);
  EXPECT_EQ(control->Stop(), S_OK);
}

TEST_F(FFmpegFiltersTest, ExportGraphWritesAnAviWithPicturesAndSound) {
  if (Shell("sox --version >/dev/null 2>&1") != 0) KV_MISSING_PEER("sox is not installed");
  const std::string clip = Clip("c.avi", "ffv1");
  const std::string wav = dir.File("s.wav");
  ASSERT_EQ(Shell("sox -n -r 22050 -c 1 -b 16 '" + wav + "' synth 2 sine 440 2>/dev/null"), 0);
  const struct {
    int codec;
    const char* name;
    int keyFrames;
    long dataRate;
    const char* file;
  } cases[] = {{7 /* MJPEG */, "mjpeg", 20, -1, "out-mjpeg.avi"},
               {12 /* MPEG-4 */, "mpeg4", 4, 4'000'000, "out-mpeg4.avi"},
               {12, "mpeg4", 4, 1'000, "out-mpeg4-low.avi"}};
  for (const auto& c : cases) {
    const std::string avi = dir.File(c.file);
    Export e;
    ASSERT_NO_FATAL_FAILURE(ConnectExport(e, clip, c.codec, avi, [&](IBaseFilter* encoder) {
      ASSERT_EQ(SetVideoEncoderOptions(encoder, 5, c.dataRate, -1.0), S_OK);
    })) << c.name;
    Ref<IBaseFilter> sound;
    ASSERT_EQ(e.graph->AddSourceFilter(kv::Utf8ToUtf16(wav).c_str(), u"Audio source", &sound), S_OK);
    Ref<IPin> audio, mux2;
    audio.p = PinNamed(sound.p, u"Audio");
    mux2.p = PinNamed(e.writer.p, u"Input 2");
    ASSERT_NE(mux2.p, nullptr);
    ASSERT_EQ(e.graph->Connect(audio.p, mux2.p), S_OK);
    RunToCompletion(e.graph.p);
    std::string probed;
    ASSERT_EQ(Shell("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,nb_read_frames "
                    "-of csv=p=0 '" + avi + "'",
                    &probed),
              0);
    EXPECT_EQ(probed.rfind(std::string(c.name) + ",video,20\npcm_s16le,audio,", 0), 0u) << probed;
    std::string keys;
    ASSERT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of csv=p=0 '" + avi +
                    "' | grep -c 1 || true",
                    &keys),
              0);
    EXPECT_EQ(std::stoi(keys), c.keyFrames) << c.name;
    // 2 s of the WAV's 16-bit mono sound.
    std::string bytes;
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -i '" + avi + "' -map 0:a -f s16le - | wc -c", &bytes), 0);
    EXPECT_EQ(std::stol(bytes), 2 * 22050 * 2) << c.name;
  }
  // The data rate reaches the codec: a starved one makes a much smaller picture stream.
  std::string high, low;
  for (auto [file, out] : {std::pair<const char*, std::string*>{"out-mpeg4.avi", &high}, {"out-mpeg4-low.avi", &low}}) {
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -i '" + dir.File(file) + "' -map 0:v -c copy -f rawvideo - | wc -c", out), 0);
  }
  EXPECT_LT(2 * std::stol(low), std::stol(high)) << low << " " << high;
}

// Compressors of planar 4:2:0 pictures take them from the decoder as they are (one conversion,
// not two through 32 bits); FFV1 and the renderer take 32-bit pictures. The written pictures are
// the clip's own, as ffmpeg decodes both.
TEST_F(FFmpegFiltersTest, PlanarCompressorsTakeTheDecodersPicturesWithoutThirtyTwoBits) {
  const std::string clip = Clip("p.avi", "mpeg4 -q:v 2");
  const struct {
    int codec;
    GUID input;
  } cases[] = {{7 /* MJPEG */, MEDIASUBTYPE_I420}, {12 /* MPEG-4 */, MEDIASUBTYPE_I420}, {33 /* FFV1 */, MEDIASUBTYPE_RGB32}};
  for (const auto& c : cases) {
    const std::string avi = dir.File("p-" + std::to_string(c.codec) + ".avi");
    Export e;
    ASSERT_NO_FATAL_FAILURE(ConnectExport(e, clip, c.codec, avi, [](IBaseFilter*) {})) << c.codec;
    AM_MEDIA_TYPE type{};
    ASSERT_EQ(e.in.p->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, c.input) << c.codec;
    FreeMediaType(type);
    RunToCompletion(e.graph.p);
    // Frame 7 of both, as 8-bit RGB: close to each other in every channel.
    std::string ours, theirs;
    const std::string grab = " -vf 'select=eq(n\\,7)' -frames:v 1 -f rawvideo -pix_fmt rgb24 -";
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -i '" + avi + "'" + grab, &ours), 0);
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -i '" + clip + "'" + grab, &theirs), 0);
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_EQ(ours.size(), 96u * 64u * 3u);
    double difference = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
      difference += std::abs(static_cast<int>(static_cast<unsigned char>(ours[i])) - static_cast<unsigned char>(theirs[i]));
    EXPECT_LT(difference / static_cast<double>(ours.size()), 6.0) << c.codec;
  }
  // The renderer shows 32-bit pictures.
  Ref<IGraphBuilder> graph;
  ASSERT_EQ(CreateFilterGraphManager(&graph), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph->RenderFile(kv::Utf8ToUtf16(clip).c_str(), nullptr)));
  Ref<IBaseFilter> renderer;
  ASSERT_EQ(graph->FindFilterByName(u"Video Renderer", &renderer), S_OK);
  Ref<IPin> in;
  in.p = PinNamed(renderer.p, u"Input");
  ASSERT_NE(in.p, nullptr);
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(in.p->ConnectionMediaType(&type), S_OK);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB32);
  FreeMediaType(type);
}

// The export dialog reads an encoder's settings through its compressor interfaces and sets them
// there: the library's defaults until set, then what was set.
// A cut list of two trimmed clips around a gap, sought in frames or media time: the pictures from
// the sought one on are the elements' own, in order, and the positions are those of the list.
TEST_F(FFmpegFiltersTest, CutListSeeksIntoItsElements) {
  const std::string clip = Clip("c.avi", "ffv1");
  // Pictures 5 .. 9, three black ones, pictures 12 .. 15: twelve in all.
  const std::vector<kv::media::CutElement> elements = {
      {clip, 5000000, 10000000}, {"", 0, 3000000}, {clip, 12000000, 16000000}};
  std::string source;
  ASSERT_EQ(Shell("ffmpeg -nostdin -v error -i '" + clip + "' -map 0:v -f rawvideo -pix_fmt bgra -", &source), 0);
  const std::size_t picture = 96 * 64 * 4;
  ASSERT_EQ(source.size(), 20 * picture);
  const struct {
    const GUID* format;
    LONGLONG at;
    std::vector<int> pictures;  // the clip's picture numbers, -1 for black
  } cases[] = {
      {&TIME_FORMAT_FRAME, 9, {13, 14, 15}},
      {&TIME_FORMAT_MEDIA_TIME, 8000000, {12, 13, 14, 15}},
      {&TIME_FORMAT_FRAME, 6, {-1, -1, 12, 13, 14, 15}},
      {&TIME_FORMAT_MEDIA_TIME, 3000000, {8, 9, -1, -1, -1, 12, 13, 14, 15}},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seek to " << c.at);
    Ref<IGraphBuilder> graph;
    ASSERT_EQ(CreateFilterGraphManager(&graph), S_OK);
    Ref<IBaseFilter> cut, encoder, writer;
    ASSERT_EQ(CreateCutListSource(elements, &cut), S_OK);
    ASSERT_EQ(CreateFFmpegVideoEncoder(33 /* FFV1: lossless */, &encoder), S_OK);
    ASSERT_EQ(CreateAviWriter(&writer), S_OK);
    const std::string avi = dir.File("cut" + std::to_string(run++) + ".avi");
    ASSERT_EQ(SetAviWriterFile(writer.p, avi.c_str()), S_OK);
    ASSERT_EQ(graph->AddFilter(cut.p, u"Cut list"), S_OK);
    ASSERT_EQ(graph->AddFilter(encoder.p, u"Compressor"), S_OK);
    ASSERT_EQ(graph->AddFilter(writer.p, u"AVI Mux"), S_OK);
    Ref<IPin> out, in, encoded, mux;
    out.p = PinNamed(cut.p, u"Output");
    in.p = PinNamed(encoder.p, u"In");
    encoded.p = PinNamed(encoder.p, u"Out");
    mux.p = PinNamed(writer.p, u"Input 1");
    ASSERT_EQ(graph->Connect(out.p, in.p), S_OK);
    ASSERT_EQ(graph->Connect(encoded.p, mux.p), S_OK);

    Ref<IMediaSeeking> seeking;
    ASSERT_EQ(out->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
    ASSERT_EQ(seeking->SetTimeFormat(c.format), S_OK);
    const bool frames = *c.format == TIME_FORMAT_FRAME;
    LONGLONG duration = 0, stop = 0, current = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, frames ? 12 : 12000000);
    LONGLONG at = c.at;
    ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(seeking->GetPositions(&current, &stop), S_OK);
    EXPECT_EQ(current, c.at);
    EXPECT_EQ(stop, duration);
    RunToCompletion(graph.p);

    std::string ours;
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -i '" + avi + "' -f rawvideo -pix_fmt bgra -", &ours), 0);
    ASSERT_EQ(ours.size(), c.pictures.size() * picture);
    for (std::size_t i = 0; i < c.pictures.size(); ++i) {
      int differing = 0;
      for (std::size_t p = 0; p < picture; p += 4) {
        for (std::size_t b = 0; b < 3; ++b) {
          const char want = c.pictures[i] < 0 ? 0 : source[static_cast<std::size_t>(c.pictures[i]) * picture + p + b];
          differing += ours[i * picture + p + b] != want;
        }
      }
      EXPECT_EQ(differing, 0) << "picture " << i;
    }
  }
}

TEST(FFmpegEncoderSettings, TheCompressorInterfacesShowAndTakeDataRateKeyFramesAndQuality) {
  Ref<IBaseFilter> encoder;
  ASSERT_EQ(CreateFFmpegVideoEncoder(12 /* MPEG-4 */, &encoder), S_OK);
  Ref<IAMStreamConfig> config;
  ASSERT_EQ(encoder.p->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config.p)), S_OK);
  const auto rate = [&] {
    AM_MEDIA_TYPE* type = nullptr;
    if (config.p->GetFormat(&type) != S_OK || type == nullptr) return -1L;
    const long bits = type->cbFormat >= sizeof(VIDEOINFOHEADER)
                          ? static_cast<long>(reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->dwBitRate)
                          : -1L;
    DeleteMediaType(type);
    return bits;
  };
  EXPECT_EQ(rate(), 200'000);  // libavcodec's default
  VIDEOINFOHEADER info{};
  info.dwBitRate = 1'000'000;
  CMediaType wanted(&MEDIATYPE_Video);
  wanted.SetFormatType(&FORMAT_VideoInfo);
  ASSERT_TRUE(wanted.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info));
  ASSERT_EQ(config.p->SetFormat(&wanted), S_OK);
  EXPECT_EQ(rate(), 1'000'000);
  CMediaType other(&MEDIATYPE_Video);
  EXPECT_EQ(config.p->SetFormat(&other), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(rate(), 1'000'000);

  Ref<IAMVideoCompression> compression;
  ASSERT_EQ(encoder.p->QueryInterface(IID_IAMVideoCompression, reinterpret_cast<void**>(&compression.p)), S_OK);
  long caps = 0, keys = 0;
  double quality = 0;
  char name[128] = {};
  int nameLength = sizeof name;
  ASSERT_EQ(compression.p->GetInfo(nullptr, nullptr, name, &nameLength, &keys, nullptr, &quality, &caps), S_OK);
  EXPECT_EQ(caps, CompressionCaps_CanQuality | CompressionCaps_CanKeyFrame);
  EXPECT_EQ(keys, 12);
  EXPECT_NE(std::string(name).find("MPEG-4"), std::string::npos) << name;
  ASSERT_EQ(compression.p->get_KeyFrameRate(&keys), S_OK);
  EXPECT_EQ(keys, 12);
  ASSERT_EQ(compression.p->put_KeyFrameRate(5), S_OK);
  ASSERT_EQ(compression.p->get_KeyFrameRate(&keys), S_OK);
  EXPECT_EQ(keys, 5);
  ASSERT_EQ(compression.p->get_Quality(&quality), S_OK);
  EXPECT_EQ(quality, -1.0);
  ASSERT_EQ(compression.p->put_Quality(0.75), S_OK);
  EXPECT_EQ(compression.p->put_Quality(1.5), E_INVALIDARG);
  ASSERT_EQ(compression.p->get_Quality(&quality), S_OK);
  EXPECT_EQ(quality, 0.75);
}

}  // namespace
