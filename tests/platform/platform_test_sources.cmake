# The Win32 layer's scenarios, in one list for the two builds that run them:
# tests/platform on the layer's backends, and tests/windows/win32 on the real
# Win32 under Wine. Paths are relative to this folder; the entry that picks a
# backend (platform_test_main.cpp) is not a scenario and is not listed.
set(KELVANE_PLATFORM_SCENARIOS
  test_window.cpp message_loop_test.cpp window_test.cpp dib_section_test.cpp modal_test.cpp open_dialog_test.cpp
  demo_test.cpp)
