// The Internet connection calls the mail programs make: a reachability check and dialling a
// phone-book entry (platform/net/ras.h) when the host cannot be reached.
//
// A phone-book entry may name the commands that bring its connection up and down:
//   [Office]
//   DialCommand=nmcli connection up Office
//   HangUpCommand=nmcli connection down Office
//   Default=1            (the entry InternetAutodial dials)
// The commands run as argument lists without a shell (words split at blanks, double quotes
// group); an entry without a dial command cannot be dialled, and dialling it fails at once.
#pragma once

#include <string>
#include <vector>

#include "platform/net/ras.h"
#include "platform/win/types.h"



constexpr DWORD FLAG_ICC_FORCE_CONNECTION = 0x1;
constexpr DWORD INTERNET_AUTODIAL_FORCE_ONLINE = 0x1;
constexpr DWORD INTERNET_AUTODIAL_FORCE_UNATTENDED = 0x2;
constexpr DWORD INTERNET_DIAL_UNATTENDED = 0x8000;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;

// A TCP connection to the URL's host and port (80 when the URL names none) within the check
// time-out. "http://host:port/path", "pop3://host:110" and a bare "host:port" are understood.
BOOL InternetCheckConnectionA(LPCSTR url, DWORD flags, DWORD reserved);
// Runs the entry's dial command; 0 and a handle for InternetHangUp / RasHangUpA when it exits
// with status 0. ERROR_CANNOT_FIND_PHONEBOOK_ENTRY when the entry or its command is missing,
// ERROR_INTERNET_CANNOT_CONNECT when the command fails.
DWORD InternetDial(HWND parent, LPCSTR connectoid, DWORD flags, DWORD_PTR* connection, DWORD reserved);
// Runs the hang-up command of the dialled entry (when it has one) and forgets the handle;
// ERROR_INVALID_HANDLE for a handle that names no dialled connection.
DWORD InternetHangUp(DWORD_PTR connection, DWORD reserved);
// Dials the default entry (Default=1) unless it is already dialled.
BOOL InternetAutodial(DWORD flags, HWND parent);
// Hangs up what InternetAutodial dialled.
BOOL InternetAutodialHangup(DWORD reserved);

namespace net {

// How long InternetCheckConnectionA waits for the connection (default 5 s).
void SetConnectionCheckTimeout(int ms);
// Dial and hang-up commands are given this long before they are killed (default 120 s).
void SetDialCommandTimeout(int ms);
int DialCommandTimeout();

// Words of a command line: split at blanks, double quotes group (and are removed).
std::vector<std::string> SplitCommandLine(const std::string& text);
// Runs the program (looked up in PATH) with its arguments, without a shell, and waits up to
// timeoutMs (negative: no limit) for it; true when it exited with status 0. A program still
// running at the limit is killed.
bool RunArgv(const std::vector<std::string>& argv, int timeoutMs);

}  // namespace net
