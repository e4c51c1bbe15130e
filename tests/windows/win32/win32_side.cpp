// The real-Win32 half of the layer's test API: recorders around the three
// modal calls, a scripted user who acts on the platform's own boxes through
// their messages, and queries of what the platform shows.
#include "win32_side.h"

#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace win32_side {
namespace {

std::u16string u16(LPCWSTR s) { return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string(); }
LPCWSTR wide(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }

std::u16string window_text(HWND hwnd) {
    WCHAR buf[512] = {};
    GetWindowTextW(hwnd, buf, 512);
    return u16(buf);
}

bool is_dialog_class(HWND hwnd) {
    WCHAR cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    return lstrcmpW(cls, L"#32770") == 0;
}

struct Shared {
    std::mutex mutex;
    std::vector<BoxRecord> boxes;
    std::vector<int> box_dismissals;  // parallel to boxes; an answer asked for before the box was up
    std::vector<DialogRecord> dialogs;
    std::vector<OpenRecord> opens;
    std::deque<int> answers;
    std::deque<Key> keys;
    std::deque<std::optional<std::u16string>> open_answers;
    IdleHook hook;
    int wait_limit_ms = 10000;
};
Shared& shared() {
    static Shared s;
    return s;
}

template <typename T>
std::optional<T> pop(std::deque<T>& q) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    if (q.empty()) return std::nullopt;
    T v = q.front();
    q.pop_front();
    return v;
}

// One modal call waiting on this thread.
struct ModalCall {
    Kind kind;
    HWND owner;
    size_t record;
    HWND box = nullptr;
    int round = 0;
    bool acted = false;
    bool focus_noted = false;
    DWORD started = GetTickCount();
    DWORD acted_at = 0;
    DLGPROC user_proc = nullptr;
};
thread_local std::vector<ModalCall*> t_calls;
thread_local HHOOK t_cbt = nullptr;

