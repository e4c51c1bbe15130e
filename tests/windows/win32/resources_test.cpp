// kelvane.exe's resources as Windows sees them: the menu, the About box
// template, the manifest and the version, each in English (United States);
// and the manifest of both programs as Windows reads it when it starts one.
// Usage: resources_test PATH\kelvane.exe PATH\kelvane-dft.exe [gtest options]
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring g_exe_path;
std::wstring g_dft_exe_path;
const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = LoadLibraryExW(g_exe_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(exe_, nullptr) << "cannot load the program, error " << GetLastError();
    }
    void TearDown() override {
        if (exe_) FreeLibrary(exe_);
    }

    // The bytes of one resource, stored under the given language only.
    std::vector<uint8_t> bytes(LPCWSTR type, LPCWSTR name) {
        std::vector<WORD> langs;
        EnumResourceLanguagesW(
            exe_, type, name,
            [](HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR out) -> BOOL {
                reinterpret_cast<std::vector<WORD>*>(out)->push_back(lang);
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&langs));
        EXPECT_EQ(langs, std::vector<WORD>{kEnglishUs}) << "languages of the resource";
        HRSRC found = FindResourceExW(exe_, type, name, kEnglishUs);
        if (!found) return {};
        const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(exe_, found)));
        return std::vector<uint8_t>(data, data + SizeofResource(exe_, found));
    }

    HMODULE exe_ = nullptr;
};

std::wstring menu_text(HMENU menu, UINT pos) {
    WCHAR text[64] = {};
    GetMenuStringW(menu, pos, text, 64, MF_BYPOSITION);
    return text;
}

TEST_F(Resources, MenuHasFileIpAndHelp) {
    ASSERT_FALSE(bytes(RT_MENU, L"KELVANE").empty());
    HMENU bar = LoadMenuW(exe_, L"Kelvane");
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 3);

    struct Popup {
        const wchar_t* title;
        const wchar_t* item;
        UINT id;
    };
    const Popup popups[] = {{L"&File", L"&Open", 50001}, {L"&IP", L"&DFT", 50002}};
    for (UINT pos = 0; pos < 2; ++pos) {
        SCOPED_TRACE(testing::Message() << "menu bar entry " << pos);
        EXPECT_EQ(menu_text(bar, pos), popups[pos].title);
        HMENU sub = GetSubMenu(bar, int(pos));
        ASSERT_NE(sub, nullptr);
        ASSERT_EQ(GetMenuItemCount(sub), 1);
        EXPECT_EQ(menu_text(sub, 0), popups[pos].item);
        EXPECT_EQ(GetMenuItemID(sub, 0), popups[pos].id);
        EXPECT_EQ(GetMenuState(sub, 0, MF_BYPOSITION), UINT(MF_STRING | MF_ENABLED));
        EXPECT_EQ(GetMenuState(bar, pos, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED), 0u);
    }
    // "&Help" is a command directly on the bar.
    EXPECT_EQ(menu_text(bar, 2), L"&Help");
    EXPECT_EQ(GetSubMenu(bar, 2), nullptr);
    EXPECT_EQ(GetMenuItemID(bar, 2), 50004u);
    EXPECT_EQ(GetMenuState(bar, 2, MF_BYPOSITION), UINT(MF_STRING | MF_ENABLED));
    DestroyMenu(bar);
}

// Reads an extended dialog template field by field.
class TemplateReader {
public:
    explicit TemplateReader(const std::vector<uint8_t>& b) : b_(b) {}
    bool ok() const { return ok_; }
    uint16_t word() { return uint16_t(take(2)); }
    uint32_t dword() { return uint32_t(take(4)); }
    int16_t coord() { return int16_t(word()); }
    uint8_t byte() { return uint8_t(take(1)); }
    // A string, or an ordinal shown as "#n".
    std::wstring sz_or_ord() {
        uint16_t first = word();
        if (first == 0xFFFF) return L"#" + std::to_wstring(word());
        std::wstring s;
        for (uint16_t c = first; ok_ && c != 0; c = word()) s += wchar_t(c);
        return s;
    }
    void align_dword() { at_ = (at_ + 3) & ~size_t(3); }
    bool at_end() const { return at_ >= b_.size(); }

private:
    uint64_t take(size_t n) {
        if (at_ + n > b_.size()) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t(b_[at_ + i]) << (8 * i);
        at_ += n;
        return v;
    }
    const std::vector<uint8_t>& b_;
    size_t at_ = 0;
    bool ok_ = true;
};

