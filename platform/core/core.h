// Internal state of the Win32 layer: handles, windows, queues, GDI objects,
// and the backend interface that the Qt and headless backends fill.
#pragma once

#include "../headless.h"
#include "../platform.h"
#include "../win32.h"
#include "resource_script.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QImage;
class QRect;
class QPainter;

namespace kelvane::core {

// ---- handles ----------------------------------------------------------------------
enum class Kind { Window, Menu, Dc, Bitmap, Brush, Icon, File, Thread };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
  uintptr_t handle = 0;
};

// Handle values are serial numbers, never addresses, so that a stale or
// forged handle is refused instead of followed.
class HandleTable {
 public:
  uintptr_t add(std::shared_ptr<Object> obj);
  std::shared_ptr<Object> get(const void* h, Kind kind) const;
  std::shared_ptr<Object> remove(const void* h, Kind kind);
  template <class T>
  std::shared_ptr<T> get_as(const void* h, Kind kind) const {
    return std::static_pointer_cast<T>(get(h, kind));
  }
  std::vector<std::shared_ptr<Object>> all(Kind kind) const;

 private:
  mutable std::mutex m_;
  uintptr_t next_ = 0x1000;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects_;
};

HandleTable& handles();

// ---- message queues -----------------------------------------------------------------
struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT result = 0;
  bool done = false;
};

struct ThreadQueue {
  DWORD thread_id = 0;
  std::mutex m;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quit_code = 0;
  std::atomic<int> wakes{0};  // bumped by wake_queue: a wait must end
};

std::shared_ptr<ThreadQueue> current_queue();
std::shared_ptr<ThreadQueue> queue_of_thread(DWORD thread_id);
void post_to_queue(ThreadQueue& q, const MSG& msg);
void wake_queue(ThreadQueue& q);  // ends a wait without a message
// Takes the next message for the calling thread (sent ones are handled
// first); paints are synthesized when the backend asks for it.
bool peek_message(MSG& out, HWND filter, bool remove);
// Blocks until the thread's queue has something or was woken, at most
// timeout_ms (-1: no limit). Returns false on timeout.
bool wait_queue(ThreadQueue& q, int timeout_ms, int seen_wakes);
bool queue_has_input(ThreadQueue& q);

// ---- windows ------------------------------------------------------------------------------
struct WindowClass {
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::u16string menu_name;
  int menu_ordinal = -1;
  ATOM atom = 0;
  bool builtin = false;
};

struct Window : Object {
  Window() : Object(Kind::Window) {}
  HWND hwnd() const { return reinterpret_cast<HWND>(handle); }

  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  std::u16string text;
  HWND parent = nullptr;   // parent of a child, owner of a top-level window
  HMENU menu = nullptr;    // menu bar (top-level) or control id (child)
  HINSTANCE instance = nullptr;
  int id = 0;
  std::shared_ptr<ThreadQueue> queue;
  DWORD thread_id = 0;

  RECT outer{};    // screen coordinates, frame included
  RECT client{};   // screen coordinates of the client area
  bool visible = false;
  bool enabled = true;
  bool destroying = false;
  bool created = false;

  // Update region, kept as one rectangle in client coordinates.
  bool invalid = false;
  bool erase = false;
  RECT update{};
  bool painting = false;

  // Dialogs.
  bool is_dialog = false;
  DLGPROC dlg_proc = nullptr;
  INT_PTR dlg_result = 0;
  bool dlg_ended = false;
  LONG_PTR msg_result = 0;
  std::u16string template_name;
  HWND focus = nullptr;          // the control with the focus
  std::vector<HWND> children;    // in creation (tab) order

  void* peer = nullptr;          // the backend's widget
};

std::shared_ptr<Window> window_of(HWND hwnd);  // null when not a window
// The calling thread's windows, for paint synthesis and modal loops.
std::vector<std::shared_ptr<Window>> windows_of_thread(DWORD thread_id);
LRESULT send_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Client size changed by the backend (user resize, window manager).
void backend_geometry_changed(HWND hwnd, const RECT& outer, const RECT& client);
void invalidate(Window& w, const RECT* r, bool erase);
LRESULT default_dialog_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void register_builtin_classes();
std::shared_ptr<WindowClass> class_named(const char16_t* name);
HWND dialog_key(HWND dialog, kelvane::headless::Key key);  // returns the control it acted on

// ---- menus -------------------------------------------------------------------------------------
struct Menu;
struct MenuItem {
  std::u16string text;
  UINT id = 0;
  UINT state = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, ...
  UINT flags = 0;  // MF_POPUP, MF_SEPARATOR, MF_HELP, ...
  std::shared_ptr<Menu> popup;
};

