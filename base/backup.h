// Numbered backup copies of a file before it is changed.
#pragma once

#include "platform/win/types.h"

// Copies the file to its name with the extension replaced by the next free number: name.001,
// name.002, ... one above the highest number among the files of that name with any extension
// (an extension that is not a number counts as 0; song.ini is backed up as song.001). The
// extension is the text after the last '.' of the file name, never a dot in a folder name.
// Never overwrites and never deletes a copy. 1 when the copy was made; 0 when no file of that name
// exists, the number is used up, or the copy fails.
BOOL MakeNumberedBackup(LPCSTR path);
