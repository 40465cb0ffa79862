// Cross-checks with python3-mido: it reads what we write message by message as we mean it, and we
// read what it writes into the same notes, controllers, tempo map and meters it sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "core/markermap.h"
#include "core/metermap.h"
#include "core/tempomap.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/projfile_fakes.h"

namespace {

using kvtest::Bytes;
using kvtest::MidiOptions;
using kvtest::SmfEvent;
using kvtest::SmfFile;

// One line per message: track, absolute tick, mido's type and its fields.
const char* const kDumpScript = R"PY(
import sys, mido
f = mido.MidiFile(sys.argv[1])
print("file", f.type, f.ticks_per_beat, len(f.tracks))
for i, t in enumerate(f.tracks):
    tick = 0
    for m in t:
        tick += m.time
        if m.type == 'end_of_track':
            continue
        if m.type == 'track_name':
            print(i, tick, m.type, m.name + '|')
        elif m.type in ('text', 'lyrics', 'marker', 'cue_marker', 'copyright'):
            print(i, tick, m.type, m.text + '|')
        elif m.type == 'set_tempo':
            print(i, tick, m.type, m.tempo)
        elif m.type == 'time_signature':
            print(i, tick, m.type, m.numerator, m.denominator, m.clocks_per_click, m.notated_32nd_notes_per_beat)
        elif m.type == 'key_signature':
            print(i, tick, m.type, m.key)
        elif m.type == 'sysex':
            print(i, tick, m.type, ' '.join('%02x' % b for b in m.data))
        elif m.type in ('note_on', 'note_off', 'polytouch'):
            print(i, tick, m.type, m.channel, m.note, m.velocity if m.type != 'polytouch' else m.value)
        elif m.type == 'control_change':
            print(i, tick, m.type, m.channel, m.control, m.value)
        elif m.type == 'program_change':
            print(i, tick, m.type, m.channel, m.program)
        elif m.type == 'aftertouch':
            print(i, tick, m.type, m.channel, m.value)
        elif m.type == 'pitchwheel':
            print(i, tick, m.type, m.channel, m.pitch)
        else:
            print(i, tick, m.type)
)PY";

