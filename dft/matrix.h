// Row-table matrices of the engine: a table of row pointers, each row its own
// block. The table starts all-null, so a release after a failed allocation
// frees exactly the rows obtained.
#pragma once

#include <cstddef>

template <class T>
void allocate_matrix(T**& m, int rows, int cols) {
    m = new T*[size_t(rows)]();
    for (int r = 0; r < rows; ++r) m[r] = new T[size_t(cols)];
}

template <class T>
void release_matrix(T**& m, int rows) {
    if (!m) return;
    for (int r = 0; r < rows; ++r) delete[] m[r];
    delete[] m;
    m = nullptr;
}
