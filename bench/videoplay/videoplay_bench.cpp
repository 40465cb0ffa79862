// Two bounds of the video player, each against its reference in the same run: the AVI export of a
// 60 s 640x480 clip with the MJPEG compressor against `ffmpeg -i clip -c:v mjpeg` of the same clip
// (at most 1.3), and presenting 1280x720 pictures in the renderer's window on a display of its
// own (Xvfb) against plain Cairo painting the same picture into a window of that display (at most
// 1.5).
#include <benchmark/benchmark.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/mix/video/videoclip.h"
#include "bench/audengine_bench.h"
#include "bench/best_reporter.h"
#include "platform/com/olestr.h"
#include "platform/media/ffmpeg/ffmpegfilters.h"
#include "platform/media/filtergraph.h"
#include "platform/media/videowindow.h"
#include "platform/media/window/videowindow.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/wndapi.h"
#include "testing/mediaserver.h"
#include "testing/xvfb.h"

IAutomationDoc* NewBenchAutomationDoc();

namespace {

constexpr int kSeconds = 60;
constexpr int kMjpeg = 7;  // the media library's codec id

struct Session {
  Session() {
    root = kvbench::OpenBenchEngine("videoplay");
    // The clip's decoder comes from the media server's registrations.
    if (kvtest::RegisterMediaServer() != S_OK) std::fprintf(stderr, "the media server did not register\n");
    clip = (root / "clip.avi").string();
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=" +
                             std::to_string(kSeconds) + ":size=640x480:rate=25 -c:v mpeg4 -q:v 3 '" + clip + "'";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "ffmpeg could not make the clip\n");
      return;
    }
    kvbench::WarmFiles({clip});
    IAutomationDoc* automation = NewBenchAutomationDoc();
    doc = CAudEngineDocument::Create(&graph, automation, 44100, 16);
    if (automation != nullptr) automation->Release();
    if (doc == nullptr) {
      std::fprintf(stderr, "no engine document\n");
      return;
    }
    track = dynamic_cast<CVideoClipTrack*>(TheVideoPlayer().GetVideoTrack(doc));
    CVideoClip* added = nullptr;
    ready = track != nullptr && track->AddClip(clip.c_str(), &added, TRUE) == S_OK;
    if (!ready) std::fprintf(stderr, "the clip did not open\n");
  }
  ~Session() {
    if (track != nullptr) track->RemoveAllClips();
    delete doc;
    kvbench::CloseBenchEngine(root);
  }
  std::filesystem::path root;
  std::string clip;
  kvbench::IdleGraph graph;
  CAudEngineDocument* doc = nullptr;
  CVideoClipTrack* track = nullptr;
  bool ready = false;
};

Session& TheSession() {
  static Session session;
  return session;
}

void BM_ExportAvi(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  const std::string out = (s.root / "ours.avi").string();
  for (auto _ : state) {
    CVideoPlayer::COMPRESSION_OPTIONS options;
    if (CreateFFmpegVideoEncoder(kMjpeg, &options.pVideoCompressor) != S_OK ||
        TheVideoPlayer().ExportAVI(s.doc, out.c_str(), options, nullptr, CString()) != S_OK) {
      state.SkipWithError("the export failed");
    }
    if (options.pVideoCompressor != nullptr) options.pVideoCompressor->Release();
  }
}

void BM_FfmpegMjpeg(benchmark::State& state) {
  Session& s = TheSession();
  if (!s.ready) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  const std::string command =
      "ffmpeg -nostdin -y -loglevel error -i '" + s.clip + "' -c:v mjpeg '" + (s.root / "theirs.avi").string() + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
}

BENCHMARK(BM_ExportAvi)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_FfmpegMjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kPictures = 50;  // presented per iteration

