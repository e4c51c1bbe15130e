// The shell's commands and boxes, driven through the layer's test API. Each
// test runs in a process of its own (ctest), as the shell's state is global.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/resource.h>
#include <unistd.h>

#include "bmp_encode.h"
#include "bmpfile.h"
#include "dib_loader.h"
#include "headless.h"
#include "memory_need.h"
#include "platform.h"
#include "shell_state.h"
#include "test_support.h"

namespace hl = kelvane::headless;

namespace {

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::u16string Text(const WCHAR* s) { return reinterpret_cast<const char16_t*>(s); }

const uint32_t kWhite = 0xFFFFFFFF;
uint32_t Argb(Rgb c) { return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

class Shell : public ::testing::Test {
protected:
    static bool Started() {
        static const bool started = kelvane_platform_init(nullptr, nullptr) &&
                                    (hl::install_observer(), RegisterMainWindowClass(GetModuleHandleW(nullptr)) != 0);
        return started;
    }

    void SetUp() override {
        ASSERT_TRUE(Started()) << "the layer did not start";
        old_dir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path(""));
        hl::clear_records();
        // The scripted user answers every box at once unless a test says otherwise.
        hl::set_modal_hook([](const hl::ModalContext&) { return false; });
        g_szFileName[0] = 0;
        g_hBitmap = nullptr;
        g_dftWidth = 0;
        ASSERT_NE(CreateMainWindow(GetModuleHandleW(nullptr)), nullptr);
        ShowWindow(g_hwnd, SW_SHOWDEFAULT);
        UpdateWindow(g_hwnd);
        cursor_count_ = hl::cursor_display_count();
    }

    void TearDown() override {
        hl::set_modal_hook({});
        DestroyWindow(g_hwnd);
        MSG msg;
        GetMessageW(&msg, nullptr, 0, 0);  // the WM_QUIT of WM_DESTROY
        std::filesystem::current_path(old_dir_);
    }

    std::string Save(const std::string& name, const Picture& p) {
        save_file(dir_.path(name), encode_bmp24(p));
        return dir_.path(name);
    }

    // Opens a file through the menu and the scripted Open dialog.
    void Open(const std::string& path) {
        hl::script_open_dialog(U16(path));
        ASSERT_TRUE(hl::choose_menu_item(g_hwnd, IDM_OPEN));
        ASSERT_TRUE(hl::pump_until([] { return !hl::open_dialogs().empty() && hl::open_dialogs().back().result; }));
        hl::pump_pending();
    }

    // Runs "&DFT" and waits until the window has handled the job's ending.
    void RunDft() {
        ASSERT_TRUE(hl::choose_menu_item(g_hwnd, IDM_DFT));
        ASSERT_TRUE(hl::pump_until([] { return MenuEnabled(IDM_DFT) && hl::message_boxes().size() >= 1; }, 30000));
        hl::pump_pending();
    }

    static bool MenuEnabled(UINT id) {
        return (GetMenuState(GetMenu(g_hwnd), id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
    }

    // The picture must appear 1:1 at the client area's top-left, white around it.
    void ExpectShown(const Picture& p) {
        const hl::Pixels px = hl::client_pixels(g_hwnd);
        ASSERT_GT(px.width, 0);
        int bad = 0;
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x) {
                const uint32_t want = (x < p.width && y < p.height) ? Argb(p.at(x, y)) : kWhite;
                if (px.at(x, y) != want && bad++ < 4)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << px.at(x, y) << " want " << want;
            }
        EXPECT_EQ(bad, 0) << "pixels that differ";
    }

    void ExpectCursorSettled() {
        EXPECT_EQ(hl::cursor_display_count(), cursor_count_);
        EXPECT_EQ(hl::current_cursor(), LoadCursorW(nullptr, IDC_ARROW));
    }

    static RECT Outer() {
        RECT r;
        GetWindowRect(g_hwnd, &r);
        return r;
    }

    TempDir dir_;
    std::filesystem::path old_dir_;
    int cursor_count_ = 0;
};

Picture Gradient(int w, int h) {
    Picture p = make_picture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.at(x, y) = {uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y)};
    return p;
}

TEST_F(Shell, StartsAsAWhite550SquareWindowWithItsMenu) {
    const RECT r = Outer();
    EXPECT_EQ(r.right - r.left, 550);
    EXPECT_EQ(r.bottom - r.top, 550);
    WCHAR title[32];
    GetWindowTextW(g_hwnd, title, 32);
    EXPECT_EQ(Text(title), u"Kelvane");
    const auto bar = hl::backend_menu_bar(g_hwnd);
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(bar[0].text, u"&File");
    ASSERT_EQ(bar[0].items.size(), 1u);
    EXPECT_EQ(bar[0].items[0].text, u"&Open");
    EXPECT_EQ(bar[0].items[0].id, UINT(IDM_OPEN));
    EXPECT_EQ(bar[1].text, u"&IP");
    ASSERT_EQ(bar[1].items.size(), 1u);
    EXPECT_EQ(bar[1].items[0].text, u"&DFT");
    EXPECT_EQ(bar[2].text, u"&Help");
    EXPECT_EQ(bar[2].id, UINT(IDM_ABOUT));
    EXPECT_TRUE(MenuEnabled(IDM_OPEN) && MenuEnabled(IDM_DFT) && MenuEnabled(IDM_ABOUT));
    ExpectShown(make_picture(0, 0));
}

TEST_F(Shell, OpenShowsThePictureOneToOne) {
    const Picture p = Gradient(64, 48);
    Open(Save("gradient.bmp", p));
    const auto od = hl::open_dialogs();
    ASSERT_EQ(od.size(), 1u);
    EXPECT_EQ(od[0].owner, g_hwnd);
    ASSERT_EQ(od[0].filters.size(), 2u);
    EXPECT_EQ(od[0].filters[0], std::make_pair(std::u16string(u"Bitmap Files (*.BMP)"), std::u16string(u"*.bmp")));
    EXPECT_EQ(od[0].filters[1], std::make_pair(std::u16string(u"All Files (*.*)"), std::u16string(u"*.*")));
    EXPECT_EQ(od[0].selected_filter, 0);
    EXPECT_EQ(od[0].default_ext, u"bmp");
    EXPECT_EQ(Text(g_szFileName), U16(dir_.path("gradient.bmp")));
    ExpectShown(p);
    ExpectCursorSettled();
    EXPECT_TRUE(hl::message_boxes().empty());

    // Cancelling the next Open keeps the picture and the path.
    hl::script_open_cancel();
    ASSERT_TRUE(hl::choose_menu_item(g_hwnd, IDM_OPEN));
    ASSERT_TRUE(hl::pump_until([] { return hl::open_dialogs().size() == 2; }));
    hl::pump_pending();
    EXPECT_EQ(Text(g_szFileName), U16(dir_.path("gradient.bmp")));
    EXPECT_EQ(hl::open_dialogs()[1].initial_name, U16(dir_.path("gradient.bmp")));
    ExpectShown(p);
}

TEST_F(Shell, OpenOfANonBitmapWarnsAndShowsWhite) {
    Open(Save("gradient.bmp", Gradient(20, 20)));
    save_file(dir_.path("notes.bmp"), {'h', 'e', 'l', 'l', 'o'});
    hl::script_open_dialog(U16(dir_.path("notes.bmp")));
    ASSERT_TRUE(hl::choose_menu_item(g_hwnd, IDM_OPEN));
    ASSERT_TRUE(hl::pump_until([] { return hl::message_boxes().size() == 1 && hl::message_boxes()[0].answer; }));
    const auto box = hl::message_boxes()[0];
    EXPECT_EQ(box.owner, g_hwnd);
    EXPECT_EQ(box.text, u"Cannot load DIB file");
    EXPECT_EQ(box.caption, u"Kelvane");
    EXPECT_EQ(box.type, UINT(MB_ICONWARNING));
    EXPECT_EQ(g_hBitmap, nullptr);
    EXPECT_EQ(Text(g_szFileName), U16(dir_.path("notes.bmp")));
    ExpectShown(make_picture(0, 0));
    ExpectCursorSettled();
}

// A picture whose section the memory at hand cannot hold gets the warning
// of a file that is no bitmap, and the window goes on.
TEST_F(Shell, OpenOfAPictureTooLargeForTheMemoryWarns) {
    // 12 KB whose valid header declares 26754 x 26754 at 24 bits: a section
    // of nearly 2 GB, more than the address space left below.
    std::vector<uint8_t> file = encode_bmp24(Gradient(60, 60));
    file.resize(12 * 1024, 0x80);
    const uint32_t side = 26754, bytes = (side * 3 + 3) / 4 * 4 * side;
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
    };
    put32(2, 54 + bytes);
    put32(18, side);
    put32(22, side);
    put32(34, bytes);
    save_file(dir_.path("huge.bmp"), file);

    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    ASSERT_GT(pages, 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit low = old;
    low.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < low.rlim_cur) low.rlim_cur = old.rlim_cur;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &low), 0);
    hl::script_open_dialog(U16(dir_.path("huge.bmp")));
    const bool chosen = hl::choose_menu_item(g_hwnd, IDM_OPEN);
    const bool warned =
        chosen && hl::pump_until([] { return hl::message_boxes().size() == 1 && hl::message_boxes()[0].answer; });
    setrlimit(RLIMIT_AS, &old);
    ASSERT_TRUE(warned);
    EXPECT_EQ(hl::message_boxes()[0].text, u"Cannot load DIB file");
    EXPECT_EQ(hl::message_boxes()[0].type, UINT(MB_ICONWARNING));
    EXPECT_EQ(g_hBitmap, nullptr);
    ExpectShown(make_picture(0, 0));
    ExpectCursorSettled();

    // With the memory back, the same file opens; its top rows, which it does not hold, are black.
    Open(dir_.path("huge.bmp"));
    ASSERT_NE(g_hBitmap, nullptr);
    const hl::Pixels px = hl::client_pixels(g_hwnd);
    ASSERT_GT(px.width, 0);
    EXPECT_EQ(px.at(0, 0), 0xFF000000u);
    EXPECT_EQ(px.at(px.width - 1, px.height - 1), 0xFF000000u);
}

