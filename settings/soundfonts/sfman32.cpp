// The SoundFont manager module: each device is a synthesizer named in the module's configuration
// (the variable SFMAN_DEVICES, names separated by ";"). A bank of the program is one loaded font
// whose presets answer at that bank number. With SFMAN_AUDIO=jack an opened device takes MIDI on
// a JACK input of its name and plays through JACK audio under that name.
#include <fluidsynth.h>
#include <jack/jack.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/jack/clientopen.h"
#include "settings/soundfonts/sfmanager.h"

namespace {

using namespace kv::sfman;

struct Device {
  std::string name;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* audio = nullptr;
  fluid_midi_driver_t* midi = nullptr;
  std::map<int, int> fonts;  // bank -> font id
};

std::mutex g_mutex;
// Never freed: the devices outlive every static of the module that could still close one.
std::vector<Device>& Devices() {
  static std::vector<Device>* devices = [] {
    auto* made = new std::vector<Device>;
    const char* names = std::getenv("SFMAN_DEVICES");
    std::string list = names != nullptr ? names : "SoundFont Synth";
    std::size_t at = 0;
    while (at <= list.size()) {
      std::size_t end = list.find(';', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) {
        made->emplace_back();
        made->back().name = list.substr(at, end - at);
      }
      at = end + 1;
    }
    // The synthesizer's own messages stay out of the program's output.
    fluid_set_log_function(FLUID_ERR, nullptr, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    return made;
  }();
  return *devices;
}

Device* Find(std::uint16_t device) {
  std::vector<Device>& all = Devices();
  return device < all.size() ? &all[device] : nullptr;
}
Device* FindOpen(std::uint16_t device) {
  Device* d = Find(device);
  return d != nullptr && d->synth != nullptr ? d : nullptr;
}

bool ValidBank(const BankLocation* where) { return where != nullptr && where->bank >= 1 && where->bank <= 127; }

void Unload(Device& d, int bank) {
  auto it = d.fonts.find(bank);
  if (it == d.fonts.end()) return;
  fluid_synth_sfunload(d.synth, it->second, 1);
  d.fonts.erase(it);
}

// Wires every JACK MIDI output that carries the device's name as an alias (the program's output
// port of that name) to the synthesizer's MIDI input.
void ConnectNamedOutputs(const std::string& device) {
  jack_status_t status{};
  jack_client_t* client = kv::jack::OpenClient("sfman-wiring", JackNoStartServer, &status);
  if (client == nullptr) return;
  std::string input;
  if (const char** inputs = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
    for (int i = 0; inputs[i] != nullptr && input.empty(); ++i) {
      if (std::strncmp(inputs[i], device.c_str(), device.size()) == 0 && inputs[i][device.size()] == ':') input = inputs[i];
    }
    jack_free(inputs);
  }
  const char** outputs = input.empty() ? nullptr : jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  if (outputs != nullptr) {
    std::vector<char> first(static_cast<std::size_t>(jack_port_name_size())), second(first.size());
    for (int i = 0; outputs[i] != nullptr; ++i) {
      jack_port_t* port = jack_port_by_name(client, outputs[i]);
      char* aliases[2] = {first.data(), second.data()};
      const int count = port != nullptr ? jack_port_get_aliases(port, aliases) : 0;
      for (int a = 0; a < count; ++a) {
        if (device == aliases[a]) {
          jack_connect(client, outputs[i], input.c_str());
          break;
        }
      }
    }
    jack_free(outputs);
  }
  jack_client_close(client);
}

void CloseDevice(Device& d) {
  if (d.midi != nullptr) delete_fluid_midi_driver(d.midi);
  if (d.audio != nullptr) delete_fluid_audio_driver(d.audio);
  if (d.synth != nullptr) delete_fluid_synth(d.synth);
  if (d.settings != nullptr) delete_fluid_settings(d.settings);
  d.midi = nullptr;
  d.audio = nullptr;
  d.synth = nullptr;
  d.settings = nullptr;
  d.fonts.clear();
}

int Count(std::uint16_t* count) {
  if (count == nullptr) return kUndefined;
  std::lock_guard<std::mutex> lock(g_mutex);
  *count = static_cast<std::uint16_t>(Devices().size());
  return kOk;
}

int Caps(std::uint16_t device, DeviceCaps* caps) {
  if (caps == nullptr || caps->size < sizeof(DeviceCaps)) return kUndefined;
  std::lock_guard<std::mutex> lock(g_mutex);
  Device* d = Find(device);
  if (d == nullptr) return kBadDevice;
  std::memset(caps->fields, 0, sizeof caps->fields);
  std::memset(caps->name, 0, sizeof caps->name);
  std::strncpy(caps->name, d->name.c_str(), sizeof caps->name - 1);
  return kOk;
}

int Open(std::uint16_t device) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Device* d = Find(device);
  if (d == nullptr) return kBadDevice;
  if (d->synth != nullptr) return kDeviceBusy;
  d->settings = new_fluid_settings();
  if (d->settings == nullptr) return kNoSystemMemory;
  const char* audio = std::getenv("SFMAN_AUDIO");
  const bool jack = audio != nullptr && std::strcmp(audio, "jack") == 0;
  if (jack) {
    fluid_settings_setstr(d->settings, "audio.driver", "jack");
    fluid_settings_setstr(d->settings, "audio.jack.id", d->name.c_str());
    fluid_settings_setint(d->settings, "audio.jack.autoconnect", 1);
    fluid_settings_setstr(d->settings, "midi.driver", "jack");
    fluid_settings_setstr(d->settings, "midi.jack.id", d->name.c_str());
  }
  d->synth = new_fluid_synth(d->settings);
  if (d->synth == nullptr) {
    CloseDevice(*d);
    return kNoSystemMemory;
  }
  if (jack) {
    {
      // The drivers open JACK clients of the device's name.
      const kv::jack::ClientOpenLock opening(d->name.c_str());
      d->audio = new_fluid_audio_driver(d->settings, d->synth);
      d->midi = new_fluid_midi_driver(d->settings, fluid_synth_handle_midi_event, d->synth);
    }
    if (d->audio == nullptr || d->midi == nullptr) {
      CloseDevice(*d);
      return kDeviceBusy;
    }
    ConnectNamedOutputs(d->name);
  }
  return kOk;
}

int Close(std::uint16_t device) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Device* d = FindOpen(device);
  if (d == nullptr) return kBadDevice;
  CloseDevice(*d);
  return kOk;
}