// The same lines from the bytes as our own parse of the file sees them.
std::string DumpOf(const SmfFile& file) {
  static const char* const kKeys[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                      "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
  std::ostringstream out;
  out << "file " << file.format << " " << file.division << " " << file.chunks.size() << "\n";
  for (size_t i = 0; i < file.chunks.size(); ++i) {
    for (const SmfEvent& e : file.chunks[i]) {
      const Bytes& b = e.bytes;
      if (b[0] == 0xFF && b[1] == 0x2F) continue;
      out << i << " " << e.tick << " ";
      if (b[0] == 0xFF) {
        const std::string text(b.begin() + 2, b.end());
        switch (b[1]) {
          case 0x01: out << "text " << text << "|"; break;
          case 0x02: out << "copyright " << text << "|"; break;
          case 0x03: out << "track_name " << text << "|"; break;
          case 0x05: out << "lyrics " << text << "|"; break;
          case 0x06: out << "marker " << text << "|"; break;
          case 0x07: out << "cue_marker " << text << "|"; break;
          case 0x51: out << "set_tempo " << ((b[2] << 16) | (b[3] << 8) | b[4]); break;
          case 0x58: out << "time_signature " << int(b[2]) << " " << (1 << b[3]) << " " << int(b[4]) << " " << int(b[5]); break;
          case 0x59: out << "key_signature " << kKeys[static_cast<signed char>(b[2]) + 7]; break;
          case 0x21: out << "midi_port"; break;
          default: out << "meta"; break;
        }
      } else if (b[0] == 0xF0) {
        out << "sysex";
        for (size_t k = 1; k + 1 < b.size(); ++k) {
          char hex[4];
          std::snprintf(hex, sizeof hex, " %02x", b[k]);
          out << hex;
        }
      } else {
        const int kind = b[0] & 0xF0;
        const int ch = b[0] & 0x0F;
        switch (kind) {
          case 0x80: out << "note_off " << ch << " " << int(b[1]) << " " << int(b[2]); break;
          case 0x90: out << "note_on " << ch << " " << int(b[1]) << " " << int(b[2]); break;
          case 0xA0: out << "polytouch " << ch << " " << int(b[1]) << " " << int(b[2]); break;
          case 0xB0: out << "control_change " << ch << " " << int(b[1]) << " " << int(b[2]); break;
          case 0xC0: out << "program_change " << ch << " " << int(b[1]); break;
          case 0xD0: out << "aftertouch " << ch << " " << int(b[1]); break;
          default: out << "pitchwheel " << ch << " " << ((b[1] | (b[2] << 7)) - 8192); break;
        }
      }
      out << "\n";
    }
  }
  return out.str();
}

class MidiMidoTest : public ::testing::Test {
 protected:
  CStream* Track(CSeq* seq, int id, int channel, const char* name) {
    CTrack* track = CTrack::Create(seq, id, 0);
    track->GetStrip().SetChannel(channel);
    track->SetName(name);
    CStream* stream = CStream::Create(track, 0, CStream::kClipStream);
    CXTime length(stream->GetTimeConverter());
    length.SetUTicks(100000LL * kUTicksPerTick);
    stream->SetLength(length);
    return stream;
  }
  static void Add(CStream* stream, CEvent event, TIME tick) {
    event.SetXTime(tick);
    stream->InsertEventAt(stream->GetEventCount(), &event);
  }
  static CEvent Note(int key, int velocity, int duration) {
    CEvent note(CEvent::kNote);
    note.SetDataByte(0, static_cast<BYTE>(key));
    note.SetVelocity(velocity);
    note.SetDuration(duration);
    return note;
  }

  kvtest::FakeProjectEngine engine;
  kvtest::TempDir dir;
};

TEST_F(MidiMidoTest, MidoReadsWhatWeWrite) {
  MidiOptions options;
  CSeq* seq = engine.NewSeq();
  seq->m_title = "Lied";
  CMeterMap* meters = seq->GetMeterMap();
  MeterKeyEntry three = meters->GetEntry(0);
  three.beatsPerMeasure = 3;
  three.keySignature = 2;
  meters->SetEntry(0, three, 1);
  MeterKeyEntry later = three;
  later.measure = 3;
  later.beatsPerMeasure = 7;
  later.beatValueExponent = 3;
  later.keySignature = -3;
  meters->AddMeter(later);
  for (const auto& [tick, tempo] : {std::pair{0, 12000}, {1000, 9000}, {5000, 14050}}) {
    TempoEntry entry;
    entry.tick = tick;
    entry.tempo = tempo;
    seq->GetTempoMap()->AddTempo(seq, entry, nullptr);
  }
  Marker marker;
  marker.SetName("Teil B");
  seq->GetMarkerMap()->SetMarkerTime(marker, 2880 * kUTicksPerTick);
  seq->GetMarkerMap()->Add(marker);

  CStream* piano = Track(seq, 0, 0, "Klavier");
  Add(piano, Note(60, 100, 480), 0);
  Add(piano, Note(64, 90, 960), 0);    // running status over several notes
  Add(piano, Note(60, 80, 480), 480);  // same key, overlapping note-off order
  CEvent cc(CEvent::kController, 1, 64);
  Add(piano, cc, 500);
  CEvent wheel(CEvent::kWheel, 0x1234);
  Add(piano, wheel, 600);
  Add(piano, CEvent(CEvent::kText, "Hinweis"), 700);
  Add(piano, CEvent(CEvent::kLyric, "la "), 960);
  const BYTE message[] = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7};
  CEvent sysx(CEvent::kSysxData);
  sysx.SetSysxData(message, sizeof message);
  Add(piano, sysx, 1200);
  CStream* drums = Track(seq, 1, 9, "Schlagzeug");
  Add(drums, Note(36, 127, 10), 0);
  Add(drums, CEvent(CEvent::kChannelAftertouch, 33), 20);
  Add(drums, CEvent(CEvent::kKeyAftertouch, 36, 50), 30);
  Add(drums, CEvent(CEvent::kPatch, -1, 25), 1920);

  for (int format : {0, 1}) {
    int status = 0;
    const Bytes bytes = kvtest::WriteBytes(seq, format, &status);
    ASSERT_EQ(status, 21);
    const std::string path = dir.File("ours" + std::to_string(format) + ".mid");
    kvtest::WriteFileBytes(path, bytes);
    const std::string mido = kvtest::RunPython(kDumpScript, {path});
    EXPECT_EQ(mido, DumpOf(kvtest::ParseSmf(bytes))) << "format " << format;
    // Nothing was left out on the way: every kind we wrote is there.
    for (const char* kind : {"track_name Lied|", "time_signature 3 4 24 8", "key_signature D", "time_signature 7 8 12 8",
                             "key_signature Eb", "set_tempo 500000", "set_tempo 666667", "marker Teil B|", "text Hinweis|",
                             "lyrics la |", "sysex 43 10 4c 00", "pitchwheel", "aftertouch 9 33", "polytouch 9 36 50",
                             "program_change 9 25"}) {
      EXPECT_NE(mido.find(kind), std::string::npos) << format << " " << kind;
    }
  }
}

