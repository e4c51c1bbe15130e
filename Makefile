# Kelvane. `make run` and `make test` install what is missing, then build.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test check bench fuzz windows clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build build -j $(JOBS)

# Only the two programs that it runs, not the tests.
run: configure
	cmake --build build -j $(JOBS) --target kelvane kelvane-dft
	@bash scripts/run.sh

test: build
	@bash scripts/test.sh

# The release build's own tests alone (no sanitizers, fuzzing, windows or
# packages): seconds, for the edit-build-test loop.
check: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/bench.sh

# Long fuzzing campaigns: FUZZ_SECONDS per target, FUZZ_JOBS processes.
fuzz: deps
	@bash scripts/fuzz.sh

windows: deps
	@bash scripts/build-windows.sh

# The Debian package (build/package/), the Windows zip and installer (build-windows/package/).
.PHONY: package
package: build
	@JOBS=$(JOBS) bash scripts/package.sh

clean:
	rm -rf build build-asan build-windows
