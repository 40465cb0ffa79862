// The project document's side of the commands that rewrite a project's audio files: the host the
// commands reach the document through, and the document's bundle save.
#pragma once

namespace kv::doc {
// Installs the host and the bundle writers; once, at program start.
void InstallAudioFormatCommands();
}  // namespace kv::doc