// Writes a file with mido and prints the view we must arrive at.
const char* const kMakeScript = R"PY(
import sys, mido
path, kind = sys.argv[1], sys.argv[2]
f = mido.MidiFile(type=1, ticks_per_beat=480)
conductor = mido.MidiTrack()
f.tracks.append(conductor)
def delta(track, events):
    events.sort(key=lambda e: e[0])
    now = 0
    for tick, message in events:
        track.append(message.copy(time=tick - now))
        now = tick
meta = [(0, mido.MetaMessage('track_name', name='Song')),
        (0, mido.MetaMessage('time_signature', numerator=3, denominator=4)),
        (0, mido.MetaMessage('key_signature', key='A')),
        (0, mido.MetaMessage('set_tempo', tempo=600000)),
        (1440, mido.MetaMessage('time_signature', numerator=6, denominator=8)),
        (1440, mido.MetaMessage('marker', text='Verse'))]
if kind == 'tempo':
    meta += [(10 * (i + 1), mido.MetaMessage('set_tempo', tempo=300000 + 17 * i)) for i in range(10000)]
else:
    meta += [(960, mido.MetaMessage('set_tempo', tempo=400000))]
delta(conductor, meta)
notes = []
for t, ch in ((1, 0), (2, 9)):
    track = mido.MidiTrack()
    f.tracks.append(track)
    ev = [(0, mido.MetaMessage('track_name', name='T%d' % t))]
    base = 0
    for k in range(40):
        key = 40 + (k * 7) % 30
        start = base + k * 37
        ev.append((start, mido.Message('note_on', channel=ch, note=key, velocity=1 + k * 3)))
        off = 'note_off' if k % 2 else 'note_on'
        ev.append((start + 50 + (k % 5) * 30, mido.Message(off, channel=ch, note=key, velocity=0)))
    ev.append((100, mido.Message('control_change', channel=ch, control=1, value=77)))
    ev.append((200, mido.Message('program_change', channel=ch, program=12)))
    ev.append((300, mido.Message('pitchwheel', channel=ch, pitch=-1234)))
    ev.append((400, mido.Message('aftertouch', channel=ch, value=5)))
    ev.append((500, mido.Message('polytouch', channel=ch, note=41, value=6)))
    delta(track, ev)
