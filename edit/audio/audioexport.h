// The audio export's conversions: the rendered wave files become the files of the type the user
// chose. MP3 files are made by an outside encoder program; the other compressed types by the
// steps the program installs.
#pragma once

#include <string>
#include <vector>

#include "audio/base/audevent.h"
#include "platform/win/types.h"

class CSeq;

namespace kv::edit {
// The folder the default MP3 encoder lies in (the program's); empty: the export reports 16723.
void SetProgramFolderText(const std::string& folder);
const std::string& GetProgramFolderText();
// The encoder beside the program unless the INI value "MP3Encoder" names another.
inline constexpr const char* kDefaultMp3Encoder = "kvmp3enc";
// The encoder's arguments after its own name: /i: source, /o: target, then title, comment and
// author (double quotes as apostrophes, cut to 30, 28 and 30 characters) and the year that the
// copyright text's first digit starts (none when that digit is the text's first character).
std::vector<std::string> Mp3EncoderArguments(const std::string& source, const std::string& target, CSeq* seq);
}  // namespace kv::edit

// The target folder followed by the temporary path's name (after its last "\", "/" or ":").
std::string MakeExportTargetName(const std::string& temporaryPath, const std::string& targetFolder);
// Nonzero when the encoder ran and ended with exit code 0. The wait shows the progress window;
// its Cancel ends the encoder and removes what it wrote.
int ExportMp3File(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq);
// The steps of these two types, whose encoders live above this library; until the program installs
// them, the warning and 0.
using ExportStep = int (*)(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq);
void InstallCompressedExportSteps(ExportStep realAudio, ExportStep windowsMedia);
int ExportRealAudioFile(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq);
int ExportWindowsMediaFile(const char* source, const char* target, const tWAVEFORMATEX* format, CSeq* seq);
// Deletes the regular file at the path; nonzero when it is gone (also when there was none). A
// folder or anything else stays, and the answer is 0.
int DeleteFileOrFolder(const char* path);
