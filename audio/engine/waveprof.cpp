#include "audio/engine/waveprof.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "audio/base/audext.h"
#include "audio/base/dxconfig.h"
#include "audio/base/inifile.h"
#include "audio/engine/coreks.h"
#include "audio/engine/deviceset.h"
#include "audio/engine/wavedevices.h"
#include "platform/win/path.h"
#include "platform/win/profile.h"
#include "platform/win/thread.h"

namespace {

constexpr DWORD kProfBytes = 64512;
constexpr LONG kRates[5] = {11025, 22050, 44100, 48000, 96000};
constexpr int kPassCodes[10] = {5, 6, 7, 8, 9, 0, 1, 2, 3, 4};
struct ProfFormat {
  int bits;
  int bytes;
};
constexpr ProfFormat kFormats[4] = {{16, 2}, {24, 3}, {24, 4}, {32, 4}};

struct KnownDeviceProfile {
  WORD manufacturer;
  WORD product;
  DWORD version;
  DWORD stereo[3];
  DWORD mono[3];
};
constexpr KnownDeviceProfile kKnown[7] = {
    {2, 4, 0x0111, {5512, 11024, 16368}, {2756, 5512, 11024}},
    {2, 4, 0x0400, {2756, 5512, 11024}, {1376, 2756, 5512}},
    {2, 4, 0x0402, {2756, 5512, 11024}, {1376, 2756, 5512}},
    {2, 4, 0x041A, {5512, 11024, 22048}, {2756, 5512, 11024}},
    {2, 4, 0x0422, {2756, 5512, 11024}, {1376, 2756, 5512}},
    {2, 4, 0xFFFFFFFF, {5512, 11024, 22048}, {2576, 5512, 11024}},
    {21, 0xFFFF, 0xFFFFFFFF, {4608, 9216, 18432}, {2304, 4608, 9216}},
};

const char* const kAskFirst =
    "Korvanta muß nun eine Reihe von Tests durchführen, um das Timing Ihrer Audio-Hardware zu "
    "ermitteln.\n\nUm die bestmögliche Synchronisation zwischen MIDI und Digital-Audio sicherzustellen, empfehlen "
    "wir, Korvanta zu erlauben, diese Tests nun durchzuführen. Sie können sie aber auch später durchführen, indem Sie "
    "Optionen | Audio-Optionen wählen.\n\nMöchten Sie, daß Ihre Hardware jetzt getestet wird?";
const char* const kAskAgain =
    "Es werden nun eine Reihe von Tests durchgeführt, um die DMA-Einstellungen Ihrer Audio-Hardware zu "
    "ermitteln.\n\nMöchten Sie fortfahren?";
const char* const kKnownAsk =
    "Erkannt: %s\n\nMöchten Sie die Standardeinstellungen für dieses Gerät verwenden?\n\nWählen Sie JA, um die "
    "Standardeinstellungen zu verwenden (empfohlen).\nWählen Sie NEIN, um eigene Einstellungen zu verwenden.";
const char* const kDone = "Die Audio-Hardware wurde erfolgreich getestet.";
const char* const kSomeRates = "Manche Abtastraten werden allerdings von Ihrer Hardware nicht unterstützt.";
const char* const kCancelled =
    "Die automatische Erkennung wurde abgebrochen.\nDie aktuellen Einstellungen wurden wieder eingerichtet.";
const char* const kFailed =
    "Während des Testens Ihrer Audio-Hardware ist ein Fehler aufgetreten.\n\nHaben Sie Probleme mit der "
    "Synchronisation von Digital-Audio und MIDI, wenden Sie sich bitte an den Kundensupport von Korvanta.";
const char* const kCaptions[3] = {"Wave Profiler (16 Bit Wave API)", "Wave Profiler (32 Bit Wave API)",
                                  "Wave Profiler (WDM Kernel Streaming)"};

// One run's state; a second run while one goes is refused.
struct ProfilerRun {
  IWaveProfilerUi* ui = nullptr;
  HWND owner = nullptr;
  int coreKind = 1;
  FILE* report = nullptr;
  int errors = 0;
  int refused = 0;
  DWORD results[20] = {};
  int packing = 0;
  int icon = 0;
  int physical = 0;
  UINT waveInId = 0;
  WaveDevCaps caps;
  std::string section;
};

std::atomic<bool> g_running{false};
bool g_questionStopped = false;
IWaveProfilerUi* g_ui = nullptr;
std::optional<int> g_kindOverride;
ProfilerRun* g_run = nullptr;

IDXWaveCore* Core() { return CAudExtension::GetCore(); }

int CoreKind() {
  if (g_kindOverride) return *g_kindOverride;
  if (CAudExtension* root = CAudExtension::GetRoot()) return root->GetCoreKind();
  return dynamic_cast<CCoreKS*>(Core()) != nullptr ? 2 : 1;
}

void Step(ProfilerRun& run) {
  run.icon = (run.icon + 1) % 6;
  run.ui->ShowIcon(run.icon);
}

}  // namespace