f.save(path)
# What the file says, in absolute ticks, with notes paired first in, first out.
for t, track in enumerate(f.tracks):
    tick = 0
    open_notes = {}
    for m in track:
        tick += m.time
        if m.type == 'set_tempo':
            print('tempo', tick, m.tempo)
        elif m.type == 'time_signature':
            print('meter', tick, m.numerator, m.denominator)
        elif m.type == 'marker':
            print('marker', tick, m.text)
        elif m.type == 'note_on' and m.velocity > 0:
            open_notes.setdefault((m.channel, m.note), []).append((tick, m.velocity))
        elif m.type in ('note_on', 'note_off'):
            start, velocity = open_notes[(m.channel, m.note)].pop(0)
            notes.append((t, start, m.channel, m.note, velocity, tick - start))
        elif m.type == 'control_change':
            print('event', t, tick, 'cc', m.channel, m.control, m.value)
        elif m.type == 'program_change':
            print('event', t, tick, 'program', m.channel, m.program)
        elif m.type == 'pitchwheel':
            print('event', t, tick, 'wheel', m.channel, m.pitch)
        elif m.type == 'aftertouch':
            print('event', t, tick, 'aftertouch', m.channel, m.value)
        elif m.type == 'polytouch':
            print('event', t, tick, 'polytouch', m.channel, m.note, m.value)
for n in sorted(notes):
    print('event', n[0], n[1], 'note', n[2], n[3], n[4], n[5])
)PY";

// Our reading of a file in the lines the script prints (file ticks at division 480, tracks by
// chunk: the conductor chunk holds no channel events, so chunk t is track t - 1).
std::vector<std::string> OurView(CSeq* seq) {
  std::vector<std::string> lines;
  auto fileTicks = [](LONGLONG ticks) { return std::to_string(ticks / 2); };
  CTempoMap* tempo = seq->GetTempoMap();
  for (int i = 0; i < tempo->GetCount(); ++i) {
    const TempoEntry& e = tempo->GetEntry(i);
    lines.push_back("tempo " + fileTicks(e.tick) + " " + std::to_string(e.tempo));
  }
  CMeterMap* meters = seq->GetMeterMap();
  for (int i = 0; i < meters->GetCount(); ++i) {
    const MeterKeyEntry& e = meters->GetEntry(i);
    lines.push_back("meter " + fileTicks(e.tick) + " " + std::to_string(e.beatsPerMeasure) + " " +
                    std::to_string(1 << e.beatValueExponent));
  }
  CMarkerMap* markers = seq->GetMarkerMap();
  for (int i = 0; i < markers->GetCount(); ++i) {
    lines.push_back("marker " + fileTicks(markers->GetMarkerTime(markers->GetAt(i)) / kUTicksPerTick) + " " +
                    markers->GetAt(i).GetName());
  }
  std::vector<std::string> events;
  for (int t = 0; t < seq->m_tracks.GetCount(); ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    const std::string chunk = std::to_string(track->GetTrackIndex() + 1);
    CStream* stream = track->GetStreams()->GetItem(0);
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      const CEvent e = stream->GetEventCopy(i);
      const std::string head = "event " + chunk + " " + fileTicks(kvtest::TickOf(stream, i)) + " ";
      const std::string ch = std::to_string(e.GetChannel());
      switch (e.GetKind()) {
        case CEvent::kNote:
          events.push_back(head + "note " + ch + " " + std::to_string(e.GetDataByte(0)) + " " +
                           std::to_string(e.GetVelocity()) + " " + fileTicks(e.GetDuration()));
          break;
        case CEvent::kController:
          events.push_back(head + "cc " + ch + " " + std::to_string(e.GetCtrlNum()) + " " + std::to_string(e.GetCtrlVal()));
          break;
        case CEvent::kPatch:
          events.push_back(head + "program " + ch + " " + std::to_string(e.GetDataByte(0)));
          break;
        case CEvent::kWheel:
          events.push_back(head + "wheel " + ch + " " + std::to_string(e.GetWheel() - 8192));
          break;
        case CEvent::kChannelAftertouch:
          events.push_back(head + "aftertouch " + ch + " " + std::to_string(e.GetVelocity()));
          break;
        case CEvent::kKeyAftertouch:
          events.push_back(head + "polytouch " + ch + " " + std::to_string(e.GetDataByte(0)) + " " +
                           std::to_string(e.GetVelocity()));
          break;
        default:
          events.push_back(head + "other");
          break;
      }
    }
  }
  lines.insert(lines.end(), events.begin(), events.end());
  return lines;
}

