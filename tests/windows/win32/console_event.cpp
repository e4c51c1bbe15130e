// Delivers a console control event (closing the console, logging off,
// shutting down) to a program while it writes its output, the way Windows
// delivers it: a new thread in the program at the console's control routine,
// which calls the program's handlers. GenerateConsoleCtrlEvent sends only
// Ctrl-C and Ctrl-Break.
//
// Usage: console_event.exe EVENT FOLDER PROGRAM [ARGS...]
// Starts PROGRAM, waits until a temporary file ("*.tmp") in FOLDER has bytes
// in it, sends EVENT (2 close, 5 logoff, 6 shutdown) and ends with the
// program's exit status; 99 when the test itself could not be done.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int broken(const char* what) {
    std::fprintf(stderr, "console_event: %s (error %lu)\n", what, GetLastError());
    return 99;
}

bool temporary_file_has_bytes(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((folder + L"\\*.tmp").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool bytes = false;
    do bytes = bytes || found.nFileSizeLow != 0 || found.nFileSizeHigh != 0;
    while (!bytes && FindNextFileW(h, &found));
    FindClose(h);
    return bytes;
}

// The control routine's address in the other process: the same offset in its
// copy of kernelbase.dll.
void* routine_in(DWORD pid) {
    HMODULE own = GetModuleHandleW(L"kernelbase.dll");
    if (!own) return nullptr;
    auto* routine = reinterpret_cast<char*>(GetProcAddress(own, "CtrlRoutine"));
    if (!routine) return nullptr;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return routine;
    MODULEENTRY32W module;
    module.dwSize = sizeof module;
    char* base = reinterpret_cast<char*>(own);
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module))
        if (_wcsicmp(module.szModule, L"kernelbase.dll") == 0) base = reinterpret_cast<char*>(module.modBaseAddr);
    CloseHandle(snapshot);
    return base + (routine - reinterpret_cast<char*>(own));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: console_event.exe EVENT FOLDER PROGRAM [ARGS...]\n");
        return 99;
    }
    const DWORD event = DWORD(std::wcstoul(argv[1], nullptr, 10));
    const std::wstring folder = argv[2];
    std::wstring line;
    for (int i = 3; i < argc; ++i) line += (i > 3 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
        return broken("cannot start the program");
    CloseHandle(child.hThread);

    const ULONGLONG give_up = GetTickCount64() + 120000;
    while (!temporary_file_has_bytes(folder)) {
        if (WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0) return broken("the program ended before it wrote");
        if (GetTickCount64() > give_up) return broken("no temporary file with bytes within 120 s");
        Sleep(1);
    }
    void* routine = routine_in(child.dwProcessId);
    if (!routine) return broken("no CtrlRoutine in kernelbase.dll");
    HANDLE thread = CreateRemoteThread(child.hProcess, nullptr, 0, LPTHREAD_START_ROUTINE(routine),
                                       reinterpret_cast<void*>(uintptr_t(event)), 0, nullptr);
    if (!thread) return broken("cannot start a thread in the program");
    CloseHandle(thread);
    if (WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0)
        return broken("the program did not end within 30 s");
    DWORD status = 99;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    std::fprintf(stderr, "console_event: event %lu: status %lu\n", event, status);
    return int(status);
}