int IsLoaded(std::uint16_t device, BankLocation* where) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Device* d = FindOpen(device);
  if (d == nullptr) return kBadDevice;
  if (!ValidBank(where)) return kBadBank;
  return d->fonts.count(where->bank) != 0 ? kOk : kBadBank;
}

int SetEmulation(std::uint16_t device, std::uint32_t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return FindOpen(device) != nullptr ? kOk : kBadDevice;
}

int Load(std::uint16_t device, BankLocation* where, Buffer* data) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Device* d = FindOpen(device);
  if (d == nullptr) return kBadDevice;
  if (!ValidBank(where)) return kBadBank;
  if (data == nullptr || data->text == nullptr || data->size == 0 || ::strnlen(data->text, data->size) >= data->size) return kBadPath;
  struct stat info {};
  if (::stat(data->text, &info) != 0 || !S_ISREG(info.st_mode)) return kBadPath;
  Unload(*d, where->bank);
  const int id = fluid_synth_sfload(d->synth, data->text, 0);
  if (id == FLUID_FAILED) return errno == ENOMEM ? kNoSoundFontMemory : kUndefined;
  // The font's first bank answers at the program's bank number.
  fluid_synth_set_bank_offset(d->synth, id, where->bank);
  d->fonts[where->bank] = id;
  return kOk;
}

int Clear(std::uint16_t device, BankLocation* where) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Device* d = FindOpen(device);
  if (d == nullptr) return kBadDevice;
  if (!ValidBank(where)) return kBadBank;
  Unload(*d, where->bank);
  return kOk;
}

int PresetName(std::uint16_t device, BankLocation* where, Buffer* data) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Device* d = FindOpen(device);
  if (d == nullptr) return kBadDevice;
  if (!ValidBank(where) || where->preset > 127) return kBadBank;
  if (data == nullptr || data->text == nullptr || data->size == 0) return kUndefined;
  data->used = 1;
  data->text[0] = '\0';
  auto it = d->fonts.find(where->bank);
  if (it == d->fonts.end()) return kBadBank;
  fluid_sfont_t* font = fluid_synth_get_sfont_by_id(d->synth, it->second);
  fluid_preset_t* preset = font != nullptr ? fluid_sfont_get_preset(font, 0, where->preset) : nullptr;
  const char* name = preset != nullptr ? fluid_preset_get_name(preset) : nullptr;
  if (name == nullptr) return kOk;
  const std::size_t length = ::strnlen(name, data->size - 1);
  std::memcpy(data->text, name, length);
  data->text[length] = '\0';
  data->used = static_cast<std::uint32_t>(length + 1);
  return kOk;
}

template <class F>
void (*Slot(F f))() {
  return reinterpret_cast<void (*)()>(f);
}

const Table& TheTable() {
  static const Table table = [] {
    Table t{};
    t.entries[kCountDevices] = Slot(&Count);
    t.entries[kGetCaps] = Slot(&Caps);
    t.entries[kOpen] = Slot(&Open);
    t.entries[kClose] = Slot(&Close);
    t.entries[kIsLoaded] = Slot(&IsLoaded);
    t.entries[kSetEmulation] = Slot(&SetEmulation);
    t.entries[kLoadBank] = Slot(&Load);
    t.entries[kClearBank] = Slot(&Clear);
    t.entries[kPresetName] = Slot(&PresetName);
    return t;
  }();
  return table;
}

int HandOutTable(std::uint32_t version, const Table** table) {
  if (table == nullptr) return kUndefined;
  *table = nullptr;
  if (version != kVersion) return kUndefined;
  *table = &TheTable();
  return kOk;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) kv::sfman::EntryFunction SFManager = &HandOutTable;
// Devices left open at unload stop their drivers first.
__attribute__((destructor)) static void CloseAllDevices() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (Device& d : Devices()) CloseDevice(d);
}
}
