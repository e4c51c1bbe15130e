// The vector sets that the engine's kernels come in, and which of them this
// processor runs, asked of it once. Whether a set is built into the program
// is each kernel file's own matter (KELVANE_HAVE_AVX2, KELVANE_HAVE_AVX512,
// cmake/vector_variants.cmake); a picker takes a set that is built and that
// the processor runs.
#pragma once

enum class VectorSet { baseline, avx2, avx512 };

// Out of line: a header's inline copy might be compiled, and linked, from
// a file built for a wider set than this processor has.
bool processor_runs(VectorSet set);
