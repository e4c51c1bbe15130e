/*
 * Builds a transform plan for one length and runs it over batches of sequences. The constructor
 * picks mixed radix or Bluestein from the factors of n, makes that method's tables and error
 * bound, and keeps a pointer to a kernel set chosen once per process. Every transform then goes
 * through Impl::run, which cuts the range of sequences into strips and hands each to a kernel.
 * Calls only read the plan, so they share nothing but those tables; the scratch comes from the
 * caller.
 */
#include <memory>
#include "fft_plan.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "fft_kernels.h"
#include "fft_tables.h"
#include "vector_sets.h"

namespace fft {

namespace {
// The sets this processor runs, baseline first, widest last.
struct UsableSets {
    // Only the first count entries are set, so every index must stay below count.
    const KernelSet* sets[3];
    int count = 0;
    UsableSets() {
        sets[count++] = &kBaselineFft;
#if defined(KELVANE_HAVE_AVX2)
        if (processor_runs(VectorSet::avx2)) sets[count++] = &kAvx2Fft;
#endif
#if defined(KELVANE_HAVE_AVX512)
        if (processor_runs(VectorSet::avx512)) sets[count++] = &kAvx512Fft;
#endif
    }
};
const UsableSets& usable_sets() {
    // Built on the first call, once even if several threads arrive together; plans keep pointers
    // taken from it.
    static const UsableSets sets;
    return sets;
}
}  // namespace

const KernelSet& best_kernels() { return *usable_sets().sets[usable_sets().count - 1]; }

struct Plan::Impl {
    uint32_t n;
    bool bluestein;
    // Only one of radix and blue is filled, as bluestein says; Bluestein's inner transform has its
    // own radix tables inside blue.
    RadixTables radix;
    BluesteinTables blue;
    double bound;
    std::string method;
    const KernelSet* kernels;

