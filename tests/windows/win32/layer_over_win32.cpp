// The layer's Win32 declarations (platform/win32_functions.h) implemented by
// the real Win32, and the layer's test API (platform/headless.h) over
// win32_side.cpp: the layer's scenarios, built against the layer's headers,
// then run on the platform itself. The layer's records have the Windows
// ABI's layouts (declarations_test.cpp checks them), so they pass through.
#include "headless.h"
#include "platform.h"
#include "win32.h"

#include <cstdarg>

#include "win32_side.h"

// The platform's functions, under their C names, with the layer's types.
namespace real {
extern "C" {
__declspec(dllimport) DWORD __stdcall GetLastError();
__declspec(dllimport) void __stdcall SetLastError(DWORD dwErrCode);
__declspec(dllimport) HMODULE __stdcall GetModuleHandleW(LPCWSTR lpModuleName);
__declspec(dllimport) DWORD __stdcall GetCurrentThreadId();
__declspec(dllimport) HANDLE __stdcall CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                                    DWORD dwCreationFlags, LPDWORD lpThreadId);
__declspec(dllimport) BOOL __stdcall CloseHandle(HANDLE hObject);
__declspec(dllimport) void __stdcall Sleep(DWORD dwMilliseconds);
__declspec(dllimport) HANDLE
    __stdcall CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
__declspec(dllimport) BOOL __stdcall ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
__declspec(dllimport) int __stdcall WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                                        int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                                        LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
__declspec(dllimport) int __stdcall lstrlenW(LPCWSTR lpString);
__declspec(dllimport) LPWSTR __stdcall lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
__declspec(dllimport) LPWSTR __stdcall lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
__declspec(dllimport) int __stdcall lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
__declspec(dllimport) int __stdcall lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
__declspec(dllimport) int __stdcall MulDiv(int nNumber, int nNumerator, int nDenominator);
__declspec(dllimport) ATOM __stdcall RegisterClassW(const WNDCLASSW* lpWndClass);
__declspec(dllimport) BOOL __stdcall UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
__declspec(dllimport) HWND __stdcall CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                                     DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                                     HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam);
__declspec(dllimport) BOOL __stdcall DestroyWindow(HWND hWnd);
__declspec(dllimport) BOOL __stdcall IsWindow(HWND hWnd);
__declspec(dllimport) BOOL __stdcall ShowWindow(HWND hWnd, int nCmdShow);
__declspec(dllimport) BOOL __stdcall IsWindowVisible(HWND hWnd);
__declspec(dllimport) BOOL __stdcall UpdateWindow(HWND hWnd);
__declspec(dllimport) BOOL __stdcall EnableWindow(HWND hWnd, BOOL bEnable);
__declspec(dllimport) BOOL __stdcall IsWindowEnabled(HWND hWnd);
__declspec(dllimport) HWND __stdcall GetParent(HWND hWnd);
__declspec(dllimport) HWND __stdcall GetDlgItem(HWND hDlg, int nIDDlgItem);
__declspec(dllimport) int __stdcall GetDlgCtrlID(HWND hWnd);
__declspec(dllimport) HWND __stdcall GetFocus();
__declspec(dllimport) HWND __stdcall SetFocus(HWND hWnd);
__declspec(dllimport) int __stdcall GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
__declspec(dllimport) int __stdcall GetWindowTextLengthW(HWND hWnd);
__declspec(dllimport) BOOL __stdcall SetWindowTextW(HWND hWnd, LPCWSTR lpString);
__declspec(dllimport) BOOL
    __stdcall SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
__declspec(dllimport) BOOL __stdcall MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
__declspec(dllimport) BOOL __stdcall GetWindowRect(HWND hWnd, LPRECT lpRect);
__declspec(dllimport) BOOL __stdcall GetClientRect(HWND hWnd, LPRECT lpRect);
__declspec(dllimport) BOOL __stdcall ClientToScreen(HWND hWnd, LPPOINT lpPoint);
__declspec(dllimport) LRESULT __stdcall DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
__declspec(dllimport) LRESULT
    __stdcall CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
