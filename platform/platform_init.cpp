// Choosing and starting the backend: the one place that knows them all.
#include "core/core.h"
#include "headless/headless_backend.h"
#include "qt/qt_backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kelvane::core;

bool kelvane_platform_init(int* argc, char** argv, KelvaneBackend which) {
  if (backend_ready()) return true;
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
    install_backend(make_headless_backend());
    return true;
  }
  std::string error;
  auto qt = make_qt_backend(argc, argv, error);
  if (!qt) {
    std::fprintf(stderr, "kelvane: %s\n", error.c_str());
    return false;
  }
  install_backend(std::move(qt));
  return true;
}