TEST_F(Shell, DftShowsTheSpectrumAndSizesTheWindow) {
    struct Case {
        int side, outer_height;
    };
    for (Case c : {Case{250, 312}, Case{512, 640}}) {
        hl::clear_records();
        const RECT before = Outer();
        Open(Save("picture.bmp", Gradient(c.side, c.side)));
        RunDft();
        ASSERT_TRUE(hl::pump_until([&] { return Outer().right - Outer().left == c.side; }, 30000));
        const auto boxes = hl::message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, g_hwnd);
        EXPECT_EQ(boxes[0].text, u"Takes few minutes...");
        EXPECT_EQ(boxes[0].caption, u"Please wait");
        EXPECT_EQ(boxes[0].type, UINT(0x10040));
        EXPECT_EQ(g_dftWidth, c.side);
        const RECT r = Outer();
        EXPECT_EQ(r.bottom - r.top, c.outer_height);
        EXPECT_EQ(r.left, before.left);
        EXPECT_EQ(r.top, before.top);
        EXPECT_TRUE(MenuEnabled(IDM_OPEN) && MenuEnabled(IDM_DFT));
        // The window shows dft.bmp as written, over what the client area holds.
        bmpfile spectrum;
        ASSERT_EQ(spectrum.read("dft.bmp"), 0);
        Picture shown = make_picture(c.side, c.side);
        for (int y = 0; y < c.side; ++y)
            for (int x = 0; x < c.side; ++x) {
                const int row = c.side - 1 - y;
                shown.at(x, y) = {spectrum.red[row][x], spectrum.green[row][x], spectrum.blue[row][x]};
            }
        ExpectShown(shown);
        ExpectCursorSettled();
        SetWindowPos(g_hwnd, nullptr, 0, 0, 550, 550, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// A failed job says why in a warning box, keeps the commands greyed while the
// box is up, then gives them back.
TEST_F(Shell, FailedJobsWarnThenEnableTheCommands) {
    std::vector<uint8_t> eight_bit = encode_bmp24(Gradient(8, 8));
    eight_bit[28] = 8;
    struct Case {
        const char* what;
        std::vector<uint8_t> picture;  // empty: no Open before "&DFT"
        bool output_blocked;
        std::u16string text;
        uint64_t machine_memory = 0;  // 0: the machine's own
        bool removed_after_open = false;
    };
    const std::u16string path = U16(dir_.path("in.bmp"));
    const uint64_t reference_need = dft_peak_bytes(8, DftEngine::reference, 0);
    const Case cases[] = {
        {"no picture opened",
         {},
         false,
         u"Cannot read the picture (no picture opened):\nchoose a picture with File > Open first"},
        {"8-bit picture", eight_bit, false, u"Cannot read the picture " + path + u":\nWorks only for 24bpp image"},
        {"odd side", encode_bmp24(Gradient(7, 7)), false,
         u"Cannot read the picture " + path + u":\nthis BMP of 7 x 7 pixels has an odd side, which is not supported"},
        {"picture removed after Open", encode_bmp24(Gradient(8, 8)), false,
         u"Cannot read the picture " + path + u":\ncannot open: " + U16(std::strerror(ENOENT)), 0, true},
        {"dft.bmp cannot be replaced", encode_bmp24(Gradient(8, 8)), true,
         u"Cannot write dft.bmp:\nCannot write file: Is a directory"},
        {"memory for no engine", encode_bmp24(Gradient(8, 8)), false,
         u"Cannot transform the picture " + path +
             u":\nNot enough memory: an 8 x 8 picture needs 0.1 GB, this machine has 0.0 GB",
         1000},
        {"memory for the reference engine, not the window's", encode_bmp24(Gradient(8, 8)), false,
         u"Cannot transform the picture " + path +
             u":\nNot enough memory: an 8 x 8 picture needs 0.1 GB, this machine has 0.0 GB",
         reference_need},
    };
    for (const Case& c : cases) {
        hl::clear_records();
        if (!c.picture.empty()) {
            save_file(dir_.path("in.bmp"), c.picture);
            Open(dir_.path("in.bmp"));
            hl::clear_records();
            if (c.removed_after_open) std::filesystem::remove(dir_.path("in.bmp"));
        }
        if (c.output_blocked) std::filesystem::create_directory("dft.bmp");
        MachineMemory::set(c.machine_memory);
        bool greyed_during_box = false;
        hl::set_modal_hook([&](const hl::ModalContext& m) {
            if (m.kind == hl::ModalKind::MessageBox && hl::message_boxes().size() == 2)
                greyed_during_box = !MenuEnabled(IDM_OPEN) && !MenuEnabled(IDM_DFT);
            return false;
        });
        ASSERT_TRUE(hl::choose_menu_item(g_hwnd, IDM_DFT));
        ASSERT_TRUE(
            hl::pump_until([] { return hl::message_boxes().size() == 2 && hl::message_boxes()[1].answer; }, 30000))
            << c.what;
        hl::set_modal_hook([](const hl::ModalContext&) { return false; });
        MachineMemory::set(0);
        const auto box = hl::message_boxes()[1];
        EXPECT_EQ(box.text, c.text) << c.what;
        EXPECT_EQ(box.caption, u"Kelvane") << c.what;
        EXPECT_EQ(box.type, UINT(MB_ICONWARNING)) << c.what;
        EXPECT_EQ(box.owner, g_hwnd) << c.what;
        EXPECT_TRUE(greyed_during_box) << c.what;
        EXPECT_TRUE(MenuEnabled(IDM_OPEN) && MenuEnabled(IDM_DFT)) << c.what;
        std::filesystem::remove("dft.bmp");
    }
}

TEST_F(Shell, AboutBoxClosesOnOkAndEscButNotOnIdok) {
    for (hl::Key key : {hl::Key::Enter, hl::Key::Escape}) {
        hl::clear_records();
        bool survived_idok = false;
        hl::set_modal_hook([&](const hl::ModalContext& m) {
            if (m.kind != hl::ModalKind::Dialog) return false;
            SendMessageW(m.window, WM_COMMAND, IDOK, 0);
            survived_idok = !hl::dialogs().back().ended;
            hl::script_dialog_key(key);
            return false;
        });
        ASSERT_TRUE(hl::choose_menu_item(g_hwnd, IDM_ABOUT));
        ASSERT_TRUE(hl::pump_until([] { return !hl::dialogs().empty() && hl::dialogs().back().ended; }));
        const hl::DialogRecord d = hl::dialogs().back();
        EXPECT_TRUE(survived_idok);
        EXPECT_EQ(d.template_name, u"AboutBox");
        EXPECT_EQ(d.owner, g_hwnd);
        EXPECT_EQ(d.result, 0);
        // No caption, and the box's client area at the owner's client top-left.
        POINT origin{0, 0};
        ClientToScreen(g_hwnd, &origin);
        EXPECT_EQ(d.client.left, origin.x);
        EXPECT_EQ(d.client.top, origin.y);
        EXPECT_EQ(d.style & DWORD(0x800000C8), DWORD(0x800000C8));
        EXPECT_EQ(d.style & WS_CAPTION, DWORD(0));
        ASSERT_EQ(d.controls.size(), 3u);
        EXPECT_EQ(d.controls[0].id, IDC_ABOUT_OK);
        EXPECT_EQ(d.controls[0].text, u"OK");
        EXPECT_EQ(d.controls[1].text, u"Kelvane APP");
        EXPECT_EQ(d.controls[2].text, u"v 1.0.0.0");
        EXPECT_EQ(d.focus_after_init, d.controls[0].hwnd);
    }
}

// A job that ends while the About box is open is carried out behind it.
TEST_F(Shell, CompletionIsHandledBehindTheAboutBox) {
    Open(Save("picture.bmp", Gradient(64, 64)));
    bool resized_while_open = false;
    hl::set_modal_hook([&](const hl::ModalContext& m) {
        if (m.kind != hl::ModalKind::Dialog) return false;
        if (m.round == 0) StartDftJob();                      // the job runs while the box is up
        if (Outer().right - Outer().left != 64) return true;  // keep the box open, go on dispatching
        resized_while_open = !hl::dialogs().back().ended;
        return false;
    });
    ASSERT_TRUE(hl::choose_menu_item(g_hwnd, IDM_ABOUT));
    ASSERT_TRUE(hl::pump_until([] { return !hl::dialogs().empty() && hl::dialogs().back().ended; }, 30000));
    EXPECT_TRUE(resized_while_open);
    EXPECT_EQ(g_dftWidth, 64);
    EXPECT_TRUE(MenuEnabled(IDM_OPEN) && MenuEnabled(IDM_DFT));
}

TEST_F(Shell, LongestPathIsConvertedWhole) {
    // 259 characters in all, the most the Open dialog returns.
    std::string path = dir_.path("");
    while (path.size() < 259 - 40) {
        path += std::string(std::min<size_t>(100, 259 - 40 - path.size()), 'd') + "/";
    }
    std::filesystem::create_directories(path);
    path += std::string(259 - path.size() - 4, 'p') + ".bmp";
    ASSERT_EQ(path.size(), 259u);
    Open(Save(std::filesystem::relative(path, dir_.path("")).string(), Gradient(16, 16)));
    RunDft();
    ASSERT_TRUE(hl::pump_until([] { return g_dftWidth == 16 && Outer().right - Outer().left == 16; }, 30000));
    EXPECT_EQ(hl::message_boxes().size(), 1u);
}

// 259 UTF-16 units again, nearly all of them three bytes in UTF-8 and the
// last ones surrogate pairs, four bytes each: the job's 8-bit copy of the
// path, three bytes a unit, still holds it whole.
TEST_F(Shell, LongestPathOfCjkAndEmojiIsConvertedWhole) {
    std::u16string path = U16(dir_.path(""));
    const std::u16string emoji = u"\U0001F339", tail = emoji + emoji + u".bmp";
    while (path.size() < 259 - 90) path += std::u16string(80, u'\x65E5') + u"/";  // 240 bytes a folder
    std::filesystem::create_directories(std::filesystem::path(path));
    path += std::u16string(259 - path.size() - tail.size(), u'\x0416') + tail;
    ASSERT_EQ(path.size(), 259u);
    const std::filesystem::path file(path);
    save_file(file.string(), encode_bmp24(Gradient(16, 16)));
    hl::script_open_dialog(path);
    ASSERT_TRUE(hl::choose_menu_item(g_hwnd, IDM_OPEN));
    ASSERT_TRUE(hl::pump_until([] { return !hl::open_dialogs().empty() && hl::open_dialogs().back().result; }));
    RunDft();
    ASSERT_TRUE(hl::pump_until([] { return g_dftWidth == 16 && Outer().right - Outer().left == 16; }, 30000));
    EXPECT_TRUE(std::filesystem::exists(file.parent_path() / "dft.bmp"));
}

// An 8-bit BMP with a 256-entry colour table: entry i is (i, 255 - i, 7).
std::vector<uint8_t> EightBitBmp(int w, int h) {
    const size_t row = (size_t(w) + 3) / 4 * 4;
    std::vector<uint8_t> v(14 + 40 + 1024 + row * size_t(h), 0);
    auto put32 = [&](size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
    };
    v[0] = 'B';
    v[1] = 'M';
    put32(2, uint32_t(v.size()));
    put32(10, 14 + 40 + 1024);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    v[26] = 1;
    v[28] = 8;
    for (int i = 0; i < 256; ++i) {
        v[54 + 4 * size_t(i)] = 7;                     // blue
        v[54 + 4 * size_t(i) + 1] = uint8_t(255 - i);  // green
        v[54 + 4 * size_t(i) + 2] = uint8_t(i);        // red
    }
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) v[14 + 40 + 1024 + row * size_t(r) + size_t(c)] = uint8_t(r * 16 + c);
    return v;
}

TEST_F(Shell, LoaderTurnsBmpFilesIntoBitmapsOrRefuses) {
    const std::vector<uint8_t> good = encode_bmp24(Gradient(6, 6));
    auto patched = [&](size_t at, uint32_t x) {
        std::vector<uint8_t> v = good;
        for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
        return v;
    };
    std::vector<uint8_t> not_bm = good;
    not_bm[0] = 'X';
    std::vector<uint8_t> no_table = EightBitBmp(4, 4);
    for (int i = 0; i < 4; ++i) no_table[10 + size_t(i)] = uint8_t(54 >> (8 * i));  // table claimed, not there
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;  // empty: no file
        bool loads;
    };
    const Case cases[] = {
        {"missing file", {}, false},
        {"shorter than a file header", {'B', 'M', 0, 0, 0}, false},
        {"not BM", not_bm, false},
        {"bfOffBits below 14", patched(10, 10), false},
        {"bfOffBits 4 GB past a file of 126 bytes", patched(10, 0xFFFFFF00), false},
        {"info block shorter than its header", patched(10, 14 + 20), false},
        {"8-bit without its colour table", no_table, false},
        {"24-bit", good, true},
        {"pixels cut short", std::vector<uint8_t>(good.begin(), good.end() - 30), true},
        {"bfSize below bfOffBits", patched(2, 20), true},
    };
    for (const Case& c : cases) {
        const std::string path = dir_.path("case.bmp");
        std::filesystem::remove(path);
        if (!c.bytes.empty()) save_file(path, c.bytes);
        HBITMAP bm = LoadDibFile(reinterpret_cast<LPCWSTR>(U16(path).c_str()));
        EXPECT_EQ(bm != nullptr, c.loads) << c.what;
        if (bm) DeleteObject(bm);
    }
}

