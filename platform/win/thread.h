// Threads: CreateThread over std::thread, thread ids, priorities and Sleep.
//
// Every thread (created here or not) gets a 32-bit id on its first GetCurrentThreadId; ids are
// never 0 and not reused while the process runs. A thread handle is a waitable kernel object that
// becomes signalled when the thread function has returned and the thread's message queue is gone
// and its mutexes abandoned.
//
// Suspension exists only for a thread created with CREATE_SUSPENDED that has not run yet.
// Priorities are recorded as given and mapped to the thread's nice value as far as the process
// is allowed (raising usually is not); GetThreadPriority returns the recorded value. The priority
// class of the process is only recorded.
#pragma once

#include <memory>

#include "platform/win/sync.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);

constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr DWORD STILL_ACTIVE = 259;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100;

// The stack size is left to the system. Null on failure, with GetLastError set.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// The previous suspend count; the thread starts when it reaches 0. (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
// Only for a thread that has not started yet; (DWORD)-1 with ERROR_NOT_SUPPORTED otherwise.
DWORD SuspendThread(HANDLE thread);
// STILL_ACTIVE until the thread function has returned, then its result.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

DWORD GetCurrentThreadId();
// Pseudo handles: they need no CloseHandle and always mean the calling thread or process.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();

BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
// Only the current process (GetCurrentProcess()); GetPriorityClass gives 0 on failure.
DWORD GetPriorityClass(HANDLE process);
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);

void Sleep(DWORD milliseconds);

namespace kv {
// The calling thread's own kernel object (what GetCurrentThread() stands for).
std::shared_ptr<KernelObject> CurrentThreadObject();
}  // namespace kv
