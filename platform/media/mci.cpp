#include "platform/media/mci.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/media/mmio.h"
#include "platform/win/clock.h"
#include "platform/win/msgqueue.h"
#include "platform/win/thread.h"

namespace {

// What the wave file's header says about its sample data.
struct WaveData {
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  unsigned channels = 0;
  unsigned rate = 0;
  unsigned frameBytes = 0;
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;
};

WORD Le16(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD Le32(const unsigned char* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

// PCM (8 to 32 bits) and 32-bit float, plain or extensible; the header's sizes are bounded by
// the RIFF walk.
bool ReadWave(const std::string& path, WaveData* out) {
  unsigned char f[40] = {};
  LONG got = 0;
  MMCKINFO data{};
  if (!kv::media::ReadWaveHeader(path.c_str(), f, sizeof f, &got, &data) || got < 16) return false;
  WORD tag = Le16(f);
  const WORD channels = Le16(f + 2);
  const DWORD rate = Le32(f + 4);
  const WORD bits = Le16(f + 14);
  if (tag == 0xFFFE && got >= 26) tag = Le16(f + 24);  // the sub-format's first word
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  if (tag == 1) {
    switch (bits) {
      case 8: format = SND_PCM_FORMAT_U8; break;
      case 16: format = SND_PCM_FORMAT_S16_LE; break;
      case 24: format = SND_PCM_FORMAT_S24_3LE; break;
      case 32: format = SND_PCM_FORMAT_S32_LE; break;
      default: break;
    }
  } else if (tag == 3 && bits == 32) {
    format = SND_PCM_FORMAT_FLOAT_LE;
  }
  if (format == SND_PCM_FORMAT_UNKNOWN || channels == 0 || channels > 8 || rate < 1000 || rate > 384000) return false;
  out->format = format;
  out->channels = channels;
  out->rate = rate;
  out->frameBytes = channels * (bits / 8u);
  out->offset = data.dwDataOffset;
  out->bytes = data.cksize - data.cksize % out->frameBytes;
  return true;
}

struct Device {
  MCIDEVICEID id = 0;
  std::string path;
  WaveData wave;
  std::thread player;
  std::atomic<bool> stop{false};
  // The play's notification, posted by the player when it ends.
  HWND notify = nullptr;
  DWORD notifyThread = 0;
};

struct Devices {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<Device>> byAlias;
  MCIDEVICEID nextId = 1;
  std::string pcm = "default";
};

Devices& All() {
  static Devices* devices = new Devices;  // outlives every static that might close a device
  return *devices;
}

void PostNotify(HWND window, DWORD thread, WPARAM code, MCIDEVICEID id) {
  if (window == nullptr || thread == 0) return;
  MSG msg{};
  msg.hwnd = window;
  msg.message = MM_MCINOTIFY;
  msg.wParam = code;
  msg.lParam = static_cast<LPARAM>(id);
  msg.time = GetTickCount();
  kv::PostToThreadQueue(thread, msg);
}

// Plays the data on the open PCM; paced by the clock as well, so a PCM that takes data at any
// speed still plays in real time. Posts the play's notification at the end.
void Play(Device* device, snd_pcm_t* pcm) {
  const WaveData& w = device->wave;
  int fd = ::open(device->path.c_str(), O_RDONLY | O_CLOEXEC);
  const unsigned blockFrames = std::max(1u, w.rate / 50);
  std::vector<unsigned char> block(static_cast<std::size_t>(blockFrames) * w.frameBytes);
  std::uint64_t done = 0;
  bool failed = fd < 0;
  const auto start = std::chrono::steady_clock::now();
  while (!failed && done < w.bytes && !device->stop.load()) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), w.bytes - done));
    const ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(w.offset + done));
    if (got <= 0) break;  // a file cut short ends the play where its data end
    const snd_pcm_uframes_t frames = static_cast<snd_pcm_uframes_t>(got) / w.frameBytes;
    snd_pcm_uframes_t written = 0;
    while (written < frames && !device->stop.load()) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm, block.data() + written * w.frameBytes, frames - written);
      if (n < 0) {
        if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
          failed = true;
          break;
        }
        continue;
      }
      written += static_cast<snd_pcm_uframes_t>(n);
    }
    done += static_cast<std::uint64_t>(got);
    // Stay at most a tenth of a second ahead of the clock.
    const double ahead = static_cast<double>(done / w.frameBytes) / w.rate - 0.1;
    const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(ahead));
    while (!device->stop.load() && std::chrono::steady_clock::now() < due)
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(due - std::chrono::steady_clock::now(), std::chrono::milliseconds(10)));
  }
  const bool stopped = device->stop.load();
  if (stopped || failed) snd_pcm_drop(pcm);
  else snd_pcm_drain(pcm);
  snd_pcm_close(pcm);
  if (fd >= 0) ::close(fd);
  PostNotify(device->notify, device->notifyThread,
             stopped ? MCI_NOTIFY_ABORTED : failed ? MCI_NOTIFY_FAILURE : MCI_NOTIFY_SUCCESSFUL, device->id);
}

// Ends a running play (its notification says aborted) and waits for its thread.
void StopPlayer(Device* device) {
  if (!device->player.joinable()) return;
  device->stop = true;
  device->player.join();
  device->stop = false;
}