// The platform's dialog window that opens during a call belongs to the
// innermost call that has none yet.
LRESULT CALLBACK cbt_proc(int code, WPARAM wp, LPARAM lp) {
    // At creation: a box of a thread that is not in the foreground is never
    // activated.
    const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lp);
    if (code == HCBT_CREATEWND && !(create->lpcs->style & WS_CHILD)) {
        HWND hwnd = reinterpret_cast<HWND>(wp);
        for (auto it = t_calls.rbegin(); it != t_calls.rend(); ++it) {
            if ((*it)->box == hwnd) break;
            if (!(*it)->box && is_dialog_class(hwnd)) {
                (*it)->box = hwnd;
                break;
            }
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

// Nothing but timers waiting in the thread's queue: the modal loop is idle.
bool queue_idle() { return (HIWORD(GetQueueStatus(QS_ALLINPUT)) & ~UINT(QS_TIMER)) == 0; }

void act(ModalCall& c) {
    c.acted = true;
    c.acted_at = GetTickCount();
    switch (c.kind) {
    case kMessageBox:
        PostMessageW(c.box, WM_COMMAND, MAKEWPARAM(pop(shared().answers).value_or(IDOK), BN_CLICKED), 0);
        break;
    case kDialog:
        press_key(c.box, pop(shared().keys).value_or(kEscape));
        break;
    case kOpenDialog: {
        const auto answer = pop(shared().open_answers);
        if (!answer || !*answer) {
            PostMessageW(c.box, WM_COMMAND, IDCANCEL, 0);
            break;
        }
        // The file name box of the explorer-style dialog (cmb13) or of the
        // old style (edt1), then OK, as a user types and clicks.
        HWND name = GetDlgItem(c.box, 0x47C);
        if (!name) name = GetDlgItem(c.box, 0x480);
        SetWindowTextW(name, wide((*answer)->c_str()));
        PostMessageW(c.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(c.box, IDOK)));
        break;
    }
    }
}

void CALLBACK modal_timer(HWND, UINT, UINT_PTR, DWORD) {
    if (t_calls.empty()) return;
    ModalCall& c = *t_calls.back();
    if (!c.box || !IsWindowVisible(c.box)) return;
    if (!c.focus_noted) {
        // The box is up: what the platform made of it.
        c.focus_noted = true;
        std::lock_guard<std::mutex> lock(shared().mutex);
        if (c.kind == kDialog) shared().dialogs[c.record].focus_after_init = GetFocus();
        // A null caption shows the platform's default, "Error".
        if (c.kind == kMessageBox && shared().boxes[c.record].caption.empty())
            shared().boxes[c.record].caption = window_text(c.box);
    }
    const DWORD now = GetTickCount();
    int limit;
    IdleHook hook;
    {
        std::lock_guard<std::mutex> lock(shared().mutex);
        limit = shared().wait_limit_ms;
        hook = shared().hook;
    }
    if (c.acted) {
        // Still open long after the user acted (a question of the platform's
        // own, say): end it and whatever it opened.
        if (int(now - c.acted_at) > limit) {
            EnumThreadWindows(
                GetCurrentThreadId(),
                [](HWND w, LPARAM box) -> BOOL {
                    if (w != reinterpret_cast<HWND>(box) && is_dialog_class(w) && IsWindowVisible(w))
                        PostMessageW(w, WM_COMMAND, IDOK, 0);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(c.box));
            PostMessageW(c.box, WM_COMMAND, IDCANCEL, 0);
            c.acted_at = now;
        }
        return;
    }
    if (c.kind == kMessageBox) {
        int dismissal;
        {
            std::lock_guard<std::mutex> lock(shared().mutex);
            dismissal = shared().box_dismissals[c.record];
        }
        if (dismissal) {
            c.acted = true;
            c.acted_at = now;
            PostMessageW(c.box, WM_COMMAND, MAKEWPARAM(dismissal, BN_CLICKED), 0);
            return;
        }
    }
    if (!queue_idle()) return;
    bool keep_open = false;
    if (hook) keep_open = hook(c.kind, c.kind == kMessageBox ? c.owner : c.box, GetCurrentThreadId(), c.round++);
    if (keep_open && int(now - c.started) <= limit) return;
    act(c);
}

// While a modal call runs: the hook that finds its window and a timer that
// the platform's modal loop dispatches, giving the scripted user its turns.
class CallScope {
public:
    explicit CallScope(ModalCall& call) {
        if (t_calls.empty()) t_cbt = SetWindowsHookExW(WH_CBT, cbt_proc, nullptr, GetCurrentThreadId());
        t_calls.push_back(&call);
        timer_ = SetTimer(nullptr, 0, 10, modal_timer);
    }
    ~CallScope() {
        KillTimer(nullptr, timer_);
        t_calls.pop_back();
        if (t_calls.empty() && t_cbt) {
            UnhookWindowsHookEx(t_cbt);
            t_cbt = nullptr;
        }
    }

private:
    UINT_PTR timer_;
};

void to4(const RECT& r, int32_t* out) {
    out[0] = r.left;
    out[1] = r.top;
    out[2] = r.right;
    out[3] = r.bottom;
}

void describe_dialog(HWND dlg, DialogRecord& r) {
    r.dialog = dlg;
    r.style = uint32_t(GetWindowLongW(dlg, GWL_STYLE));
    RECT outer{}, client{};
    GetWindowRect(dlg, &outer);
    GetClientRect(dlg, &client);
    MapWindowPoints(dlg, nullptr, reinterpret_cast<POINT*>(&client), 2);
    to4(outer, r.outer);
    to4(client, r.client);
    RECT units{0, 0, 4, 8};
    MapDialogRect(dlg, &units);
    r.base_unit_x = units.right;
    r.base_unit_y = units.bottom;
    if (HFONT font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0))) {
        LOGFONTW lf{};
        GetObjectW(font, sizeof lf, &lf);
        r.font_face = u16(lf.lfFaceName);
        HDC dc = GetDC(dlg);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(dlg, dc);
        r.font_pixel_height = tm.tmHeight;
    }
    r.controls.clear();
    for (HWND w = GetWindow(dlg, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        ControlRecord cr;
        cr.hwnd = w;
        cr.id = int(GetWindowLongPtrW(w, GWLP_ID));
        WCHAR cls[64] = {};
        GetClassNameW(w, cls, 64);
        cr.class_name = u16(cls);
        cr.text = window_text(w);
        cr.style = uint32_t(GetWindowLongW(w, GWL_STYLE));
        RECT rc{};
        GetWindowRect(w, &rc);
        MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&rc), 2);
        to4(rc, cr.rect);
        r.controls.push_back(cr);
    }
}

INT_PTR CALLBACK recording_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    ModalCall* call = nullptr;
    for (auto it = t_calls.rbegin(); it != t_calls.rend(); ++it) {
        // Messages come before WM_INITDIALOG (WM_SETFONT): the innermost
        // dialog call without a window is this one.
        if ((*it)->kind == kDialog && ((*it)->box == dlg || !(*it)->box)) {
            call = *it;
            break;
        }
    }
    if (!call) return FALSE;
    call->box = dlg;
    const INT_PTR result = call->user_proc ? call->user_proc(dlg, msg, wp, lp) : FALSE;
    if (msg == WM_INITDIALOG) {
        std::lock_guard<std::mutex> lock(shared().mutex);
        describe_dialog(dlg, shared().dialogs[call->record]);
    }
    return result;
}

