// Loading the General MIDI bank as bank 1 with its 128 preset names through the manager module,
// against the synthesizer library's own load and name walk (bound: 1.2); the WMA export of a
// 5-minute stereo file against libavcodec encoding the same samples into the same container
// directly (bound: 1.2).
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/best_reporter.h"
#include "settings/export/besideprogram.h"
#include "settings/export/msaudiooptionsdlg.h"
#include "settings/export/wmaexport.h"
#include "settings/soundfonts/sfmanager.h"

namespace {

const char* const kGmBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int kRate = 44100, kSeconds = 300;

template <class F>
F Entry(const kv::sfman::Table* table, int index) {
  return reinterpret_cast<F>(table->entries[index]);
}

void BM_ManagerBankWithNames(benchmark::State& state) {
  using namespace kv::sfman;
  HMODULE module = ::LoadLibraryA(ModuleBesideProgram("SFMAN32.so").c_str());
  auto* entry = module != nullptr ? reinterpret_cast<EntryFunction*>(::GetProcAddress(module, kEntryExport)) : nullptr;
  const Table* table = nullptr;
  if (entry == nullptr || (*entry)(kVersion, &table) != 0 || Entry<DeviceOp>(table, kOpen)(0) != 0) {
    state.SkipWithError("no manager module");
    return;
  }
  std::string path = kGmBank;
  for (auto _ : state) {
    BankLocation bank{1, 0};
    Buffer file{static_cast<std::uint32_t>(path.size() + 1), path.data(), 0};
    if (Entry<BufferOp>(table, kLoadBank)(0, &bank, &file) != 0) state.SkipWithError("load failed");
    int named = 0;
    if (Entry<BankOp>(table, kIsLoaded)(0, &bank) == 0) {
      for (std::uint16_t preset = 0; preset < 128; ++preset) {
        char text[256];
        Buffer name{sizeof text, text, 0};
        BankLocation where{1, preset};
        if (Entry<BufferOp>(table, kPresetName)(0, &where, &name) == 0 && name.used > 1) ++named;
      }
    }
    benchmark::DoNotOptimize(named);
    Entry<BankOp>(table, kClearBank)(0, &bank);
  }
  Entry<DeviceOp>(table, kClose)(0);
  ::FreeLibrary(module);
}
BENCHMARK(BM_ManagerBankWithNames)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FluidBankWithNames(benchmark::State& state) {
  fluid_settings_t* settings = new_fluid_settings();
  fluid_synth_t* synth = new_fluid_synth(settings);
  for (auto _ : state) {
    const int id = fluid_synth_sfload(synth, kGmBank, 0);
    fluid_synth_set_bank_offset(synth, id, 1);
    fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth, id);
    int named = 0;
    for (int preset = 0; preset < 128; ++preset) {
      fluid_preset_t* p = font != nullptr ? fluid_sfont_get_preset(font, 0, preset) : nullptr;
      if (p != nullptr && fluid_preset_get_name(p) != nullptr) ++named;
    }
    benchmark::DoNotOptimize(named);
    fluid_synth_sfunload(synth, id, 1);
  }
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
}
BENCHMARK(BM_FluidBankWithNames)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 5-minute stereo sine, 16-bit, with a 44-byte header.
const std::string& Source() {
  static const std::string path = [] {
    const std::string file = "/tmp/kvbench_sf_export_" + std::to_string(::getpid()) + ".wav";
    const std::uint32_t frames = kRate * kSeconds, bytes = frames * 4;
    std::ofstream out(file, std::ios::binary);
    auto le = [&](std::uint32_t v, int n) {
      for (int i = 0; i < n; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    out.write("RIFF", 4);
    le(36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    le(16, 4);
    le(1, 2);
    le(2, 2);
    le(kRate, 4);
    le(kRate * 4, 4);
    le(4, 2);
    le(16, 2);
    out.write("data", 4);
    le(bytes, 4);
    std::vector<std::int16_t> block(2 * 4410);
    for (std::uint32_t at = 0; at < frames; at += 4410) {
      for (int i = 0; i < 4410; ++i) {
        const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * (at + i) / kRate));
        block[2 * i] = v;
        block[2 * i + 1] = v;
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
    }
    return file;
  }();
  return path;
}

void BM_ExportWma(benchmark::State& state) {
  CMSAudioOptionsDlg options;
  options.m_rateCode = 44;
  options.m_bitRate = 128;
  options.m_stereo = 1;
  const std::string target = "/tmp/kvbench_sf_export_" + std::to_string(::getpid()) + "_a.wma";
  for (auto _ : state) {
    if (ExportWmaFile(options, Source().c_str(), target.c_str(), nullptr, [](int, int, const char*) { return TRUE; }) != S_OK) {
      state.SkipWithError("export failed");
    }
  }
  ::unlink(target.c_str());
}
BENCHMARK(BM_ExportWma)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AvcodecDirect(benchmark::State& state) {
  const std::string target = "/tmp/kvbench_sf_export_" + std::to_string(::getpid()) + "_b.wma";
  std::ifstream in(Source(), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.data() + 44);
  const int frames = static_cast<int>((bytes.size() - 44) / 4);
  for (auto _ : state) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    AVFormatContext* format = nullptr;
    avformat_alloc_output_context2(&format, nullptr, "asf", target.c_str());
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx->sample_rate = kRate;
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->bit_rate = 128000;
    avcodec_open2(ctx, codec, nullptr);
    avcodec_parameters_from_context(stream->codecpar, ctx);
    stream->time_base = AVRational{1, kRate};
    avio_open(&format->pb, target.c_str(), AVIO_FLAG_WRITE);
    if (avformat_write_header(format, nullptr) < 0) state.SkipWithError("header");
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
      while (avcodec_receive_packet(ctx, packet) == 0) {
        av_packet_rescale_ts(packet, AVRational{1, kRate}, stream->time_base);
        packet->stream_index = 0;
        av_interleaved_write_frame(format, packet);
      }
    };
    for (int at = 0; at < frames; at += ctx->frame_size) {
      av_frame_unref(frame);
      frame->nb_samples = ctx->frame_size;
      frame->format = ctx->sample_fmt;
      frame->sample_rate = kRate;
      av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
      av_frame_get_buffer(frame, 0);
      auto* left = reinterpret_cast<float*>(frame->data[0]);
      auto* right = reinterpret_cast<float*>(frame->data[1]);
      for (int i = 0; i < ctx->frame_size; ++i) {
        const bool inside = at + i < frames;
        left[i] = inside ? samples[2 * (at + i)] / 32768.0f : 0;
        right[i] = inside ? samples[2 * (at + i) + 1] / 32768.0f : 0;
      }
      frame->pts = at;
      avcodec_send_frame(ctx, frame);
      drain();
    }
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_write_trailer(format);
    avio_closep(&format->pb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    avformat_free_context(format);
  }
  ::unlink(target.c_str());
}
BENCHMARK(BM_AvcodecDirect)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("bank 1 with its names, manager / synthesizer library: %.2f (at most 1.2)\n",
              reporter.Ratio("BM_ManagerBankWithNames", "BM_FluidBankWithNames"));
  std::printf("WMA export / libavcodec directly, 5 minutes stereo: %.2f (at most 1.2)\n",
              reporter.Ratio("BM_ExportWma", "BM_AvcodecDirect"));
  ::unlink(Source().c_str());
  benchmark::Shutdown();
  return 0;
}
