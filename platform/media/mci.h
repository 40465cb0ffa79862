// The string interface of the media control devices, as far as wave previews need it: a wave file
// opened under an alias ("open waveaudio!<path> alias <name>"), played ("play <name> [notify]"),
// stopped ("stop <name> [notify]") and closed ("close <name>"). Playback goes to an ALSA PCM on a
// thread of its own; with "notify" the window given to mciSendString gets MM_MCINOTIFY (the
// notify code in wParam, the device id in lParam) when the command's work is over: a finished
// play MCI_NOTIFY_SUCCESSFUL, one cut short by stop, close or a new play MCI_NOTIFY_ABORTED.
//
// Commands come from one thread at a time; the notification is posted to the thread that sent
// the command.
#pragma once

#include <string>

#include "platform/win/types.h"

using MCIERROR = DWORD;
using MCIDEVICEID = UINT;

constexpr UINT MM_MCINOTIFY = 0x3B9;
constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 0x0001;
constexpr WPARAM MCI_NOTIFY_SUPERSEDED = 0x0002;
constexpr WPARAM MCI_NOTIFY_ABORTED = 0x0004;
constexpr WPARAM MCI_NOTIFY_FAILURE = 0x0008;

constexpr MCIERROR MCIERR_BASE = 256;
constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;
constexpr MCIERROR MCIERR_HARDWARE = MCIERR_BASE + 6;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
constexpr MCIERROR MCIERR_OUT_OF_MEMORY = MCIERR_BASE + 8;
constexpr MCIERROR MCIERR_MISSING_PARAMETER = MCIERR_BASE + 161;
constexpr MCIERROR MCIERR_FILE_NOT_FOUND = MCIERR_BASE + 19;
constexpr MCIERROR MCIERR_DUPLICATE_ALIAS = MCIERR_BASE + 33;
constexpr MCIERROR MCIERR_INVALID_FILE = MCIERR_BASE + 40;

// 0 on success, else an MCIERR_ code. returnString (may be null) receives the empty answer.
MCIERROR mciSendStringA(LPCSTR command, LPSTR returnString, UINT returnLength, HWND callback);
#define mciSendString mciSendStringA

namespace kv::media {

// The ALSA PCM the wave device plays on ("default" unless set; tests use "null").
void SetMciPcmName(const std::string& name);
const std::string& GetMciPcmName();
// Closes every open device (tests).
void CloseAllMciDevicesForTesting();

}  // namespace kv::media
