// The whole program on a display of its own: a MIDI file of format 1 with two named tracks is
// opened, saved as a project, then saved again under a typed name ending in .mid. The typed name
// keeps the song's format: python3-mido reads a file of format 1 with both tracks and their names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/zarvost/tests/program_fixture.h"
#include "testing/peers.h"

namespace kvprogram {
namespace {

using Bytes = std::vector<unsigned char>;

void Big32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// A track chunk of the events (each with its delta already in front), ended.
void Chunk(Bytes& out, Bytes events) {
  for (int b : {0x00, 0xFF, 0x2F, 0x00}) events.push_back(static_cast<unsigned char>(b));
  for (char c : std::string("MTrk")) out.push_back(static_cast<unsigned char>(c));
  Big32(out, static_cast<std::uint32_t>(events.size()));
  out.insert(out.end(), events.begin(), events.end());
}

// A track of one name and one note of a quarter at the start, on the channel.
Bytes NamedNote(const std::string& name, int channel, int key) {
  Bytes events{0x00, 0xFF, 0x03, static_cast<unsigned char>(name.size())};
  events.insert(events.end(), name.begin(), name.end());
  const int on = 0x90 | channel, off = 0x80 | channel;
  for (int b : {0x00, on, key, 0x64, 0x83, 0x60, off, key, 0x00}) events.push_back(static_cast<unsigned char>(b));
  return events;
}

class SaveAsMidiProgramTest : public ProgramTest {
 protected:
  // File, Save As with the name typed into the dialog; returns once the title names the file.
  bool SaveAs(const std::string& window, const fs::path& file) {
    FileMenuItem("u");
    if (!TypeIntoDialog("Speichern unter", file.string())) return false;
    const std::string name = file.filename().string();
    return AwaitName(window, [&](const std::string& n) { return n.rfind(name, 0) == 0; }).rfind(name, 0) == 0;
  }
};

TEST_F(SaveAsMidiProgramTest, ATypedMidiNameAfterAProjectSaveKeepsTheTracksOfAFormatOneSong) {
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) KV_MISSING_PEER("python3-mido is not installed");
  // The project information hint of a first save is not what this test is about.
  SetAppValue("", "ShowProjectInfo", 0);
  Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0xE0};
  Chunk(song, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  Chunk(song, NamedNote("Bass", 1, 36));
  Chunk(song, NamedNote("Melodie", 2, 72));
  const fs::path midi = dir_ / "lied.mid";
  std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(song.data()),
                                               static_cast<std::streamsize>(song.size()));

  const pid_t pid = OpenProject(midi, "midi.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "midi.log");
  const std::string window = FindWindow();
  ASSERT_TRUE(SaveAs(window, dir_ / "lied.kvp")) << ReadFile(dir_ / "midi.log");
  const fs::path again = dir_ / "wieder.mid";
  ASSERT_TRUE(SaveAs(window, again)) << ReadFile(dir_ / "midi.log");
  ASSERT_TRUE(fs::exists(again));
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "midi.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "midi.log"))) << ReadFile(dir_ / "midi.log");

  // The format, and each chunk's name and notes.
  const std::string read = Capture(
      "/usr/bin/python3 -c 'import mido,sys\nf = mido.MidiFile(sys.argv[1])\nprint(f.type)\n"
      "for t in f.tracks:\n"
      "  names = [m.name for m in t if m.type == \"track_name\"]\n"
      "  notes = [m.note for m in t if m.type == \"note_on\" and m.velocity > 0]\n"
      "  if notes: print(names, notes)' " + Quote(again.string()));
  EXPECT_EQ(read, "1\n['Bass'] [36]\n['Melodie'] [72]\n");
}

}  // namespace
}  // namespace kvprogram