__declspec(dllimport) BOOL __stdcall GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
__declspec(dllimport) BOOL
    __stdcall PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
__declspec(dllimport) BOOL __stdcall TranslateMessage(const MSG* lpMsg);
__declspec(dllimport) LRESULT __stdcall DispatchMessageW(const MSG* lpMsg);
__declspec(dllimport) BOOL __stdcall PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
__declspec(dllimport) LRESULT __stdcall SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
__declspec(dllimport) void __stdcall PostQuitMessage(int nExitCode);
__declspec(dllimport) BOOL __stdcall EndDialog(HWND hDlg, INT_PTR nResult);
__declspec(dllimport) LRESULT
    __stdcall SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
__declspec(dllimport) DWORD __stdcall CommDlgExtendedError();
__declspec(dllimport) HMENU __stdcall LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName);
__declspec(dllimport) HMENU __stdcall GetMenu(HWND hWnd);
__declspec(dllimport) HMENU __stdcall GetSubMenu(HMENU hMenu, int nPos);
__declspec(dllimport) int __stdcall GetMenuItemCount(HMENU hMenu);
__declspec(dllimport) UINT __stdcall GetMenuItemID(HMENU hMenu, int nPos);
__declspec(dllimport) BOOL __stdcall EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
__declspec(dllimport) UINT __stdcall GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
__declspec(dllimport) int __stdcall GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags);
__declspec(dllimport) BOOL __stdcall DrawMenuBar(HWND hWnd);
__declspec(dllimport) BOOL __stdcall DestroyMenu(HMENU hMenu);
__declspec(dllimport) HICON __stdcall LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
__declspec(dllimport) HCURSOR __stdcall LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
__declspec(dllimport) HCURSOR __stdcall SetCursor(HCURSOR hCursor);
__declspec(dllimport) HCURSOR __stdcall GetCursor();
__declspec(dllimport) int __stdcall ShowCursor(BOOL bShow);
__declspec(dllimport) BOOL __stdcall InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
__declspec(dllimport) BOOL __stdcall ValidateRect(HWND hWnd, const RECT* lpRect);
__declspec(dllimport) HDC __stdcall BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
__declspec(dllimport) BOOL __stdcall EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
__declspec(dllimport) int __stdcall FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
__declspec(dllimport) HGDIOBJ __stdcall GetStockObject(int i);
__declspec(dllimport) HBRUSH __stdcall CreateSolidBrush(COLORREF color);
__declspec(dllimport) int __stdcall GetObjectW(HANDLE h, int c, LPVOID pv);
__declspec(dllimport) HDC __stdcall CreateCompatibleDC(HDC hdc);
__declspec(dllimport) BOOL __stdcall DeleteDC(HDC hdc);
__declspec(dllimport) HGDIOBJ __stdcall SelectObject(HDC hdc, HGDIOBJ h);
__declspec(dllimport) BOOL __stdcall DeleteObject(HGDIOBJ ho);
__declspec(dllimport) BOOL
    __stdcall BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
__declspec(dllimport) HBITMAP __stdcall CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                                         HANDLE hSection, DWORD offset);
__declspec(dllimport) BOOL __stdcall GdiFlush();
__declspec(dllimport) int __stdcall wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);
}
}  // namespace real

