// Helpers of the MIDI file tests: MIDI options from a QVSSEQ.INI in a temporary folder, Standard
// MIDI files built byte by byte, reading and writing through memory files, and python3-mido run on
// files we write or want to read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/sysxbank.h"
#include "core/track.h"
#include "core/seqoptions.h"
#include "platform/mfc/memfile.h"
#include "platform/win/profile.h"
#include "projfile/midifile.h"
#include "testing/outsideprogram.h"
#include "testing/tempdir.h"

namespace kvtest {

using Bytes = std::vector<BYTE>;

// The options of the section "Options" of a QVSSEQ.INI in a temporary folder, read afresh by the
// next read or write. Only one lives at a time.
class MidiOptions final : public kv::midi::ISeqOptions {
 public:
  explicit MidiOptions(std::initializer_list<std::pair<const std::string, std::string>> values = {}) : m_path(m_dir.File("QVSSEQ.INI")) {
    std::ofstream ini(m_path);
    ini << "[Options]\n";
    for (const auto& [key, value] : values) ini << key << "=" << value << "\n";
    ini.close();
    kv::midi::SetSeqOptions(this);
    kv::projfile::ResetMidiFileOptionsForTesting();
    CSysxBank::ResetProcessStateForTesting();
  }
  ~MidiOptions() override {
    kv::midi::SetSeqOptions(nullptr);
    kv::projfile::ResetMidiFileOptionsForTesting();
    CSysxBank::ResetProcessStateForTesting();
  }
  MidiOptions(const MidiOptions&) = delete;
  MidiOptions& operator=(const MidiOptions&) = delete;

  int GetInt(const char* key, int defaultValue) override {
    return static_cast<int>(GetPrivateProfileIntA("Options", key, defaultValue, m_path.c_str()));
  }
  const std::string& Folder() const { return m_dir.Path(); }

 private:
  TempDir m_dir;
  std::string m_path;
};

inline void Append(Bytes& out, std::initializer_list<int> values) {
  for (int v : values) out.push_back(static_cast<BYTE>(v));
}

inline void AppendVarLen(Bytes& out, DWORD value) {
  BYTE buffer[5];
  int n = 0;
  buffer[n++] = static_cast<BYTE>(value & 0x7F);
  while ((value >>= 7) != 0) buffer[n++] = static_cast<BYTE>((value & 0x7F) | 0x80);
  while (n > 0) out.push_back(buffer[--n]);
}

inline void AppendBig32(Bytes& out, DWORD value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (24 - 8 * i)));
}

// The events of one track chunk, each with its delta time.
class TrackBytes {
 public:
  TrackBytes& Event(DWORD delta, std::initializer_list<int> bytes) {
    AppendVarLen(m_bytes, delta);
    Append(m_bytes, bytes);
    return *this;
  }
  TrackBytes& Event(DWORD delta, const Bytes& bytes) {
    AppendVarLen(m_bytes, delta);
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  TrackBytes& Meta(DWORD delta, int type, const Bytes& data) {
    AppendVarLen(m_bytes, delta);
    Append(m_bytes, {0xFF, type});
    AppendVarLen(m_bytes, static_cast<DWORD>(data.size()));
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    return *this;
  }
  TrackBytes& Text(DWORD delta, int type, const std::string& text) { return Meta(delta, type, Bytes(text.begin(), text.end())); }
  TrackBytes& Sysx(DWORD delta, const Bytes& message) {
    AppendVarLen(m_bytes, delta);
    m_bytes.push_back(0xF0);
    AppendVarLen(m_bytes, static_cast<DWORD>(message.size() - 1));
    m_bytes.insert(m_bytes.end(), message.begin() + 1, message.end());
    return *this;
  }
  TrackBytes& Raw(const Bytes& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  TrackBytes& End(DWORD delta = 0) { return Event(delta, {0xFF, 0x2F, 0x00}); }
  const Bytes& Get() const { return m_bytes; }

 private:
  Bytes m_bytes;
};

// A Standard MIDI file of the tracks; the header may announce another count.
inline Bytes SmfBytes(int format, int division, const std::vector<TrackBytes>& tracks, int announced = -1) {
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  Append(out, {0, format, (announced < 0 ? static_cast<int>(tracks.size()) : announced) >> 8,
               (announced < 0 ? static_cast<int>(tracks.size()) : announced) & 0xFF, division >> 8, division & 0xFF});
  for (const TrackBytes& track : tracks) {
    Append(out, {'M', 'T', 'r', 'k'});
    AppendBig32(out, static_cast<DWORD>(track.Get().size()));
    out.insert(out.end(), track.Get().begin(), track.Get().end());
  }
  return out;
}

// ReadMidiFile (or the RIFF reader) over a memory file of the bytes.
inline int ReadBytes(CSeq* seq, const Bytes& bytes, bool riff = false) {
  Bytes copy(bytes);
  CMemFile file(copy.empty() ? nullptr : copy.data(), static_cast<UINT>(copy.size()));
  int status = 0;
  if (riff) {
    ReadRiffMidiFile(&file, seq, &status);
  } else {
    ReadMidiFile(&file, seq, &status);
  }
  return status;
}

// The bytes a writer produces for the sequence (format 0 or 1, or RIFF with riff set).
inline Bytes WriteBytes(CSeq* seq, int format, int* status, bool riff = false) {
  CMemFile file;
  if (riff) {
    WriteRiffMidiFile(&file, seq, format, status);
  } else if (format == 0) {
    WriteMidiFile0(&file, seq, status);
  } else {
    WriteMidiFile1(&file, seq, status);
  }
  Bytes bytes(static_cast<size_t>(file.GetLength()));
  file.SeekToBegin();
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  return bytes;
}

// A written file taken apart: each event with its delta, absolute file tick and bytes (channel
// messages with their status byte even under running status; meta events from 0xFF; system-
// exclusive events from 0xF0 without their length).
struct SmfEvent {
  DWORD delta;
  long long tick;
  Bytes bytes;
};
struct SmfFile {
  int format = -1;
  int announced = 0;
  int division = 0;
  std::vector<std::vector<SmfEvent>> chunks;
  bool complete = false;  // every chunk ends with its end-of-track event
};

inline SmfFile ParseSmf(const Bytes& b) {
  SmfFile file;
  size_t at = 0;
  auto big = [&](size_t pos, int n) {
    DWORD v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[pos + i];
    return v;
  };
  if (b.size() < 14 || std::memcmp(b.data(), "MThd", 4) != 0) return file;
  file.format = static_cast<int>(big(8, 2));
  file.announced = static_cast<int>(big(10, 2));
  file.division = static_cast<int>(big(12, 2));
  at = 8 + big(4, 4);
  file.complete = true;
  while (at + 8 <= b.size()) {
    const size_t end = at + 8 + big(at + 4, 4);
    if (std::memcmp(b.data() + at, "MTrk", 4) != 0 || end > b.size()) {
      file.complete = false;
      break;
    }
    size_t p = at + 8;
    std::vector<SmfEvent> events;
    long long tick = 0;
    int running = 0;
    bool ended = false;
    auto varlen = [&]() {
      DWORD v = 0;
      while (p < end) {
        const BYTE c = b[p++];
        v = (v << 7) | (c & 0x7F);
        if ((c & 0x80) == 0) break;
      }
      return v;
    };
    while (p < end && !ended) {
      SmfEvent e;
      e.delta = varlen();
      tick += e.delta;
      e.tick = tick;
      const BYTE status = b[p];
      if (status == 0xFF) {
        const BYTE type = b[p + 1];
        p += 2;
        const DWORD length = varlen();
        e.bytes = {0xFF, type};
        e.bytes.insert(e.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + length));
        p += length;
        running = 0;
        ended = type == 0x2F;
      } else if (status == 0xF0 || status == 0xF7) {
        ++p;
        const DWORD length = varlen();
        e.bytes = {status};
        e.bytes.insert(e.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + length));
        p += length;
        running = 0;
      } else {
        if (status & 0x80) {
          running = status;
          ++p;
        }
        const int kind = running & 0xF0;
        const int n = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        e.bytes = {static_cast<BYTE>(running)};
        for (int i = 0; i < n; ++i) e.bytes.push_back(b[p++]);
      }
      events.push_back(e);
    }
    file.complete = file.complete && ended && p == end;
    file.chunks.push_back(std::move(events));
    at = end;
  }
  return file;
}