std::vector<MenuRecord> menu_entries(HMENU menu) {
    std::vector<MenuRecord> out;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MenuRecord e;
        WCHAR text[128] = {};
        GetMenuStringW(menu, UINT(i), text, 128, MF_BYPOSITION);
        e.text = u16(text);
        e.enabled = !(GetMenuState(menu, UINT(i), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED));
        if (HMENU sub = GetSubMenu(menu, i)) {
            e.items = menu_entries(sub);
        } else {
            e.id = GetMenuItemID(menu, i);
        }
        out.push_back(e);
    }
    return out;
}

// Dispatches one message if there is one; a WM_QUIT is put back.
bool dispatch_one(bool* quit) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        PostQuitMessage(int(msg.wParam));
        *quit = true;
        return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

}  // namespace

int message_box(Handle owner, const char16_t* text, const char16_t* caption, unsigned type) {
    size_t index;
    {
        std::lock_guard<std::mutex> lock(shared().mutex);
        BoxRecord r;
        r.owner = owner;
        r.text = text ? std::u16string(text) : std::u16string();
        r.caption = caption ? std::u16string(caption) : std::u16string();
        r.type = type;
        r.thread_id = GetCurrentThreadId();
        shared().boxes.push_back(r);
        shared().box_dismissals.push_back(0);
        index = shared().boxes.size() - 1;
    }
    ModalCall call{kMessageBox, static_cast<HWND>(owner), index};
    int answer;
    {
        CallScope scope(call);
        answer = MessageBoxW(static_cast<HWND>(owner), wide(text), wide(caption), type);
    }
    std::lock_guard<std::mutex> lock(shared().mutex);
    if (index < shared().boxes.size()) {
        shared().boxes[index].answer = answer;
    }
    return answer;
}

intptr_t dialog_box(Handle instance, const char16_t* name, Handle owner, void* dlgproc, intptr_t param) {
    size_t index;
    {
        std::lock_guard<std::mutex> lock(shared().mutex);
        DialogRecord r;
        if (IS_INTRESOURCE(wide(name))) {
            r.template_name = u"#";
            for (char ch : std::to_string(reinterpret_cast<ULONG_PTR>(name))) r.template_name += char16_t(ch);
        } else {
            r.template_name = name;
        }
        r.owner = owner;
        shared().dialogs.push_back(r);
        index = shared().dialogs.size() - 1;
    }
    ModalCall call{kDialog, static_cast<HWND>(owner), index};
    call.user_proc = reinterpret_cast<DLGPROC>(dlgproc);
    INT_PTR result;
    {
        CallScope scope(call);
        result = DialogBoxParamW(static_cast<HINSTANCE>(instance), wide(name), static_cast<HWND>(owner),
                                 recording_dialog_proc, param);
    }
    std::lock_guard<std::mutex> lock(shared().mutex);
    if (index < shared().dialogs.size()) {
        shared().dialogs[index].result = result;
        shared().dialogs[index].ended = true;
    }
    return result;
}

int get_open_file_name(void* record) {
    auto* ofn = static_cast<OPENFILENAMEW*>(record);
    size_t index;
    {
        std::lock_guard<std::mutex> lock(shared().mutex);
        OpenRecord r;
        r.owner = ofn->hwndOwner;
        for (LPCWSTR f = ofn->lpstrFilter; f && *f;) {
            const std::u16string shown = u16(f);
            f += shown.size() + 1;
            const std::u16string pattern = u16(f);
            f += pattern.size() + 1;
            r.filters.emplace_back(shown, pattern);
        }
        r.selected_filter = ofn->nFilterIndex > 0 ? int(ofn->nFilterIndex) - 1 : 0;
        r.initial_name = u16(ofn->lpstrFile);
        r.default_ext = u16(ofn->lpstrDefExt);
        shared().opens.push_back(r);
        index = shared().opens.size() - 1;
    }
    ModalCall call{kOpenDialog, ofn->hwndOwner, index};
    BOOL result;
    {
        CallScope scope(call);
        result = GetOpenFileNameW(ofn);
    }
    std::lock_guard<std::mutex> lock(shared().mutex);
    if (index < shared().opens.size()) {
        shared().opens[index].result = result;
        // Refused before any dialog was shown (a bad record): nothing to record.
        if (!call.box && index + 1 == shared().opens.size()) shared().opens.pop_back();
    }
    return result;
}