// One forwarder per function of the layer.
DWORD WINAPI GetLastError() { return real::GetLastError(); }
void WINAPI SetLastError(DWORD dwErrCode) { real::SetLastError(dwErrCode); }
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) { return real::GetModuleHandleW(lpModuleName); }
DWORD WINAPI GetCurrentThreadId() { return real::GetCurrentThreadId(); }
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId) {
    return real::CreateThread(lpThreadAttributes, dwStackSize, lpStartAddress, lpParameter, dwCreationFlags,
                              lpThreadId);
}
BOOL WINAPI CloseHandle(HANDLE hObject) { return real::CloseHandle(hObject); }
void WINAPI Sleep(DWORD dwMilliseconds) { real::Sleep(dwMilliseconds); }
HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
    return real::CreateFileW(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                             dwFlagsAndAttributes, hTemplateFile);
}
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
    return real::ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
}
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
    return real::WriteFile(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
}
int WINAPI WideCharToMultiByte(UINT cp, DWORD flags, LPCWSTR in, int n, LPSTR out, int size, LPCSTR def, LPBOOL used) {
    return real::WideCharToMultiByte(cp, flags, in, n, out, size, def, used);
}
int WINAPI lstrlenW(LPCWSTR lpString) { return real::lstrlenW(lpString); }
LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) { return real::lstrcpyW(lpString1, lpString2); }
LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
    return real::lstrcpynW(lpString1, lpString2, iMaxLength);
}
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) { return real::lstrcmpW(lpString1, lpString2); }
int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) { return real::lstrcmpiW(lpString1, lpString2); }
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
    return real::MulDiv(nNumber, nNumerator, nDenominator);
}
ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) { return real::RegisterClassW(lpWndClass); }
BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
    return real::UnregisterClassW(lpClassName, hInstance);
}
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
    return real::CreateWindowExW(dwExStyle, lpClassName, lpWindowName, dwStyle, X, Y, nWidth, nHeight, hWndParent,
                                 hMenu, hInstance, lpParam);
}
BOOL WINAPI DestroyWindow(HWND hWnd) { return real::DestroyWindow(hWnd); }
BOOL WINAPI IsWindow(HWND hWnd) { return real::IsWindow(hWnd); }
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) { return real::ShowWindow(hWnd, nCmdShow); }
BOOL WINAPI IsWindowVisible(HWND hWnd) { return real::IsWindowVisible(hWnd); }
BOOL WINAPI UpdateWindow(HWND hWnd) { return real::UpdateWindow(hWnd); }
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) { return real::EnableWindow(hWnd, bEnable); }
BOOL WINAPI IsWindowEnabled(HWND hWnd) { return real::IsWindowEnabled(hWnd); }
HWND WINAPI GetParent(HWND hWnd) { return real::GetParent(hWnd); }
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) { return real::GetDlgItem(hDlg, nIDDlgItem); }
int WINAPI GetDlgCtrlID(HWND hWnd) { return real::GetDlgCtrlID(hWnd); }
HWND WINAPI GetFocus() { return real::GetFocus(); }
HWND WINAPI SetFocus(HWND hWnd) { return real::SetFocus(hWnd); }
int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    return real::GetWindowTextW(hWnd, lpString, nMaxCount);
}
int WINAPI GetWindowTextLengthW(HWND hWnd) { return real::GetWindowTextLengthW(hWnd); }
BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) { return real::SetWindowTextW(hWnd, lpString); }
BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
    return real::SetWindowPos(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
}
BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
    return real::MoveWindow(hWnd, X, Y, nWidth, nHeight, bRepaint);
}
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) { return real::GetWindowRect(hWnd, lpRect); }
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) { return real::GetClientRect(hWnd, lpRect); }
BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) { return real::ClientToScreen(hWnd, lpPoint); }
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return real::DefWindowProcW(hWnd, Msg, wParam, lParam);
}
LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return real::CallWindowProcW(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    return real::GetMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
}
BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
    return real::PeekMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
}
BOOL WINAPI TranslateMessage(const MSG* lpMsg) { return real::TranslateMessage(lpMsg); }
LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) { return real::DispatchMessageW(lpMsg); }
BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return real::PostMessageW(hWnd, Msg, wParam, lParam);
}
LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return real::SendMessageW(hWnd, Msg, wParam, lParam);
}
void WINAPI PostQuitMessage(int nExitCode) { real::PostQuitMessage(nExitCode); }
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) { return real::EndDialog(hDlg, nResult); }
LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
    return real::SendDlgItemMessageW(hDlg, nIDDlgItem, Msg, wParam, lParam);
}
DWORD WINAPI CommDlgExtendedError() { return real::CommDlgExtendedError(); }
HMENU WINAPI LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) { return real::LoadMenuW(hInstance, lpMenuName); }
HMENU WINAPI GetMenu(HWND hWnd) { return real::GetMenu(hWnd); }
HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos) { return real::GetSubMenu(hMenu, nPos); }
int WINAPI GetMenuItemCount(HMENU hMenu) { return real::GetMenuItemCount(hMenu); }
UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos) { return real::GetMenuItemID(hMenu, nPos); }
BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
    return real::EnableMenuItem(hMenu, uIDEnableItem, uEnable);
}
UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) { return real::GetMenuState(hMenu, uId, uFlags); }
int WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
    return real::GetMenuStringW(hMenu, uIDItem, lpString, cchMax, flags);
}
BOOL WINAPI DrawMenuBar(HWND hWnd) { return real::DrawMenuBar(hWnd); }
BOOL WINAPI DestroyMenu(HMENU hMenu) { return real::DestroyMenu(hMenu); }
HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) { return real::LoadIconW(hInstance, lpIconName); }
HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
    return real::LoadCursorW(hInstance, lpCursorName);
}
HCURSOR WINAPI SetCursor(HCURSOR hCursor) { return real::SetCursor(hCursor); }
HCURSOR WINAPI GetCursor() { return real::GetCursor(); }
int WINAPI ShowCursor(BOOL bShow) { return real::ShowCursor(bShow); }
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
    return real::InvalidateRect(hWnd, lpRect, bErase);
}
BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) { return real::ValidateRect(hWnd, lpRect); }
HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) { return real::BeginPaint(hWnd, lpPaint); }
BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) { return real::EndPaint(hWnd, lpPaint); }
int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) { return real::FillRect(hDC, lprc, hbr); }
HGDIOBJ WINAPI GetStockObject(int i) { return real::GetStockObject(i); }
HBRUSH WINAPI CreateSolidBrush(COLORREF color) { return real::CreateSolidBrush(color); }
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv) { return real::GetObjectW(h, c, pv); }
HDC WINAPI CreateCompatibleDC(HDC hdc) { return real::CreateCompatibleDC(hdc); }
BOOL WINAPI DeleteDC(HDC hdc) { return real::DeleteDC(hdc); }
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) { return real::SelectObject(hdc, h); }
BOOL WINAPI DeleteObject(HGDIOBJ ho) { return real::DeleteObject(ho); }
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
    return real::BitBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, rop);
}
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                DWORD offset) {
    return real::CreateDIBSection(hdc, pbmi, usage, ppvBits, hSection, offset);
}
BOOL WINAPI GdiFlush() { return real::GdiFlush(); }