// The script's lines with its tempos in our unit (hundredths of BPM, 8 to 250 BPM).
std::vector<std::string> MidoView(const std::string& printed) {
  std::vector<std::string> lines;
  std::istringstream in(printed);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("tempo ", 0) == 0) {
      std::istringstream fields(line.substr(6));
      long long tick = 0, us = 0;
      fields >> tick >> us;
      const long long tempo = std::clamp<long long>(TempoUsecConvert(us), 800, 25000);
      line = "tempo " + std::to_string(tick) + " " + std::to_string(tempo);
    }
    lines.push_back(line);
  }
  return lines;
}

TEST_F(MidiMidoTest, TheMediaPlayerMarkIsOneSequencerSpecificEventOnlyWhenSet) {
  ASSERT_TRUE(kvtest::HaveMido()) << "python3-mido reads the files";
  const char* const script =
      "import mido, sys\n"
      "f = mido.MidiFile(sys.argv[1])\n"
      "print([tuple(m.data) for t in f.tracks for m in t if m.type == 'sequencer_specific'])\n";
  for (int format : {0, 1}) {
    for (BOOL mark : {TRUE, FALSE}) {
      CSeq* seq = engine.NewSeq();
      seq->SetMediaPlayerMark(mark);
      CStream* piano = Track(seq, 0, 0, "Klavier");
      Add(piano, Note(60, 100, 480), 0);
      int status = 0;
      const Bytes bytes = kvtest::WriteBytes(seq, format, &status);
      ASSERT_EQ(status, 21);
      const std::string path = dir.File("mark" + std::to_string(format) + std::to_string(mark) + ".mid");
      kvtest::WriteFileBytes(path, bytes);
      EXPECT_EQ(kvtest::RunPython(script, {path}), mark ? "[(0, 0, 65)]\n" : "[]\n") << format << " " << mark;
    }
  }
}

TEST_F(MidiMidoTest, WeReadWhatMidoWrites) {
  for (const char* kind : {"plain", "tempo"}) {
    MidiOptions options;
    const std::string path = dir.File(std::string(kind) + ".mid");
    const std::vector<std::string> expected = MidoView(kvtest::RunPython(kMakeScript, {path, kind}));
    CSeq* seq = engine.NewSeq();
    ASSERT_EQ(kvtest::ReadBytes(seq, kvtest::ReadFileBytes(path)), 21) << kind;
    std::vector<std::string> ours = OurView(seq);
    // Events of one tick may stand in another order; the sets must be equal.
    auto sorted = [](std::vector<std::string> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    EXPECT_EQ(sorted(ours), sorted(expected)) << kind;
    if (std::string(kind) == "tempo") EXPECT_EQ(seq->GetTempoMap()->GetCount(), 10001);
  }
}

// What a file holds as mido reads it, one sorted line per item at its time in 960ths of a quarter:
// notes paired first in, first out, controllers (a parameter number's controllers as one item at
// the first of them), programs, wheel, aftertouch, tempos in hundredths of BPM as we keep them,
// meters, keys and system-exclusive messages. A program change before its channel's first note
// shows as "lead": a format 0 file's leading patch becomes its track's setting, sent at the start.
// A RIFF MIDI file is read from its data chunk.
const char* const kContentScript = R"PY(
import io, sys, mido
def midi_bytes(path):
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF':
        return data
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], 'little')
        if data[at:at + 4] == b'data':
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    sys.exit('no data chunk')
f = mido.MidiFile(file=io.BytesIO(midi_bytes(sys.argv[1])))
def at(tick):
    whole, part = divmod(tick * 960, f.ticks_per_beat)
    return str(whole) if part == 0 else '%d/%d' % (tick * 960, f.ticks_per_beat)