void InstallWaveProfilerUi(IWaveProfilerUi* ui) { g_ui = ui; }
bool WaveProfilerQuestionStopped() { return g_questionStopped; }
void SetWaveProfilerCoreKind(std::optional<int> kind) { g_kindOverride = kind; }

std::string WaveProfilerReportPath() {
  std::string ini = kv::ProfilePath(kAudIniName);
  const std::size_t slash = ini.find_last_of('/');
  return (slash == std::string::npos ? std::string() : ini.substr(0, slash + 1)) + "WaveProf.Txt";
}

void ProfilerLog(const char* format, ...) {
  if (g_run == nullptr || g_run->report == nullptr) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fputs(line, g_run->report);
  std::fflush(g_run->report);
}

void WriteDeviceProfile() {
  ProfilerRun& run = *g_run;
  const std::string ini = kv::ProfilePath(kAudIniName);
  ProfilerLog("\r\n--- Write to %s ---\r\n", ini.c_str());
  WritePrivateProfileStringA(run.section.c_str(), "Name", run.caps.name, kAudIniName);
  ProfilerLog("[%s]\r\n", run.section.c_str());
  const char* prefix = run.coreKind == 2 ? "WDM" : run.coreKind == 1 ? "NT" : "MME";
  for (int c = 0; c < 5; ++c) {
    char key[16];
    char value[64];
    std::snprintf(key, sizeof key, "%s.%d", prefix, c);
    std::snprintf(value, sizeof value, "%u %u %u %u", run.results[2 * c], run.results[2 * c + 10],
                  run.results[2 * c + 1], run.results[2 * c + 11]);
    WritePrivateProfileStringA(run.section.c_str(), key, value, kAudIniName);
    ProfilerLog("%s=%s\r\n", key, value);
  }
  char packing[16];
  std::snprintf(packing, sizeof packing, "%d", run.packing);
  WritePrivateProfileStringA(run.section.c_str(), "WidePacking", packing, kAudIniName);
  ProfilerLog("WidePacking=%s\r\n", packing);
}

int ApplyKnownDeviceProfile() {
  ProfilerRun& run = *g_run;
  if (run.caps.kind == 1 || run.caps.kind == 2) return 1;
  const KnownDeviceProfile* entry = nullptr;
  for (const KnownDeviceProfile& known : kKnown) {
    if (known.manufacturer == run.caps.manufacturer && (known.product == 0xFFFF || known.product == run.caps.product) &&
        (known.version == 0xFFFFFFFF || known.version == run.caps.version)) {
      entry = &known;
      break;
    }
  }
  if (entry == nullptr) return 1;
  char text[1024];
  std::snprintf(text, sizeof text, kKnownAsk, run.caps.name);
  if (!run.ui->Ask(run.owner, text, kCaptions[run.coreKind], IWaveProfilerUi::kYesNoQuestion)) return 1;
  std::memset(run.results, 0, sizeof run.results);
  for (int c = 0; c < 3; ++c) {
    run.results[2 * c] = entry->stereo[c] / 4;
    run.results[2 * (c + 5)] = entry->mono[c] / 2;
  }
  for (int c : {3, 4}) run.results[2 * c] = run.results[4];
  for (int c : {8, 9}) run.results[2 * c] = run.results[14];
  for (int c = 0; c < 10; ++c) run.results[2 * c + 1] = 3 * run.results[2 * c];
  run.packing = 0;
  WriteDeviceProfile();
  return 0;
}