int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
    va_list args;
    va_start(args, lpFmt);
    const int n = real::wvsprintfA(lpOut, lpFmt, args);
    va_end(args);
    return n;
}

// The modal calls go through the recorders, which call the platform's own.
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
    return win32_side::message_box(hWnd, lpText, lpCaption, uType);
}
INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                               LPARAM dwInitParam) {
    return win32_side::dialog_box(hInstance, lpTemplateName, hWndParent, reinterpret_cast<void*>(lpDialogFunc),
                                  dwInitParam);
}
BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn) { return win32_side::get_open_file_name(lpofn); }

// The layer's start-up has nothing to do on the platform itself.
bool kelvane_platform_init(int*, char**, const char*) { return true; }
void kelvane_platform_shutdown() {}
const char* kelvane_platform_backend() { return "headless"; }

namespace kelvane::headless {
namespace {

RECT rect_of(const int32_t* r) { return RECT{r[0], r[1], r[2], r[3]}; }
HWND hwnd_of(win32_side::Handle h) { return static_cast<HWND>(h); }

std::vector<MenuEntry> entries_of(const std::vector<win32_side::MenuRecord>& in) {
    std::vector<MenuEntry> out;
    for (const auto& m : in) out.push_back(MenuEntry{m.text, m.id, m.enabled, entries_of(m.items)});
    return out;
}

}  // namespace

std::vector<MessageBoxRecord> message_boxes() {
    std::vector<MessageBoxRecord> out;
    for (const auto& b : win32_side::message_boxes())
        out.push_back(MessageBoxRecord{hwnd_of(b.owner), b.text, b.caption, b.type, DWORD(b.thread_id), b.answer});
    return out;
}

std::vector<DialogRecord> dialogs() {
    std::vector<DialogRecord> out;
    for (const auto& d : win32_side::dialogs()) {
        DialogRecord r;
        r.template_name = d.template_name;
        r.owner = hwnd_of(d.owner);
        r.dialog = hwnd_of(d.dialog);
        r.style = d.style;
        r.outer = rect_of(d.outer);
        r.client = rect_of(d.client);
        r.base_unit_x = d.base_unit_x;
        r.base_unit_y = d.base_unit_y;
        r.font_face = d.font_face;
        r.font_pixel_height = d.font_pixel_height;
        for (const auto& c : d.controls)
            r.controls.push_back(ControlRecord{hwnd_of(c.hwnd), c.id, c.class_name, c.text, c.style, rect_of(c.rect)});
        r.focus_after_init = hwnd_of(d.focus_after_init);
        r.result = d.result;
        r.ended = d.ended;
        out.push_back(r);
    }
    return out;
}

std::vector<OpenDialogRecord> open_dialogs() {
    std::vector<OpenDialogRecord> out;
    for (const auto& o : win32_side::open_dialogs())
        out.push_back(OpenDialogRecord{hwnd_of(o.owner), o.filters, o.selected_filter, o.initial_name, o.default_ext,
                                       BOOL(o.result)});
    return out;
}

void clear_records() { win32_side::clear_records(); }
void script_open_dialog(const std::u16string& typed_name) { win32_side::script_open(typed_name); }
void script_open_cancel() { win32_side::script_open(std::nullopt); }
void script_message_box_answer(int id) { win32_side::script_answer(id); }
void script_dialog_key(Key key) { win32_side::script_key(win32_side::Key(int(key))); }

void set_modal_hook(ModalHook hook) {
    if (!hook) {
        win32_side::set_idle_hook(nullptr);
        return;
    }
    win32_side::set_idle_hook(
        [hook](win32_side::Kind kind, win32_side::Handle window, unsigned long thread, int round) {
            return hook(ModalContext{ModalKind(int(kind)), hwnd_of(window), DWORD(thread), round});
        });
}
void set_modal_wait_limit_ms(int ms) { win32_side::set_wait_limit_ms(ms); }
void dismiss_message_boxes(int answer) { win32_side::dismiss_message_boxes(answer); }

bool choose_menu_item(HWND hwnd, UINT id) { return win32_side::choose_menu_item(hwnd, id); }
bool request_close(HWND hwnd) { return win32_side::request_close(hwnd); }
bool press_key(HWND dialog, Key key) { return win32_side::press_key(dialog, win32_side::Key(int(key))); }

Pixels client_pixels(HWND hwnd) {
    Pixels p;
    win32_side::client_pixels(hwnd, &p.width, &p.height, &p.argb);
    return p;
}
int cursor_display_count() { return win32_side::cursor_display_count(); }
HCURSOR current_cursor() { return static_cast<HCURSOR>(win32_side::current_cursor()); }
HWND focus_window() { return hwnd_of(win32_side::focus_window()); }
bool backend_visible(HWND hwnd) { return win32_side::visible(hwnd); }
std::vector<MenuEntry> backend_menu_bar(HWND hwnd) { return entries_of(win32_side::menu_bar(hwnd)); }
bool pump_until(const std::function<bool()>& cond, int timeout_ms) { return win32_side::pump_until(cond, timeout_ms); }
void pump_pending() { win32_side::pump_pending(); }

}  // namespace kelvane::headless
