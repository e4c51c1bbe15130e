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

// The same shape over one block of rows * cols elements, row r at
// m[0] + r * cols, for code that strides across rows.
template <class T>
void allocate_block_matrix(T**& m, int rows, int cols) {
    m = new T*[size_t(rows)]();
    T* block = new T[size_t(rows) * size_t(cols)];
    for (int r = 0; r < rows; ++r) m[r] = block + size_t(r) * size_t(cols);
}

template <class T>
void release_block_matrix(T**& m) {
    if (!m) return;
    delete[] m[0];
    delete[] m;
    m = nullptr;
}
