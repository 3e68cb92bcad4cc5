# make run  — install what is missing, build, and run Velmora: on $DISPLAY when it is usable,
#             else its demo on a private X server (screenshots in demo/).
# make run-sim — the demo scenario on the simulated display instead.
# make install — build and install under PREFIX (default /usr/local; DESTDIR is honoured).
# make deb — build the Debian package velmora_VERSION_ARCH.deb in the build folder.
# make test — install what is missing, build, and run every test, plain and under ASan+UBSan,
#             the threaded ones under ThreadSanitizer, and each fuzz target briefly.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# The tests that exercise threads and locks hardest; they run under ThreadSanitizer too.
TSAN_TESTS ?= RowStress|Looper|Thread|DockRow|Magnification|IconChanges|Commands|Watcher|ClientWindows|Soak|ChangeClock|Idle|Pulse|FilePanel|DisplayContract|Settle|RunningApp
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Options of the sanitizers, with suppressions for what system libraries do inside.
export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/sanitizer-suppressions.txt
export ASAN_OPTIONS = detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS = halt_on_error=1:suppressions=$(CURDIR)/tests/tsan-suppressions.txt

PREFIX ?= /usr/local

.PHONY: install deb soak fuzz fuzz-build test-fuzz all deps build build-asan run run-sim test test-plain test-asan format clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DVELMORA_SANITIZE=address >/dev/null
	@cmake --build $(ASAN_BUILD) -j$(JOBS)

build-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_FLAGS) -DVELMORA_SANITIZE=thread -DVELMORA_X11=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j$(JOBS) --target velmora_tests

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The package's dependencies are read from its programs' shared libraries by dpkg-shlibdeps.
deb: build
	@cd $(BUILD) && cpack -G DEB >/dev/null
	@ls $(BUILD)/velmora_*.deb

run: build
	@BUILD=$(BUILD) scripts/run-x11

run-sim: build
	@BUILD=$(BUILD) scripts/run-demo

test-plain: build
	@ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

test-asan: build-asan
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

test-tsan: build-tsan
	@ctest --test-dir $(TSAN_BUILD) --output-on-failure -j$(JOBS) -R '$(TSAN_TESTS)'

test: test-plain test-asan test-tsan test-fuzz

# Each fuzz target runs for FUZZ_SECONDS from its seeds (tests/fuzz/corpus/<target>); what it
# finds is kept in build-fuzz/findings and fails the run (tests/fuzz/README.md). Needs clang
# (scripts/install-deps brings it). test-fuzz is the short run that make test includes.
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 5
fuzz-build: deps
	@cmake -S . -B build-fuzz -DVELMORA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-fuzz -j$(JOBS)

fuzz: fuzz-build
	@tests/fuzz/run-fuzzers build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

test-fuzz: fuzz-build
	@tests/fuzz/run-fuzzers build-fuzz $(FUZZ_TEST_SECONDS) $(FUZZ_TARGETS)

# The soak alone, for SOAK_SECONDS under ASan+UBSan (make test runs it for a minute in each
# build). VELMORA_SOAK_SEED=N repeats a run; each run prints its seed.
SOAK_SECONDS ?= 600
soak: build-asan
	@VELMORA_SOAK_SECONDS=$(SOAK_SECONDS) $(ASAN_BUILD)/tests/velmora_tests --gtest_filter='Soak.*'

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) demo