struct Menu : Object {
  Menu() : Object(Kind::Menu) {}
  HMENU hmenu() const { return reinterpret_cast<HMENU>(handle); }
  std::vector<MenuItem> items;  // guarded by menu_mutex()
  HWND owner = nullptr;         // the window whose bar it is
};

std::mutex& menu_mutex();
HMENU build_menu(const MenuTemplate& t);
std::shared_ptr<Menu> menu_of(HMENU h);
void destroy_menu_tree(HMENU h);
// Snapshot of a menu item's state by command (false when absent).
bool menu_item_enabled(HMENU bar, UINT id, bool* exists);

// ---- GDI ---------------------------------------------------------------------------------------------
struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  COLORREF color = 0;
  bool hollow = false;
  bool stock = false;
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  ~Bitmap() override;
  int width = 0;
  int height = 0;       // rows, always positive
  bool top_down = false;
  int bpp = 0;
  DWORD compression = BI_RGB;
  DWORD masks[3] = {0, 0, 0};
  std::vector<uint32_t> colors;  // 0xAARRGGBB table, padded to 2^bpp for bpp <= 8
  BITMAPINFOHEADER header{};     // as given, normalised to 40 bytes
  size_t stride = 0;
  size_t size = 0;
  uint8_t* bits = nullptr;
  bool stock = false;
  HDC selected_in = nullptr;
};

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  enum class Type { Paint, Memory } type = Type::Memory;
  HWND hwnd = nullptr;
  QPainter* painter = nullptr;   // window DCs: the backend's painter
  HGDIOBJ bitmap = nullptr;      // memory DCs: the selected bitmap
  HGDIOBJ brush = nullptr;
  DWORD thread_id = 0;
};

HGDIOBJ stock_object(int i);
std::shared_ptr<Brush> brush_of(HBRUSH h);  // stock, created, or COLOR_* + 1
// The section's pixels as a top-down image, converted with Qt's own formats.
// The pixels of `area` (top row first, inside the section) as an image.
bool dib_to_image(const Bitmap& b, const QRect& area, QImage& out);
// Validates a BITMAPINFO as CreateDIBSection does; fills the geometry of `b`.
bool describe_dib(const BITMAPINFO* info, UINT usage, Bitmap& b);
void fill_client(Dc& dc, const RECT& r, const Brush& brush);

// ---- icons and cursors --------------------------------------------------------------------------
struct Icon : Object {
  Icon() : Object(Kind::Icon) {}
  int system_id = 0;  // IDI_* or IDC_* number
  bool cursor = false;
};

// ---- kernel objects -------------------------------------------------------------------------------
struct File : Object {
  File() : Object(Kind::File) {}
  ~File() override;
  int fd = -1;
};

struct Thread : Object {
  Thread() : Object(Kind::Thread) {}
  DWORD thread_id = 0;
};

DWORD& last_error();
std::shared_ptr<Object> kernel_object(HANDLE h);

// ---- the backend --------------------------------------------------------------------------------------
struct MessageBoxRequest {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT type = 0;
  size_t record = 0;  // index into the message-box records
};

struct OpenFileRequest {
  HWND owner = nullptr;
  std::vector<std::pair<std::u16string, std::u16string>> filters;
  int filter_index = 0;         // 0-based
  std::u16string initial_dir;
  std::u16string initial_name;
  std::u16string title;
  std::u16string default_ext;
  bool must_exist = false;
};

struct OpenFileResult {
  std::u16string path;          // absolute
  int filter_index = 0;         // 0-based, as left by the user
};

struct NonClient {
  int left = 0, top = 0, right = 0, bottom = 0;  // frame and caption
  int menu_bar = 0;
};

struct DialogFont {
  std::u16string face;   // as requested by the template
  int point_size = 8;
  int weight = 400;
  bool italic = false;
};

struct DialogMetrics {
  int base_x = 0;
  int base_y = 0;
  std::u16string face;   // what is used
  int pixel_height = 0;
  int frame = 0;         // DS_MODALFRAME thickness per side
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual KelvaneBackend kind() const = 0;

  // Windows: top-level windows and dialogs get a peer; controls are built by
  // create_dialog. All on the window's thread.
  virtual void create_window(Window& w) = 0;
  virtual void destroy_window(Window& w) = 0;
  virtual void show_window(Window& w, bool show) = 0;
  virtual void set_window_text(Window& w) = 0;
  // The frame, caption and menu bar that the outer size includes.
  virtual NonClient non_client(const Window& w) = 0;
  // Applies w.outer; the backend may report a different result through
  // backend_geometry_changed.
  virtual void apply_geometry(Window& w) = 0;
  virtual POINT default_position() = 0;
  virtual SIZE default_size() = 0;
  virtual void set_enabled(Window& w, bool enabled) = 0;
  virtual void set_focus(Window& w) = 0;