TEST_F(Resources, AboutBoxTemplate) {
    const std::vector<uint8_t> t = bytes(RT_DIALOG, L"ABOUTBOX");
    ASSERT_FALSE(t.empty());
    // The name is matched without regard to case, as DialogBoxParamW does.
    EXPECT_NE(FindResourceW(exe_, L"AboutBox", RT_DIALOG), nullptr);

    TemplateReader r(t);
    EXPECT_EQ(r.word(), 1) << "dlgVer";
    EXPECT_EQ(r.word(), 0xFFFF) << "signature of an extended template";
    EXPECT_EQ(r.dword(), 0u) << "helpID";
    EXPECT_EQ(r.dword(), 0u) << "exStyle";
    EXPECT_EQ(r.dword(), 0x800000C8u) << "WS_POPUP | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS";
    const uint16_t count = r.word();
    EXPECT_EQ(count, 3);
    EXPECT_EQ(r.coord(), 0);
    EXPECT_EQ(r.coord(), 0);
    EXPECT_EQ(r.coord(), 185);
    EXPECT_EQ(r.coord(), 93);
    EXPECT_EQ(r.sz_or_ord(), L"") << "menu";
    EXPECT_EQ(r.sz_or_ord(), L"") << "class";
    EXPECT_EQ(r.sz_or_ord(), L"") << "title";
    EXPECT_EQ(r.word(), 8) << "point size";
    EXPECT_EQ(r.word(), 400) << "weight";
    EXPECT_EQ(r.byte(), 0) << "italic";
    EXPECT_EQ(r.byte(), 0) << "character set";
    EXPECT_EQ(r.sz_or_ord(), L"MS Shell Dlg");

    struct Control {
        uint32_t style;
        int16_t x, y, cx, cy;
        uint32_t id;
        const wchar_t* cls;  // 0x0080 Button, 0x0082 Static
        const wchar_t* text;
    };
    const Control controls[] = {
        {0x50010000, 68, 57, 50, 14, 1000, L"#128", L"OK"},
        {0x50020000, 65, 22, 54, 8, 0xFFFFFFFF, L"#130", L"Kelvane APP"},
        {0x50020000, 23, 36, 142, 8, 0xFFFFFFFF, L"#130", L"v 1.0.0.0"},
    };
    for (int i = 0; i < count && i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "control " << i);
        const Control& c = controls[i];
        r.align_dword();
        EXPECT_EQ(r.dword(), 0u) << "helpID";
        EXPECT_EQ(r.dword(), 0u) << "exStyle";
        EXPECT_EQ(r.dword(), c.style);
        EXPECT_EQ(r.coord(), c.x);
        EXPECT_EQ(r.coord(), c.y);
        EXPECT_EQ(r.coord(), c.cx);
        EXPECT_EQ(r.coord(), c.cy);
        EXPECT_EQ(r.dword(), c.id);
        EXPECT_EQ(r.sz_or_ord(), c.cls);
        EXPECT_EQ(r.sz_or_ord(), c.text);
        EXPECT_EQ(r.word(), 0) << "creation data";
    }
    EXPECT_TRUE(r.ok()) << "the template ends early";
    r.align_dword();
    EXPECT_TRUE(r.at_end()) << "bytes after the last control";
}

TEST_F(Resources, ManifestAsksForTheInvokersRights) {
    const std::vector<uint8_t> m = bytes(RT_MANIFEST, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(m.empty());
    const std::string text(m.begin(), m.end());
    EXPECT_NE(text.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("requireAdministrator"), std::string::npos);
    EXPECT_EQ(text.find("highestAvailable"), std::string::npos);
}

TEST_F(Resources, Version1000) {
    bytes(RT_VERSION, MAKEINTRESOURCEW(1));  // language check
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(g_exe_path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(g_exe_path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
    ASSERT_GE(len, 4u);
    EXPECT_EQ(translation[0], kEnglishUs);
    EXPECT_EQ(translation[1], 1200) << "UTF-16";
    for (const wchar_t* key : {L"FileVersion", L"ProductVersion"}) {
        WCHAR* value = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
        ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &len)) << key;
        EXPECT_EQ(std::wstring(value), L"1.0.0.0") << key;
    }
}

// One setting of a program's manifest, read through an activation context
// made from the program's manifest resource, as the loader reads it when the
// program starts; empty when it is not set.
std::wstring manifest_setting(const std::wstring& exe, const wchar_t* name_space, const wchar_t* name) {
    ACTCTXW actctx{};
    actctx.cbSize = sizeof actctx;
    actctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    actctx.lpSource = exe.c_str();
    actctx.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&actctx);
    if (context == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no activation context from the manifest, error " << GetLastError();
        return {};
    }
    WCHAR value[64] = {};
    SIZE_T written = 0;
    const bool found = QueryActCtxSettingsW(0, context, name_space, name, value, 64, &written);
    ReleaseActCtx(context);
    return found ? value : L"";
}

// File names outside the system's ANSI code page reach both programs whole
// (their command line, their 8-bit copies of paths, fopen) only with UTF-8
// as the process's code page.
TEST(Manifests, BothProgramsRunWithTheUtf8CodePage) {
    for (const std::wstring* exe : {&g_exe_path, &g_dft_exe_path}) {
        SCOPED_TRACE(testing::Message() << "program " << exe->c_str());
        EXPECT_EQ(manifest_setting(*exe, L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage"),
                  L"UTF-8");
    }
}

// This test program carries kelvane-dft.exe's resource script: the platform
// honours the setting when it starts a process.
TEST(Manifests, AProcessWithTheManifestRunsInCodePage65001) { EXPECT_EQ(GetACP(), 65001u); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fputs("usage: resources_test PATH\\kelvane.exe PATH\\kelvane-dft.exe [gtest options]\n", stderr);
        return 64;
    }
    g_exe_path = argv[1];
    g_dft_exe_path = argv[2];
    return RUN_ALL_TESTS();
}