    void run(const KernelSet& set, bool rows, double* re, double* im, size_t stride, size_t first, size_t last,
             double* scratch, const uint8_t* const* bytes = nullptr, const uint8_t* const* bytes_im = nullptr) const {
        for (size_t s = first; s < last;) {
            // Start at the set's preferred strip and step to later ones while the strip is wider
            // than what is left. Were the widths 8, 4 and 2 and 7 sequences left, the strips would
            // take 4, 2 and 1, the last one partly filled.
            unsigned i = rows ? set.widest_for_rows : set.widest_for_columns;
            while (i + 1 < 3 && set.strips[i].width > last - s) ++i;
            const StripKernels& k = set.strips[i];
            const StripArgs a{re,      im,    stride,  rows, s, unsigned(std::min<size_t>(k.width, last - s)),
                              scratch, bytes, bytes_im};
            if (bluestein) {
                k.bluestein(blue, a);
            } else {
                k.radix(radix, a);
            }
            s += a.count;
        }
    }
};

Plan::Plan(uint32_t n) : impl(nullptr) {
    // Zero must be refused before radices_of, whose loop of divisions by 4 never leaves 0.
    if (n == 0 || n > kMaxSize) throw std::invalid_argument("fft::Plan: the length must be from 1 to 2^27");
    // Held here until it is whole: a table that cannot be allocated leaves nothing behind.
    std::unique_ptr<Impl> made(new Impl);
    impl = made.get();
    impl->n = n;
    impl->kernels = &best_kernels();
    std::vector<uint32_t> radices = radices_of(n);
    // radices_of also returns nothing for n = 1, which is a mixed-radix plan with no passes; for
    // larger n, nothing means a prime factor above 13.
    impl->bluestein = radices.empty() && n > 1;
    if (!impl->bluestein) {
        impl->radix = make_radix_tables(n, radices);
        impl->bound = radix_error_factor(n, radices);
        impl->method = "mixed radix";
    } else {
        BluesteinSetup s = make_bluestein(n);
        // The passes hold pointers into the twiddles (make_radix_tables), so a copy would point
        // into s, which ends with this block.
        impl->blue = std::move(s.tables);
        radices = radices_of(impl->blue.inner.n);
        impl->bound = bluestein_error_factor(n, impl->blue.inner.n, radices, s.spectrum_max, s.spectrum_error);
        impl->method = "Bluestein over ";
        impl->method += std::to_string(impl->blue.inner.n);
        impl->method += ',';
    }
    // For n = 60 this gives "mixed radix 3 5 4"; for n = 17, whose inner length is 36, "Bluestein
    // over 36, 3 3 4".
    for (uint32_t r : radices) {
        impl->method += ' ';
        impl->method += std::to_string(r);
    }
    // Must follow the last step that can throw: ~Plan does not run for a constructor that fails,
    // and from here it is the one to delete impl.
    made.release();
}

Plan::~Plan() { delete impl; }

uint32_t Plan::size() const { return impl->n; }

double Plan::error_factor() const { return impl->bound; }

const char* Plan::method() const { return impl->method.c_str(); }

const char* Plan::kernels() const { return impl->kernels->name; }

unsigned Plan::strip_width() const { return strip_width_for_columns(); }

namespace {
// The widest strip of the sets a plan may run.
unsigned widest_strip() {
    unsigned width = 0;
    for (int k = 0; k < usable_sets().count; ++k) {
        for (const StripKernels& strip : usable_sets().sets[k]->strips) width = std::max(width, strip.width);
    }
    return width;
}
}  // namespace

// A call over `count` sequences takes no strip wider than count but the
// narrowest of a set, whichever set it runs.
size_t Plan::scratch_doubles(size_t count) const {
    unsigned width = 0;
    for (int k = 0; k < usable_sets().count; ++k)
        for (int i = 0; i < 3; ++i) {
            const unsigned w = usable_sets().sets[k]->strips[i].width;
            // With widths 8, 4 and 2, a count of 5 gives 4, and a count of 1 still gives 2, since
            // a partly filled strip is sized at its full width.
            if (w <= count || i == 2) width = std::max(width, w);
        }
    return impl->bluestein ? bluestein_work(impl->blue, width) : radix_work(impl->radix, width);
}

size_t Plan::scratch_doubles_for(uint32_t n) {
    const unsigned width = widest_strip();
    // At a width of 8, n = 60 needs 2 * 60 * 8 = 960 doubles, and n = 17 needs 4 * 36 * 8 = 1152.
    const bool bluestein = n > 1 && radices_of(n).empty();
    // A strip of the transform (radix_work), or of Bluestein's four rows of
    // the inner length make_bluestein takes (bluestein_work).
    return bluestein ? 4 * size_t(bluestein_size(n)) * width : 2 * size_t(n) * width;
}

unsigned Plan::strip_width_for_columns() { return best_kernels().strips[best_kernels().widest_for_columns].width; }

void Plan::columns(double* re, double* im, size_t stride, size_t first, size_t last, double* scratch) const {
    impl->run(*impl->kernels, false, re, im, stride, first, last, scratch);
}

void Plan::columns_of_bytes(const uint8_t* const* x, const uint8_t* const* y, double* re, double* im, size_t stride,
                            size_t first, size_t last, double* scratch) const {
    impl->run(*impl->kernels, false, re, im, stride, first, last, scratch, x, y);
}

void Plan::rows(double* re, double* im, size_t stride, size_t first, size_t last, double* scratch) const {
    impl->run(*impl->kernels, true, re, im, stride, first, last, scratch);
}

int Plan::vector_sets() { return usable_sets().count; }

void Plan::columns_with_set(int k, double* re, double* im, size_t stride, size_t first, size_t last,
                            double* scratch) const {
    // k is not checked: it must be from 0 to vector_sets() - 1.
    impl->run(*usable_sets().sets[k], false, re, im, stride, first, last, scratch);
}

void Plan::rows_with_set(int k, double* re, double* im, size_t stride, size_t first, size_t last,
                         double* scratch) const {
    impl->run(*usable_sets().sets[k], true, re, im, stride, first, last, scratch);
}

}  // namespace fft