  // Painting. schedule_paint asks for a paint event; paint_now paints
  // synchronously when the window is shown. synthesizes_paint: WM_PAINT comes
  // from the message queue (headless) rather than from the window system.
  virtual bool synthesizes_paint() const = 0;
  virtual void schedule_paint(Window& w) = 0;
  virtual void paint_now(Window& w) = 0;
  // The painter for BeginPaint outside the window system's own paint event
  // (headless framebuffer); null to draw nothing.
  virtual QPainter* begin_paint(Window& w) = 0;
  virtual void end_paint(Window& w, QPainter* p) = 0;

  // Menus: any thread may have changed item states.
  virtual void menu_changed(HMENU bar) = 0;

  // Modal user interface. Each runs on the calling thread and returns when
  // the user (or the script) has answered; modal_loop in the core dispatches
  // the thread's messages meanwhile.
  virtual int message_box(const MessageBoxRequest& r) = 0;
  virtual void create_dialog(Window& dlg, const DialogMetrics& m) = 0;  // builds controls' peers
  virtual void end_dialog(Window& dlg) = 0;                             // hides
  virtual std::optional<OpenFileResult> open_file(const OpenFileRequest& r) = 0;
  // The scripted user's key in a dialog (headless: the dialog manager; Qt:
  // a key event to the focused widget).
  virtual void deliver_key(Window& dlg, kelvane::headless::Key key) = 0;
  virtual DialogMetrics dialog_metrics(const DialogFont& f) = 0;

  // Waiting: block until the thread has input, the queue was woken, or
  // timeout_ms passed (-1: no limit).
  virtual void wait_events(ThreadQueue& q, int timeout_ms, int seen_wakes) = 0;
  virtual void wake(ThreadQueue& q) = 0;  // any thread

  virtual void cursor_changed(int system_id, int display_count) = 0;

  // Test queries.
  virtual bool client_pixels(Window& w, kelvane::headless::Pixels& out) = 0;
  virtual HWND focus_window() = 0;
  virtual bool is_visible(Window& w) = 0;
  virtual std::vector<kelvane::headless::MenuEntry> menu_bar(Window& w) = 0;
  virtual void dismiss_worker_boxes(int answer) = 0;
  virtual void shutdown() = 0;
};

Backend& backend();
bool backend_ready();
std::unique_ptr<Backend> make_headless_backend();
std::unique_ptr<Backend> make_qt_backend(int* argc, char** argv, std::string& error);

// ---- modal loops and the test hooks -----------------------------------------------------------------
struct ModalState {
  kelvane::headless::ModalKind kind;
  HWND window = nullptr;
  int round = 0;
  int acts = 0;
  int64_t keep_since_ms = -1;
};
// One idle round of a modal loop: asks the test hook, then lets the scripted
// user act (`act`) or waits for input. Without a hook the headless user acts
// at once and the Qt one is real, so the loop just waits.
void modal_idle(ModalState& st, const std::function<void()>& act);
// Dispatches the calling thread's messages until done(); between them it
// calls idle(), which may wait. Returns false when WM_QUIT came (it is put
// back in the queue for the outer loop).
bool modal_loop(const std::function<bool()>& done, const std::function<void()>& idle);

struct TestState {
  std::mutex m;
  std::vector<kelvane::headless::MessageBoxRecord> boxes;
  std::vector<kelvane::headless::DialogRecord> dialogs;
  std::vector<kelvane::headless::OpenDialogRecord> opens;
  std::deque<std::optional<std::u16string>> open_script;
  std::deque<int> box_answers;
  std::deque<kelvane::headless::Key> dialog_keys;
  kelvane::headless::ModalHook hook;
  int wait_limit_ms = 10000;
  std::atomic<int> dismiss_generation{0};
  int dismiss_answer = IDOK;
};
TestState& test_state();
// Calls the hook (if any); returns true when the box is to stay open.
bool call_modal_hook(const kelvane::headless::ModalContext& ctx, bool* has_hook);
int next_box_answer();
kelvane::headless::Key next_dialog_key();
std::optional<std::optional<std::u16string>> next_open_answer();

std::u16string resolve_typed_name(const std::u16string& typed, const std::u16string& dir,
                                  const std::u16string& default_ext);

// ---- cursor --------------------------------------------------------------------------------------------
struct CursorState {
  std::mutex m;
  HCURSOR current = nullptr;
  int display_count = 0;
};
CursorState& cursor_state();

}  // namespace kelvane::core
