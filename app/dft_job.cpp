// The DFT job: one transform of the chosen picture on a worker thread.
#include <chrono>
#include <cstdlib>
#include <string>

#include "dft.h"
#include "shell_state.h"

namespace {

// Appends 8-bit text to a wide message; bytes outside ASCII become '?', as
// the engine's reasons are plain English.
void Append(std::u16string& out, const char* text) {
    for (; *text; ++text) out += (unsigned char)*text < 0x80 ? char16_t(*text) : u'?';
}

// Writes the reason for a failed job where the window will read it, then
// tells the window. The post orders the write before the window's read.
void ReportFailure(const char* what, LPCWSTR file, const char* reason) {
    std::u16string text;
    Append(text, what);
    text += file[0] ? reinterpret_cast<const char16_t*>(file) : u"(no picture opened)";
    Append(text, ":\n");
    Append(text, reason);
    while (!text.empty() && text.back() == u'\n') text.pop_back();
    const size_t n = text.size() < 1023 ? text.size() : 1023;
    for (size_t i = 0; i < n; ++i) g_szDftError[i] = WCHAR(text[i]);
    g_szDftError[n] = 0;
    PostMessageW(g_hwnd, WM_COMMAND, IDM_DFT_FAILED, 0);
}

// Shows the job's progress in the title once it has run for a second.
class TitleProgress {
public:
    void operator()(double fraction) {
        const int percent = int(fraction * 100);
        if (percent == shown_ || std::chrono::steady_clock::now() - start_ < std::chrono::seconds(1)) return;
        shown_ = percent;
        PostMessageW(g_hwnd, WM_APP_DFT_PROGRESS, WPARAM(percent), 0);
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int shown_ = -1;
};

}  // namespace

void EnableFileCommands(bool enable) {
    HMENU hMenu = GetMenu(g_hwnd);
    const UINT state = enable ? MF_ENABLED : (MF_GRAYED | MF_DISABLED);
    EnableMenuItem(hMenu, IDM_OPEN, state);
    EnableMenuItem(hMenu, IDM_DFT, state);
}

void StartDftJob() {
    EnableFileCommands(false);
    HANDLE hThread = CreateThread(nullptr, 0, DftThreadProc, nullptr, 0, nullptr);
    if (hThread) {
        CloseHandle(hThread);
    } else {
        ReportFailure("Cannot start the transform of ", g_szFileName, "no thread could be created");
    }
}

DWORD WINAPI DftThreadProc(LPVOID /*parameter*/) {
    char* path8 = nullptr;
    Dft* dft = nullptr;
    try {
        const WCHAR* wide = g_ofn.lpstrFile;
        size_t len = 0;
        while (wide[len]) ++len;
        // The path in the ANSI code page, UTF-8 for this program (its
        // manifest asks for it): at most three bytes per UTF-16 unit (a
        // surrogate pair, two units, takes four), and the terminating zero.
        // The whole string is converted at once: wsprintfA's "%S" may turn
        // each half of a surrogate pair on its own into a replacement
        // character (Wine's does), and such a name then names no file.
        const int size = int(len * 3 + 1);
        path8 = static_cast<char*>(std::malloc(size));
        if (!path8) throw std::bad_alloc();
        if (!WideCharToMultiByte(CP_ACP, 0, wide, -1, path8, size, nullptr, nullptr)) path8[0] = 0;
        const char* filenm[2] = {path8, "dft.bmp"};
        dft = new Dft(filenm);
        g_dftWidth = dft->get_width();
        if (dft->status == -1 && dft->out_of_memory) {
            ReportFailure("Cannot transform the picture ", wide, dft->image->error_text());
        } else if (dft->status == -1) {
            ReportFailure("Cannot read the picture ", wide,
                          wide[0] ? dft->image->failure().c_str() : "choose a picture with File > Open first");
        } else {
            TitleProgress progress;
            dft->progress = [&progress](double f) { progress(f); };
            if (dft->compute()) {
                EnableFileCommands(true);
                PostMessageW(g_hwnd, WM_COMMAND, IDM_DFT_DONE, 0);
            } else if (dft->out_of_memory) {
                ReportFailure("Cannot transform the picture ", wide, dft->image->error_text());
            } else if (dft->input_cut_short) {
                ReportFailure("Cannot read the picture ", wide, dft->image->error_text());
            } else {
                ReportFailure("Cannot write ", TEXT("dft.bmp"), dft->image->error_text());
            }
        }
    } catch (...) {
        MessageBoxW(nullptr, TEXT("ERROR"), TEXT("error computing dft..."), MB_OK);
        EnableFileCommands(true);
        PostMessageW(g_hwnd, WM_APP_DFT_PROGRESS, WPARAM(-1), 0);
    }
    delete dft;
    std::free(path8);
    return 0;
}
