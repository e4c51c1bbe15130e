#include "../core/core.h"
namespace kelvane::core {
std::unique_ptr<Backend> make_qt_backend(int*, char**, std::string& error) {
  error = "the Qt backend is not built yet";
  return nullptr;
}
}