lines = []
programs = []
first = {}  # channel: tick of its first note
for track in f.tracks:
    tick = 0
    held = {}
    runs = {}  # channel: [kind, start, number high, number low]
    for m in track:
        tick += m.time
        t = at(tick)
        if m.type == 'note_on' and m.velocity > 0:
            held.setdefault((m.channel, m.note), []).append((tick, m.velocity))
        elif m.type in ('note_on', 'note_off'):
            if held.get((m.channel, m.note)):
                start, velocity = held[(m.channel, m.note)].pop(0)
                first[m.channel] = min(first.get(m.channel, start), start)
                lines.append('note %s %d %d %d %s' % (at(start), m.channel, m.note, velocity, at(tick - start)))
        elif m.type == 'control_change' and m.control in (98, 99, 100, 101):
            kind = 'rpn' if m.control >= 100 else 'nrpn'
            run = runs.get(m.channel)
            if run is None or run[0] != kind or run[4]:
                run = runs[m.channel] = [kind, t, 0, 0, False]
            run[2 if m.control in (99, 101) else 3] = m.value
        elif m.type == 'control_change' and m.control in (6, 38) and m.channel in runs:
            run = runs[m.channel]
            if m.control == 6:
                lines.append('%s %s %d %d %d %d' % (run[0], run[1], m.channel, run[2], run[3], m.value))
                run[4] = True
        elif m.type == 'control_change':
            lines.append('cc %s %d %d %d' % (t, m.channel, m.control, m.value))
        elif m.type == 'program_change':
            programs.append((tick, m.channel, m.program))
        elif m.type == 'pitchwheel':
            lines.append('wheel %s %d %d' % (t, m.channel, m.pitch))
        elif m.type == 'aftertouch':
            lines.append('aftertouch %s %d %d' % (t, m.channel, m.value))
        elif m.type == 'polytouch':
            lines.append('polytouch %s %d %d %d' % (t, m.channel, m.note, m.value))
        elif m.type == 'set_tempo':
            lines.append('tempo %s %d' % (t, min(25000, max(800, (6000000000 + m.tempo // 2) // m.tempo))))
        elif m.type == 'time_signature':
            lines.append('meter %s %d %d' % (t, m.numerator, m.denominator))
        elif m.type == 'key_signature':
            lines.append('key %s %s' % (t, m.key))
        elif m.type == 'sysex':
            lines.append('sysex %s %s' % (t, ' '.join('%02x' % b for b in m.data)))
for tick, channel, program in programs:
    lead = channel in first and tick < first[channel]
    lines.append('program %s %d %d' % ('lead' if lead else at(tick), channel, program))
for line in sorted(lines):
    print(line)
)PY";

// Each MIDI file of the test data, read and written in both formats, plain and as RIFF MIDI,
// holds for mido what the file itself holds.
TEST_F(MidiMidoTest, EveryCorpusFileKeepsItsContentInEveryWrittenForm) {
  ASSERT_TRUE(kvtest::HaveMido()) << "python3-mido reads the files";
  std::vector<std::string> corpus;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KV_PROJFILE_DATA_DIR) + "/midi")) {
    if (entry.path().extension() == ".mid") corpus.push_back(entry.path().string());
  }
  std::sort(corpus.begin(), corpus.end());
  ASSERT_FALSE(corpus.empty());
  for (const std::string& path : corpus) {
    const std::string expected = kvtest::RunPython(kContentScript, {path});
    ASSERT_NE(expected.find("note "), std::string::npos) << path << ": " << expected;
    // Without the General MIDI handling, which moves a song after a reset message by whole
    // measures and takes its first settings into the track.
    MidiOptions options({{"GeneralMidiSMFs", "0"}});
    CSeq* seq = engine.NewSeq();
    ASSERT_EQ(kvtest::ReadBytes(seq, kvtest::ReadFileBytes(path)), 21) << path;
    for (bool riff : {false, true}) {
      for (int format : {0, 1}) {
        const std::string form = std::string(riff ? "RIFF " : "SMF ") + std::to_string(format);
        int status = 0;
        const Bytes bytes = kvtest::WriteBytes(seq, format, &status, riff);
        ASSERT_EQ(status, 21) << path << " " << form;
        const std::string written = dir.File("written" + std::to_string(format) + (riff ? ".rmi" : ".mid"));
        kvtest::WriteFileBytes(written, bytes);
        EXPECT_EQ(kvtest::RunPython(kContentScript, {written}), expected) << path << " as " << form;
      }
    }
  }
}

}  // namespace

