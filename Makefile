# Both commands set up a fresh Debian 12 machine themselves: packages, configure, build.
JOBS ?= $(shell nproc)

.PHONY: all deps release asan tsan windows clang test fuzz run clean

all: release

deps:
	@scripts/install-deps

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)

# The Qt-free libraries cross-compiled for Windows (MinGW-w64), object files only.
windows: deps
	cmake --preset windows
	scripts/build-objects build/windows $(JOBS)

# The Qt-free modules built with clang.
clang: deps
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)

# Unit tests, then the same tests under ASan+UBSan, then the threaded modules under TSan; the
# Windows and clang builds are checked first.
test: release asan tsan windows clang
	ctest --preset release
	ctest --preset asan
	ctest --preset tsan

# libFuzzer on the bridge line path (clang), seeded with the committed corpus; FUZZ_SECONDS long.
# New inputs go to build/fuzz/corpus, findings to build/fuzz/findings.
FUZZ_SECONDS ?= 300
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target bridge_feed_fuzz
	mkdir -p build/fuzz/corpus build/fuzz/findings
	UBSAN_OPTIONS=suppressions=$(CURDIR)/.ci/ubsan_fuzz.supp:halt_on_error=1:print_stacktrace=1 \
	  build/fuzz/feed/bridge_feed_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -rss_limit_mb=2048 \
	  -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus feed/fuzz/corpus

run: release
	@scripts/run

clean:
	rm -rf build
