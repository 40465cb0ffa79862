// InstallProjectFiles: hands the model the project-file code it calls while a sequence is stored
// or loaded (the audio section, the bus configurations and their check, the effect chain records)
// and enters the project files' texts into the string table. The model itself never links the
// project files. Idempotent; the program calls it at start-up, and every load and save through
// CSeq::LoadFile or CSeq::SaveFile makes sure of it.
#pragma once

namespace kv::projfile {
void InstallProjectFiles();
}  // namespace kv::projfile
