// The platform's side of declarations.h.
#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "declarations.h"

namespace {
template <typename T>
long long as_number(T v) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<long long>(reinterpret_cast<intptr_t>(v));
    } else {
        return static_cast<long long>(v);
    }
}
}  // namespace

std::vector<Declared> platform_constants() {
#define K(name) {#name, as_number(name)},
    return {
#include "layer_constants.inc"
    };
#undef K
}

std::vector<Declared> platform_records() {
#define R(type) {#type, static_cast<long long>(sizeof(type))},
#define F(type, field) {#type "." #field, static_cast<long long>(offsetof(type, field))},
    return {
#include "declared_records.inc"
    };
#undef R
#undef F
}
