# Both commands set up a fresh Debian 12 machine themselves: packages, configure, build.
JOBS ?= $(shell nproc)

.PHONY: all deps release asan tsan windows clang test run clean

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

run: release
	@scripts/run

clean:
	rm -rf build
