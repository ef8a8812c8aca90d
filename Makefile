# Entry points of the project. `make demo` and `make test` do all the set-up
# a fresh machine needs (they install the Debian packages first).
JOBS         ?= $(shell nproc)
BUILD        ?= build/release
BUILD_ASAN   ?= build/asan
BUILD_FUZZ   ?= build/fuzz
BUILD_TSAN   ?= build/tsan
FUZZ_SECONDS ?= 60
PREFIX       ?= /usr/local

.PHONY: all deps build demo install test tsan bench fuzz clean

all: build

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	bash scripts/demo.sh $(BUILD)/qbgfx

# The library, its headers, qbgfx, the CMake package and the pkg-config file
# under PREFIX (bin/, lib/, include/qbgraphics/, lib/cmake/qbgraphics/,
# lib/pkgconfig/).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

test: deps
	cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=ON -DQB_TESTS=ON
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && { ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS); echo $$? > ctest.status; } 2>&1 | tee ctest.out; \
	  bash $(CURDIR)/scripts/test-skips.sh . ctest.out; exit $$(cat ctest.status)

# The threaded parts (picture cache, thumbnail builder, main-thread calls)
# under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=Debug -DQB_TSAN=ON -DQB_TESTS=ON
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target test_cache test_platform_rtl
	cd $(BUILD_TSAN) && TSAN_OPTIONS=halt_on_error=1 ./test_cache && \
	  TSAN_OPTIONS=halt_on_error=1 ./test_platform_rtl --gtest_filter='*Thread*:*Synchron*'

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF -DQB_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	bash scripts/bench.sh build/bench

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQB_SANITIZE=ON -DQB_LIBFUZZER=ON -DQB_TESTS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	bash scripts/fuzz.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf build out