int MeasureDeviceFormats(BOOL* opened) {
  ProfilerRun& run = *g_run;
  IDXWaveCore* core = Core();
  *opened = FALSE;
  run.packing = 0;
  CWaveInDev input;
  if (core == nullptr || FAILED(input.AllocBuffers(1, 0, kProfBytes))) {
    ProfilerLog("Failed allocating waveIn memory\r\n");
    ++run.errors;
    return 0;
  }
  WaveCoreBlock* block = input.GetBlock();
  block->storeTimes = 1;
  block->recBufFill = CDXDeviceSet::Get().m_nRecBufFill;
  const bool ks = run.coreKind == 2;
  CWaveDeviceTable& table = CDXDeviceSet::Get().m_table;
  int pairChannels = 2;
  if (auto* ksCore = dynamic_cast<CCoreKS*>(core); ks && ksCore != nullptr)
    pairChannels = ksCore->CaptureChannels(run.waveInId);
  for (int code : kPassCodes) {
    const LONG rate = kRates[code % 5];
    const int channels = code >= 5 ? 1 : pairChannels;
    for (const ProfFormat& format : kFormats) {
      Step(run);
      if (!run.ui->Pump()) {
        ProfilerLog("Aborted by user\r\n");
        run.errors = -1;
        return 0;
      }
      SetDefaultWaveFormat(rate, channels, format.bits, format.bytes);
      ProfilerLog("%d bit (%d byte) %lu Hz (%d channel) ", format.bits, format.bytes, static_cast<unsigned long>(rate),
                  channels);
      block->format = GetDefaultWaveFormat();
      const DWORD align = block->format.nBlockAlign;
      const DWORD minimum = static_cast<DWORD>(rate / 1000) * align;
      const MMRESULT openResult = core->WaveInOpen(block, run.waveInId, CALLBACK_FUNCTION);
      if (openResult != MMSYSERR_NOERROR) {
        ProfilerLog("Warning: Open waveIn returned %u\r\n", openResult);
        ++run.refused;
        continue;
      }
      *opened = TRUE;
      if (format.bits > 16) {
        run.packing = format.bits == 32 ? 3 : format.bytes == 4 ? 1 : 0;
        if (ks && run.packing != 0) run.packing += 1;
      }
      if (block->data[0] != nullptr) std::memset(block->data[0], 0x7F, std::min<DWORD>(kProfBytes, block->headers[0].dwBufferLength));
      DWORD size = 0;
      bool failed = false;
      if (!ks) {
        MMRESULT r;
        if ((r = core->WaveInPause(block)) != MMSYSERR_NOERROR) {
          ProfilerLog("Error %d pausing waveIn device\r\n", static_cast<int>(r));
          failed = true;
        } else if ((r = core->WaveInPrepareHeader(block, 0)) != MMSYSERR_NOERROR) {
          ProfilerLog("Error %d preparing waveIn header\r\n", static_cast<int>(r));
          failed = true;
        } else if ((r = input.AddInBuffer(0)) != MMSYSERR_NOERROR) {
          ProfilerLog("Error %u adding waveIn buffer\r\n", r);
          failed = true;
        } else if ((r = core->WaveInStart(block)) != MMSYSERR_NOERROR) {
          ProfilerLog("Error %u starting record\r\n", r);
          failed = true;
        }
        if (failed) ++run.errors;
      }
      bool skipMinimum = false;
      if (!failed) {
        size = core->MeasureDmaBlockSize(block);
        if (ks) {
          CWaveOutDev output;
          if (FAILED(output.AllocBuffers(1, 0, kProfBytes))) {
            ProfilerLog("Failed allocating waveOut memory\r\n");
            ++run.errors;
            core->WaveInClose(block);
            return 0;
          }
          WaveCoreBlock* out = output.GetBlock();
          out->format = block->format;
          const int o = table.FindOutputIndex(run.physical + 1);
          if (o != -1) {
            const MMRESULT r = core->WaveOutOpen(out, static_cast<UINT>(table.GetOutputDeviceId(o)), 0);
            if (r != MMSYSERR_NOERROR) {
              ProfilerLog("Warning: Open waveOut returned %u\r\n", r);
              ++run.refused;
              skipMinimum = true;
            } else {
              const DWORD outSize = core->MeasureDmaBlockSize(out);
              core->WaveOutClose(out);
              if (outSize > 0 && outSize < size) size = (size + outSize - 1) / outSize * outSize;
            }
          }
        }
        if (!skipMinimum) {
          if (size < minimum) size = minimum;
          if (format.bytes == 4 && !ks && block->data[0] != nullptr) {
            const DWORD words = std::min<DWORD>(size, block->headers[0].dwBufferLength) / 4;
            DWORD same = 0xFFFFFFFF;
            DWORD first = 0;
            std::memcpy(&first, block->data[0], 4);
            for (DWORD w = 1; w < words; ++w) {
              DWORD value = 0;
              std::memcpy(&value, block->data[0] + 4 * w, 4);
              same &= ~(value ^ first);
            }
            if (words > 0 && (same & 0xFF) == 0xFF && same != 0xFFFFFFFF && (run.packing == 3 || run.packing == 1))
              run.packing = 4;
          }
        }
      }
      if (!ks) {
        core->WaveInReset(block);
        core->WaveInStop(block);
        if (block->queued.load() > 0) {
          Sleep(2000);
          if (block->queued.load() > 0) ProfilerLog("Warning: Timed out waiting for waveIn buffer to come back\r\n");
        }
        const MMRESULT r = core->WaveInUnprepareHeader(block, 0);
        if (r != MMSYSERR_NOERROR) ProfilerLog("Warning: Error %d unpreparing waveIn header\r\n", static_cast<int>(r));
      }
      const MMRESULT closed = core->WaveInClose(block);
      if (closed != MMSYSERR_NOERROR) ProfilerLog("Warning: Error %u closing waveIn device\r\n", closed);
      run.results[2 * code + (format.bits != 16 ? 1 : 0)] =
          size / static_cast<DWORD>(channels * format.bytes);
      if (closed == MMSYSERR_NOERROR) ProfilerLog("Size = %u\r\n", size);
    }
  }
  return 1;
}

