// The test API (platform/headless.h): records, scripts, the modal hook.
#include "core.h"

#include <chrono>

namespace kelvane::core {

TestState& test_state() {
  static TestState* s = new TestState;
  return *s;
}

bool call_modal_hook(const kelvane::headless::ModalContext& ctx, bool* has_hook) {
  kelvane::headless::ModalHook hook;
  {
    std::lock_guard lock(test_state().m);
    hook = test_state().hook;
  }
  *has_hook = static_cast<bool>(hook);
  return hook ? hook(ctx) : false;
}

int next_box_answer() {
  std::lock_guard lock(test_state().m);
  if (test_state().box_answers.empty()) return IDOK;
  int a = test_state().box_answers.front();
  test_state().box_answers.pop_front();
  return a;
}

kelvane::headless::Key next_dialog_key() {
  std::lock_guard lock(test_state().m);
  if (test_state().dialog_keys.empty()) return kelvane::headless::Key::Escape;
  auto k = test_state().dialog_keys.front();
  test_state().dialog_keys.pop_front();
  return k;
}

std::optional<std::optional<std::u16string>> next_open_answer() {
  std::lock_guard lock(test_state().m);
  if (test_state().open_script.empty()) return std::nullopt;
  auto a = test_state().open_script.front();
  test_state().open_script.pop_front();
  return a;
}

}  // namespace kelvane::core

namespace kelvane::headless {

using namespace kelvane::core;

std::vector<MessageBoxRecord> message_boxes() {
  std::lock_guard lock(test_state().m);
  return test_state().boxes;
}

std::vector<DialogRecord> dialogs() {
  std::lock_guard lock(test_state().m);
  return test_state().dialogs;
}

std::vector<OpenDialogRecord> open_dialogs() {
  std::lock_guard lock(test_state().m);
  return test_state().opens;
}

void clear_records() {
  std::lock_guard lock(test_state().m);
  test_state().boxes.clear();
  test_state().dialogs.clear();
  test_state().opens.clear();
}

void script_open_dialog(const std::u16string& typed_name) {
  std::lock_guard lock(test_state().m);
  test_state().open_script.emplace_back(typed_name);
}

void script_open_cancel() {
  std::lock_guard lock(test_state().m);
  test_state().open_script.emplace_back(std::nullopt);
}

void script_message_box_answer(int id) {
  std::lock_guard lock(test_state().m);
  test_state().box_answers.push_back(id);
}

void script_dialog_key(Key key) {
  std::lock_guard lock(test_state().m);
  test_state().dialog_keys.push_back(key);
}

void set_modal_hook(ModalHook hook) {
  std::lock_guard lock(test_state().m);
  test_state().hook = std::move(hook);
}

void set_modal_wait_limit_ms(int ms) {
  std::lock_guard lock(test_state().m);
  test_state().wait_limit_ms = ms;
}

void dismiss_message_boxes(int answer) {
  std::vector<DWORD> threads;
  {
    std::lock_guard lock(test_state().m);
    test_state().dismiss_answer = answer;
    test_state().dismiss_generation.fetch_add(1);
    for (const auto& b : test_state().boxes)
      if (b.answer == 0) threads.push_back(b.thread_id);
  }
  backend().dismiss_worker_boxes(answer);
  for (DWORD t : threads)
    if (auto q = queue_of_thread(t)) wake_queue(*q);
}

bool choose_menu_item(HWND hwnd, UINT id) {
  auto w = window_of(hwnd);
  if (!w || !w->menu || !w->enabled) return false;
  bool exists = false;
  if (!menu_item_enabled(w->menu, id, &exists)) return false;
  return PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0) != FALSE;
}

bool request_close(HWND hwnd) {
  auto w = window_of(hwnd);
  if (!w || !w->enabled) return false;
  return PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
}

bool press_key(HWND dialog, Key key) {
  auto d = window_of(dialog);
  if (!d || !d->is_dialog) return false;
  backend().deliver_key(*d, key);
  return true;
}

Pixels client_pixels(HWND hwnd) {
  Pixels p;
  auto w = window_of(hwnd);
  if (w) backend().client_pixels(*w, p);
  return p;
}

int cursor_display_count() {
  std::lock_guard lock(cursor_state().m);
  return cursor_state().display_count;
}

HCURSOR current_cursor() {
  std::lock_guard lock(cursor_state().m);
  return cursor_state().current;
}

HWND focus_window() { return backend().focus_window(); }

bool backend_visible(HWND hwnd) {
  auto w = window_of(hwnd);
  return w && backend().is_visible(*w);
}

std::vector<MenuEntry> backend_menu_bar(HWND hwnd) {
  auto w = window_of(hwnd);
  return w ? backend().menu_bar(*w) : std::vector<MenuEntry>{};
}

bool pump_until(const std::function<bool()>& cond, int timeout_ms) {
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  auto q = current_queue();
  for (;;) {
    int wakes = q->wakes.load();
    MSG msg;
    while (peek_message(msg, nullptr, true)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return cond();
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      if (cond()) return true;
      wakes = q->wakes.load();
    }
    if (cond()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      // Last round: let the window system deliver what it holds, without waiting.
      backend().wait_events(*q, 0, wakes);
      while (!cond() && peek_message(msg, nullptr, true)) {
        if (msg.message == WM_QUIT) {
          PostQuitMessage(static_cast<int>(msg.wParam));
          break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      return cond();
    }
    backend().wait_events(*q, static_cast<int>(left), wakes);
  }
}

void pump_pending() {
  pump_until([] { return false; }, 0);
}

}  // namespace kelvane::headless