std::vector<BoxRecord> message_boxes() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    return shared().boxes;
}
std::vector<DialogRecord> dialogs() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    return shared().dialogs;
}
std::vector<OpenRecord> open_dialogs() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    return shared().opens;
}
void clear_records() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    Shared& s = shared();
    // A box still open keeps its slot until it closes.
    if (std::none_of(s.boxes.begin(), s.boxes.end(), [](const BoxRecord& b) { return b.answer == 0; })) {
        s.boxes.clear();
        s.box_dismissals.clear();
    }
    s.dialogs.clear();
    s.opens.clear();
}

void script_open(std::optional<std::u16string> typed_name) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    shared().open_answers.push_back(std::move(typed_name));
}
void script_answer(int id) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    shared().answers.push_back(id);
}
void script_key(Key key) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    shared().keys.push_back(key);
}
void set_idle_hook(IdleHook hook) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    shared().hook = std::move(hook);
}
void set_wait_limit_ms(int ms) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    shared().wait_limit_ms = ms;
}
void dismiss_message_boxes(int answer) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    // A box whose window is not up yet is answered by its own thread as
    // soon as it is.
    for (size_t i = 0; i < shared().boxes.size(); ++i) {
        if (shared().boxes[i].answer == 0) shared().box_dismissals[i] = answer;
    }
}

bool choose_menu_item(Handle window, unsigned id) {
    HWND hwnd = static_cast<HWND>(window);
    HMENU menu = GetMenu(hwnd);
    if (!menu || !IsWindowEnabled(hwnd)) return false;
    const UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
    if (state == UINT(-1) || (state & (MF_GRAYED | MF_DISABLED | MF_POPUP))) return false;
    return PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0) != 0;
}

bool request_close(Handle window) {
    HWND hwnd = static_cast<HWND>(window);
    if (!IsWindow(hwnd) || !IsWindowEnabled(hwnd)) return false;
    return PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
}

bool press_key(Handle window, Key key) {
    HWND dialog = static_cast<HWND>(window);
    if (!IsWindow(dialog)) return false;
    if (key == kClose) return PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
    HWND target = GetFocus();
    if (!target || (target != dialog && !IsChild(dialog, target))) target = dialog;
    const UINT vk = key == kEnter ? VK_RETURN : key == kSpace ? VK_SPACE : key == kEscape ? VK_ESCAPE : VK_TAB;
    // As the keyboard delivers them to the focus; the platform's dialog
    // manager, in the modal loop, turns them into the dialog's commands.
    const LPARAM scan = LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(target, WM_KEYDOWN, vk, 1 | scan);
    if (vk == VK_SPACE) PostMessageW(target, WM_CHAR, L' ', 1 | scan);
    PostMessageW(target, WM_KEYUP, vk, 1 | scan | (LPARAM(3) << 30));
    return true;
}

void client_pixels(Handle window, int* width, int* height, std::vector<uint32_t>* argb) {
    HWND hwnd = static_cast<HWND>(window);
    UpdateWindow(hwnd);
    GdiFlush();
    RECT rc{};
    GetClientRect(hwnd, &rc);
    *width = rc.right;
    *height = rc.bottom;
    argb->clear();
    if (rc.right <= 0 || rc.bottom <= 0) return;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = rc.right;
    bi.bmiHeader.biHeight = -rc.bottom;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // What the window shows, read back from its device context.
    HDC screen = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, rc.right, rc.bottom, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* px = static_cast<const uint32_t*>(bits);
    argb->resize(size_t(rc.right) * size_t(rc.bottom));
    for (size_t i = 0; i < argb->size(); ++i) (*argb)[i] = 0xFF000000u | (px[i] & 0xFFFFFFu);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(hwnd, screen);
}

int cursor_display_count() {
    const int raised = ShowCursor(TRUE);
    ShowCursor(FALSE);
    return raised - 1;
}
Handle current_cursor() { return GetCursor(); }
Handle focus_window() { return GetFocus(); }
bool visible(Handle hwnd) { return IsWindowVisible(static_cast<HWND>(hwnd)) != 0; }

std::vector<MenuRecord> menu_bar(Handle hwnd) {
    HMENU menu = GetMenu(static_cast<HWND>(hwnd));
    return menu ? menu_entries(menu) : std::vector<MenuRecord>{};
}

bool pump_until(const std::function<bool()>& cond, int timeout_ms) {
    const DWORD start = GetTickCount();
    bool quit = false;
    while (!cond()) {
        while (!quit && !cond() && dispatch_one(&quit)) {}
        if (quit || cond()) break;
        const int left = timeout_ms - int(GetTickCount() - start);
        if (left <= 0) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min(left, 10)), QS_ALLINPUT);
    }
    return cond();
}

void pump_pending() {
    bool quit = false;
    while (dispatch_one(&quit)) {}
}

}  // namespace win32_side