int ProfileDevice() {
  ProfilerRun& run = *g_run;
  std::memset(run.results, 0, sizeof run.results);
  run.ui->ShowDevice(run.section.c_str());
  run.icon = 0;
  run.ui->Pump();
  BOOL opened = FALSE;
  if (!MeasureDeviceFormats(&opened)) return 0;
  if (!opened) {
    ProfilerLog("\r\n--- Skipping device since it couldn't be opened for any known format ---\r\n");
    return 1;
  }
  DWORD largest = 0;
  for (DWORD value : run.results) largest = std::max(largest, value);
  for (DWORD& value : run.results)
    if (value == 0) value = largest;
  WriteDeviceProfile();
  return 1;
}

BOOL RunWaveProfiler(BOOL firstRun, HWND owner) {
  IWaveProfilerUi* ui = g_ui;
  if (ui == nullptr || Core() == nullptr) return FALSE;
  if (g_running.exchange(true)) return FALSE;
  struct Clear {
    ~Clear() {
      g_run = nullptr;
      g_running.store(false);
    }
  } clear;
  CDXDeviceSet& set = CDXDeviceSet::Get();
  const LONG rate = CDXDeviceSet::GetSampleRate();
  const int bits = CDXDeviceSet::GetBitsPerSample();
  ProfilerRun run;
  run.ui = ui;
  run.owner = owner;
  run.coreKind = std::clamp(CoreKind(), 0, 2);
  const char* caption = kCaptions[run.coreKind];
  g_questionStopped = false;
  if (!ui->Ask(owner, firstRun ? kAskFirst : kAskAgain, caption, IWaveProfilerUi::kYesNoInformation)) {
    g_questionStopped = ui->Stopped() != FALSE;
    return FALSE;
  }
  run.report = std::fopen(WaveProfilerReportPath().c_str(), "wb");
  if (run.report == nullptr) return FALSE;
  g_run = &run;
  std::set<int> handled;
  if (ui->Create(owner, caption)) {
    CWaveDeviceTable& table = set.m_table;
    for (std::size_t i = 0; i < table.m_inputs.size(); ++i) {
      const int p = table.m_inputs[i].physical - 1;
      if (!handled.insert(p).second) continue;
      run.physical = p;
      run.waveInId = static_cast<UINT>(table.m_inputs[i].id);
      const MMRESULT r = Core()->WaveInGetDevCaps(run.waveInId, &run.caps);
      if (r != MMSYSERR_NOERROR) {
        ProfilerLog("Error %u getting waveIn caps\r\n", r);
        ++run.errors;
        break;
      }
      run.section = p >= 0 && p < static_cast<int>(table.m_physical.size()) ? table.m_physical[p].name : run.caps.name;
      ProfilerLog("\r\n[%s]\r\nName=%s\r\n", run.section.c_str(), run.caps.name);
      if (ApplyKnownDeviceProfile() == 0) continue;
      if (ProfileDevice() == 0) break;
    }
    ui->Destroy();
  } else {
    ++run.errors;
  }
  std::string text;
  if (run.errors == 0)
    text = std::string(kDone) + (run.refused > 0 ? kSomeRates : "");
  else if (run.errors < 0)
    text = kCancelled;
  else
    text = kFailed;
  ui->Ask(owner, text.c_str(), caption, IWaveProfilerUi::kOkInformation);
  ProfilerLog("%s", text.c_str());
  std::fclose(run.report);
  run.report = nullptr;
  set.SetFormat(rate, bits);
  return run.errors == 0 ? TRUE : FALSE;
}
