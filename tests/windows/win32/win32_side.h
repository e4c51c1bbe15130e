// The real-Win32 half of the layer's test API, in plain types so that the
// layer-typed half (layer_over_win32.cpp) and this one (win32_side.cpp,
// written against the system's headers) never meet in one file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace win32_side {

using Handle = void*;

struct BoxRecord {
    Handle owner = nullptr;
    std::u16string text, caption;  // as the box shows them
    unsigned type = 0;
    unsigned long thread_id = 0;
    int answer = 0;
};
struct ControlRecord {
    Handle hwnd = nullptr;
    int id = 0;
    std::u16string class_name, text;
    uint32_t style = 0;
    int32_t rect[4] = {};  // left, top, right, bottom in the dialog's client area
};
struct DialogRecord {
    std::u16string template_name;
    Handle owner = nullptr, dialog = nullptr;
    uint32_t style = 0;
    int32_t outer[4] = {}, client[4] = {};
    int base_unit_x = 0, base_unit_y = 0;
    std::u16string font_face;
    int font_pixel_height = 0;
    std::vector<ControlRecord> controls;
    Handle focus_after_init = nullptr;
    intptr_t result = 0;
    bool ended = false;
};
struct OpenRecord {
    Handle owner = nullptr;
    std::vector<std::pair<std::u16string, std::u16string>> filters;
    int selected_filter = 0;
    std::u16string initial_name, default_ext;
    int result = 0;
};
struct MenuRecord {
    std::u16string text;
    unsigned id = 0;
    bool enabled = true;
    std::vector<MenuRecord> items;
};

// The modal calls, recorded and answered by the scripted user.
int message_box(Handle owner, const char16_t* text, const char16_t* caption, unsigned type);
intptr_t dialog_box(Handle instance, const char16_t* name, Handle owner, void* dlgproc, intptr_t param);
int get_open_file_name(void* ofn);

std::vector<BoxRecord> message_boxes();
std::vector<DialogRecord> dialogs();
std::vector<OpenRecord> open_dialogs();
void clear_records();

enum Key { kEnter, kSpace, kEscape, kTab, kClose };          // the layer's order
enum Kind { kMessageBox, kDialog, kOpenDialog };             // the layer's order
void script_open(std::optional<std::u16string> typed_name);  // nullopt: cancel
void script_answer(int id);
void script_key(Key key);
using IdleHook = std::function<bool(Kind kind, Handle window, unsigned long thread_id, int round)>;
void set_idle_hook(IdleHook hook);
void set_wait_limit_ms(int ms);
void dismiss_message_boxes(int answer);

bool choose_menu_item(Handle hwnd, unsigned id);
bool request_close(Handle hwnd);
bool press_key(Handle dialog, Key key);
void client_pixels(Handle hwnd, int* width, int* height, std::vector<uint32_t>* argb);
int cursor_display_count();
Handle current_cursor();
Handle focus_window();
bool visible(Handle hwnd);
std::vector<MenuRecord> menu_bar(Handle hwnd);
bool pump_until(const std::function<bool()>& cond, int timeout_ms);
void pump_pending();

}  // namespace win32_side