// Whether the bytes hold the run anywhere.
inline bool Contains(const Bytes& bytes, const Bytes& run) {
  return std::search(bytes.begin(), bytes.end(), run.begin(), run.end()) != bytes.end();
}

// The first stream of the track, null when there is none.
inline CStream* FirstStream(CSeq* seq, int id) {
  CTrack* track = seq->GetTrack(id);
  if (track == nullptr || track->GetStreams()->GetCount() == 0) return nullptr;
  return track->GetStreams()->GetItem(0);
}

// Absolute tick of event i of a stream.
inline TIME TickOf(CStream* stream, int i) {
  TIME tick = 0;
  stream->GetEventAtTicks(i, &tick);
  return tick;
}

// The Debian interpreter that has python3-mido (the test command installs it).
inline std::string Python() { return "/usr/bin/python3"; }

// Runs the Python script with the arguments and returns what it printed; fails the test when it
// does not end with status 0.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  TempDir dir;
  const std::string path = dir.File("script.py");
  {
    std::ofstream out(path);
    out << script;
  }
  std::string command = Python() + " " + path;
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>&1";
  std::string output;
  FILE* pipe = kvtest::Popen(command);
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return output;
  }
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int rc = ::pclose(pipe);
  EXPECT_EQ(rc, 0) << output;
  return output;
}

// Whether the interpreter has mido.
inline bool HaveMido() { return std::system((Python() + " -c 'import mido' 2>/dev/null").c_str()) == 0; }

// The changes of one controller on one channel of a Standard MIDI file as mido reads them, as
// (absolute tick, value) in file order, and the file's division.
inline std::vector<std::pair<long, int>> MidoControllers(const std::string& path, int channel, int controller,
                                                        int* division) {
  const std::string output = RunPython(
      "import sys, mido\n"
      "f = mido.MidiFile(sys.argv[1])\n"
      "print('D', f.ticks_per_beat)\n"
      "for track in f.tracks:\n"
      "    now = 0\n"
      "    for m in track:\n"
      "        now += m.time\n"
      "        if m.type == 'control_change':\n"
      "            print('C', now, m.channel, m.control, m.value)\n",
      {path});
  std::istringstream in(output);
  std::string kind;
  std::vector<std::pair<long, int>> changes;
  while (in >> kind) {
    if (kind == "D") {
      in >> *division;
      continue;
    }
    long tick = 0;
    int c = 0, number = 0, value = 0;
    in >> tick >> c >> number >> value;
    if (c == channel && number == controller) changes.emplace_back(tick, value);
  }
  return changes;
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kvtest