std::string Trim(std::string s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The words after the verb: the alias, then keywords.
struct Request {
  std::string verb;
  std::string rest;
};

Request Split(const std::string& command) {
  const std::string text = Trim(command);
  const auto space = text.find_first_of(" \t");
  Request r;
  r.verb = Lower(text.substr(0, space));
  r.rest = space == std::string::npos ? std::string() : Trim(text.substr(space + 1));
  return r;
}

MCIERROR Open(const std::string& rest) {
  // "waveaudio!<path> alias <name>": the path runs up to the last " alias ".
  static const std::string kPrefix = "waveaudio!";
  if (Lower(rest.substr(0, kPrefix.size())) != kPrefix) return MCIERR_INVALID_DEVICE_NAME;
  const std::string lower = Lower(rest);
  const auto at = lower.rfind(" alias ");
  if (at == std::string::npos || at < kPrefix.size()) return MCIERR_MISSING_PARAMETER;
  std::string path = Trim(rest.substr(kPrefix.size(), at - kPrefix.size()));
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  const std::string alias = Lower(Trim(rest.substr(at + 7)));
  if (path.empty() || alias.empty() || alias.find_first_of(" \t") != std::string::npos) return MCIERR_MISSING_PARAMETER;
  if (::access(path.c_str(), R_OK) != 0) return MCIERR_FILE_NOT_FOUND;
  auto device = std::make_unique<Device>();
  if (!ReadWave(path, &device->wave)) return MCIERR_INVALID_FILE;
  device->path = path;
  Devices& all = All();
  std::lock_guard<std::mutex> hold(all.lock);
  if (all.byAlias.count(alias) != 0) return MCIERR_DUPLICATE_ALIAS;
  device->id = all.nextId++;
  all.byAlias[alias] = std::move(device);
  return 0;
}

// The alias and whether "notify" follows it; false for other words.
bool AliasAndNotify(const std::string& rest, std::string* alias, bool* notify) {
  const std::string lower = Lower(rest);
  const auto space = lower.find_first_of(" \t");
  *alias = lower.substr(0, space);
  const std::string flags = space == std::string::npos ? std::string() : Trim(lower.substr(space + 1));
  *notify = flags == "notify";
  return flags.empty() || *notify;
}

// The open device a command names, and whether it asks for a notification.
MCIERROR FindDevice(const std::string& rest, Device** device, bool* notify) {
  std::string alias;
  if (!AliasAndNotify(rest, &alias, notify)) return MCIERR_UNRECOGNIZED_COMMAND;
  Devices& all = All();
  std::lock_guard<std::mutex> hold(all.lock);
  auto it = all.byAlias.find(alias);
  if (it == all.byAlias.end()) return MCIERR_INVALID_DEVICE_NAME;
  *device = it->second.get();
  return 0;
}

MCIERROR PlayCommand(const std::string& rest, HWND callback) {
  Device* device = nullptr;
  bool notify = false;
  if (const MCIERROR error = FindDevice(rest, &device, &notify)) return error;
  // A play already running ends (its notification says aborted) before the new one starts.
  StopPlayer(device);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, kv::media::GetMciPcmName().c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return MCIERR_HARDWARE;
  const WaveData& w = device->wave;
  if (snd_pcm_set_params(pcm, w.format, SND_PCM_ACCESS_RW_INTERLEAVED, w.channels, w.rate, 1, 200000) < 0) {
    snd_pcm_close(pcm);
    return MCIERR_HARDWARE;
  }
  device->notify = notify ? callback : nullptr;
  device->notifyThread = notify ? GetCurrentThreadId() : 0;
  device->player = std::thread(Play, device, pcm);
  return 0;
}

MCIERROR StopCommand(const std::string& rest, HWND callback) {
  Device* device = nullptr;
  bool notify = false;
  if (const MCIERROR error = FindDevice(rest, &device, &notify)) return error;
  StopPlayer(device);
  if (notify) PostNotify(callback, GetCurrentThreadId(), MCI_NOTIFY_SUCCESSFUL, device->id);
  return 0;
}

MCIERROR CloseCommand(const std::string& rest) {
  std::string alias;
  bool notify = false;
  if (!AliasAndNotify(rest, &alias, &notify)) return MCIERR_UNRECOGNIZED_COMMAND;
  std::unique_ptr<Device> device;
  {
    Devices& all = All();
    std::lock_guard<std::mutex> hold(all.lock);
    auto it = all.byAlias.find(alias);
    if (it == all.byAlias.end()) return MCIERR_INVALID_DEVICE_NAME;
    device = std::move(it->second);
    all.byAlias.erase(it);
  }
  StopPlayer(device.get());
  return 0;
}

}  // namespace

MCIERROR mciSendStringA(LPCSTR command, LPSTR returnString, UINT returnLength, HWND callback) {
  if (returnString != nullptr && returnLength > 0) returnString[0] = 0;
  if (command == nullptr) return MCIERR_UNRECOGNIZED_COMMAND;
  const Request r = Split(command);
  if (r.verb == "open") return Open(r.rest);
  if (r.verb == "play") return PlayCommand(r.rest, callback);
  if (r.verb == "stop") return StopCommand(r.rest, callback);
  if (r.verb == "close") return CloseCommand(r.rest);
  return MCIERR_UNRECOGNIZED_COMMAND;
}

namespace kv::media {

void SetMciPcmName(const std::string& name) {
  std::lock_guard<std::mutex> hold(All().lock);
  All().pcm = name.empty() ? "default" : name;
}

const std::string& GetMciPcmName() { return All().pcm; }

void CloseAllMciDevicesForTesting() {
  std::map<std::string, std::unique_ptr<Device>> devices;
  {
    std::lock_guard<std::mutex> hold(All().lock);
    devices.swap(All().byAlias);
  }
  for (auto& entry : devices) StopPlayer(entry.second.get());
}

}  // namespace kv::media