// The display (started in main, before the window layer opens it), a paused graph whose renderer
// holds a 1280x720 picture, and the renderer's window filling a top-level window of that size.
struct HdScreen {
  HdScreen() {
    root = std::filesystem::temp_directory_path() / ("kvvideopresent-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    clip = (root / "hd.avi").string();
    const std::string make = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=duration=1:size=" +
                             std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=25 -c:v ffv1 '" + clip + "'";
    if (std::system(make.c_str()) != 0) return;
    kv::media::InstallVideoWindows();
    if (CreateFilterGraphManager(&graph) != S_OK) return;
    const std::u16string name = kv::Utf8ToUtf16(clip);
    if (FAILED(graph->RenderFile(reinterpret_cast<LPCWSTR>(name.c_str()), nullptr))) return;
    if (graph->FindFilterByName(u"Video Renderer", &renderer) != S_OK) return;
    if (renderer->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)) != S_OK) return;
    owner = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                            nullptr);
    if (owner == nullptr || window->put_Owner(reinterpret_cast<OAHWND>(owner)) != S_OK) return;
    window->SetWindowPosition(0, 0, kWidth, kHeight);
    window->put_Visible(OATRUE);
    if (graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)) != S_OK) return;
    control->Pause();
    if (!AwaitVideoPicture(renderer, 10000) || !CurrentVideoFrame(renderer, &frame)) return;
    picture = GetWindow(owner, GW_CHILD);
    // Cairo's window and the same picture as an image surface (top-down, as Cairo holds it).
    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr || picture == nullptr) return;
    x = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(dpy, x);
    XSync(dpy, False);
    target = cairo_xlib_surface_create(dpy, x, DefaultVisual(dpy, DefaultScreen(dpy)), kWidth, kHeight);
    image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_surface_flush(image);
    const int stride = cairo_image_surface_get_stride(image);
    unsigned char* rows = cairo_image_surface_get_data(image);
    for (int y = 0; y < kHeight; ++y) {
      std::memcpy(rows + static_cast<std::ptrdiff_t>(y) * stride,
                  frame.pixels.data() + static_cast<std::ptrdiff_t>(kHeight - 1 - y) * kWidth * 4,
                  static_cast<std::size_t>(kWidth) * 4);
    }
    cairo_surface_mark_dirty(image);
    ready = true;
  }
  ~HdScreen() {
    if (image != nullptr) cairo_surface_destroy(image);
    if (target != nullptr) cairo_surface_destroy(target);
    if (dpy != nullptr) XCloseDisplay(dpy);
    if (control != nullptr) {
      control->Stop();
      control->Release();
    }
    if (window != nullptr) {
      window->put_Owner(0);
      window->Release();
    }
    if (renderer != nullptr) renderer->Release();
    if (graph != nullptr) graph->Release();
    if (owner != nullptr) DestroyWindow(owner);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  // Waits until the server has drawn what this connection sent.
  void Settle() const { XSync(dpy, False); }

  std::filesystem::path root;
  std::string clip;
  IGraphBuilder* graph = nullptr;
  IBaseFilter* renderer = nullptr;
  IVideoWindow* window = nullptr;
  IMediaControl* control = nullptr;
  HWND owner = nullptr;
  HWND picture = nullptr;
  kv::media::VideoFrame frame;
  Display* dpy = nullptr;
  ::Window x = 0;
  cairo_surface_t* target = nullptr;
  cairo_surface_t* image = nullptr;
  bool ready = false;
};

HdScreen* g_screen = nullptr;

// The renderer's window paints its picture (the 32-bit bitmap stretched to the window) and the
// window layer presents it, as for every new picture.
void BM_PresentInRenderer(benchmark::State& state) {
  if (g_screen == nullptr || !g_screen->ready) {
    state.SkipWithError("no display or picture (Xvfb or ffmpeg missing?)");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kPictures; ++i) RedrawWindow(g_screen->picture, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // The window layer's connection is its own: a picture read back through ours comes after it.
    XImage* one = XGetImage(g_screen->dpy, DefaultRootWindow(g_screen->dpy), 0, 0, 1, 1, AllPlanes, ZPixmap);
    if (one != nullptr) XDestroyImage(one);
  }
}

void BM_CairoPaint(benchmark::State& state) {
  if (g_screen == nullptr || !g_screen->ready) {
    state.SkipWithError("no display or picture (Xvfb or ffmpeg missing?)");
    return;
  }
  cairo_t* cr = cairo_create(g_screen->target);
  for (auto _ : state) {
    for (int i = 0; i < kPictures; ++i) {
      cairo_set_source_surface(cr, g_screen->image, 0, 0);
      cairo_paint(cr);
      cairo_surface_flush(g_screen->target);
      XFlush(g_screen->dpy);
    }
    g_screen->Settle();
  }
  cairo_destroy(cr);
}

BENCHMARK(BM_PresentInRenderer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CairoPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The display first: the window layer opens the one DISPLAY names when it is first used.
  kvtest::XvfbServer server;
  const bool display = server.Start(kvtest::XvfbServer::FindProgram("Xvfb"), "1920x1080x24");
  if (display) setenv("DISPLAY", server.Name().c_str(), 1);
  kvbench::BestTimeReporter reporter;
  // The engine's configuration root, where the media server registers, before the first graph.
  TheSession();
  {
    HdScreen screen;
    if (display) g_screen = &screen;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_screen = nullptr;
  }
  std::printf("AVI export / ffmpeg, %d s 640x480 MJPEG: %.2f (at most 1.3)\n", kSeconds,
              reporter.Ratio("BM_ExportAvi", "BM_FfmpegMjpeg"));
  std::printf("presenting %dx%d / Cairo painting: %.2f (at most 1.5)\n", kWidth, kHeight,
              reporter.Ratio("BM_PresentInRenderer", "BM_CairoPaint"));
  benchmark::Shutdown();
  return 0;
}
