// Choosing and starting the backend.
#include "core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelvane::core {

namespace {
std::unique_ptr<Backend>& backend_slot() {
  static std::unique_ptr<Backend>* b = new std::unique_ptr<Backend>;  // outlives detached threads
  return *b;
}
std::mutex& init_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
}  // namespace

bool backend_ready() { return backend_slot() != nullptr; }

Backend& backend() {
  if (!backend_slot()) {
    // A test that uses the layer without starting it gets the headless backend.
    std::lock_guard lock(init_mutex());
    if (!backend_slot()) backend_slot() = make_headless_backend();
  }
  return *backend_slot();
}

}  // namespace kelvane::core

using namespace kelvane::core;

bool kelvane_platform_init(int* argc, char** argv, KelvaneBackend which) {
  std::lock_guard lock(init_mutex());
  if (backend_slot()) return true;
  if (which == KelvaneBackend::FromEnvironment) {
    const char* env = std::getenv("KELVANE_BACKEND");
    if (!env || !*env || std::strcmp(env, "qt") == 0) {
      which = KelvaneBackend::Qt;
    } else if (std::strcmp(env, "headless") == 0) {
      which = KelvaneBackend::Headless;
    } else {
      std::fprintf(stderr, "kelvane: KELVANE_BACKEND must be qt or headless, not \"%s\"\n", env);
      return false;
    }
  }
  if (which == KelvaneBackend::Headless) {
    backend_slot() = make_headless_backend();
    return true;
  }
  std::string error;
  auto qt = make_qt_backend(argc, argv, error);
  if (!qt) {
    std::fprintf(stderr, "kelvane: %s\n", error.c_str());
    return false;
  }
  backend_slot() = std::move(qt);
  return true;
}

void kelvane_platform_shutdown() {
  std::unique_ptr<Backend> b;
  {
    std::lock_guard lock(init_mutex());
    if (!backend_slot()) return;
    for (auto& obj : handles().all(Kind::Window)) {
      auto w = std::static_pointer_cast<Window>(obj);
      if (!(w->style & WS_CHILD) && w->thread_id == GetCurrentThreadId()) DestroyWindow(w->hwnd());
    }
    backend_slot()->shutdown();
    b = std::move(backend_slot());
  }
  // Workers still in a message box keep the backend object until they wake;
  // it is released at exit instead of here.
  static std::vector<std::unique_ptr<Backend>>* retired = new std::vector<std::unique_ptr<Backend>>;
  retired->push_back(std::move(b));
}

KelvaneBackend kelvane_platform_backend() {
  return backend_ready() ? backend().kind() : KelvaneBackend::FromEnvironment;
}
