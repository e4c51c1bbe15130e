// The shell's file-level state, shared by the main window, the DFT job and
// the About box. All of it lives for the whole run.
#pragma once

#include "win32.h"

#include "resource.h"

// Window messages of our own: the job's progress (wParam: percent done).
#define WM_APP_DFT_PROGRESS (WM_USER + 1)

extern const WCHAR g_szAppName[];
extern HWND g_hwnd;
extern HINSTANCE g_hInst;
extern HBITMAP g_hBitmap;
extern OPENFILENAMEW g_ofn;
extern WCHAR g_szFileName[260];
extern int g_dftWidth;
extern WCHAR g_szDftError[1024];

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
// The first steps of WinMain: the window class, then the main window (into g_hwnd).
ATOM RegisterMainWindowClass(HINSTANCE hInstance);
HWND CreateMainWindow(HINSTANCE hInstance);
LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
void ShowBitmapFile(LPCWSTR path);
void StartDftJob();
DWORD WINAPI DftThreadProc(LPVOID parameter);
// File > Open and IP > DFT, enabled or greyed (while a transform runs), as EnableMenuItem.
void EnableFileCommands(bool enable);

// Outer height of the window after a transform of a W-pixel-wide picture.
inline int DftWindowHeight(int w) { return w + (w * 25) / 100; }