// What the loader makes is painted 1:1: a 24-bit file as written, a cut-short
// one with black where the file ends, an 8-bit one through its colour table.
TEST_F(Shell, LoadedBitmapsPaintAsTheFileSays) {
    const Picture full = Gradient(6, 6);
    std::vector<uint8_t> cut = encode_bmp24(full);
    cut.resize(cut.size() - 3 * 20);  // the last three stored rows of 20 bytes: the top of the picture
    Picture cut_shown = full;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) cut_shown.at(x, y) = {0, 0, 0};
    Picture eight = make_picture(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const int i = (2 - y) * 16 + x;  // stored rows are bottom-up
            eight.at(x, y) = {uint8_t(i), uint8_t(255 - i), 7};
        }
    const std::pair<std::vector<uint8_t>, Picture> cases[] = {
        {encode_bmp24(full), full}, {cut, cut_shown}, {EightBitBmp(5, 3), eight}};
    int index = 0;
    for (const auto& [bytes, shown] : cases) {
        SCOPED_TRACE("case " + std::to_string(index++));
        save_file(dir_.path("p.bmp"), bytes);
        ShowBitmapFile(reinterpret_cast<LPCWSTR>(U16(dir_.path("p.bmp")).c_str()));
        ShowCursor(FALSE);
        ASSERT_NE(g_hBitmap, nullptr);
        BITMAP info;
        ASSERT_NE(GetObjectW(g_hBitmap, sizeof(BITMAP), &info), 0);
        EXPECT_EQ(info.bmWidth, shown.width);
        EXPECT_EQ(info.bmHeight, shown.height);
        InvalidateRect(g_hwnd, nullptr, TRUE);
        ExpectShown(shown);
    }
}

TEST_F(Shell, TitleShowsTheProgressOfALongJob) {
    struct Case {
        WPARAM percent;
        std::u16string title;
    };
    for (Case c : {Case{42, u"Kelvane - DFT 42%"}, Case{7, u"Kelvane - DFT 7%"}, Case{100, u"Kelvane - DFT 100%"},
                   Case{WPARAM(-1), u"Kelvane"}}) {
        PostMessageW(g_hwnd, WM_APP_DFT_PROGRESS, c.percent, 0);
        hl::pump_pending();
        WCHAR title[64];
        GetWindowTextW(g_hwnd, title, 64);
        EXPECT_EQ(Text(title), c.title);
    }
}

TEST(WindowSizeRule, OuterHeightIsWidthPlusAQuarter) {
    EXPECT_EQ(DftWindowHeight(512), 640);
    EXPECT_EQ(DftWindowHeight(250), 312);
    EXPECT_EQ(DftWindowHeight(2), 2);
}

}  // namespace

// --kelvane-backend=qt|headless; Qt runs without a display here.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--kelvane-backend=", 0) == 0) setenv("KELVANE_BACKEND", arg.c_str() + 18, 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return RUN_ALL_TESTS();
}
