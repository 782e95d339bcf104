# Set-up and everyday commands. `make demo` and `make test` install what is
# missing (as root), build and run; see README.md.
JOBS ?= $(shell nproc)
LINUX := build/linux-i686
ASAN := build/linux-i686-asan
WINDOWS := build/windows-i686

.PHONY: all deps build build-linux build-asan build-windows test test-linux test-asan test-windows demo bench clean

all: build

deps:
	@sh scripts/deps.sh

build: build-linux build-windows

build-linux: deps
	@cmake --preset linux-i686 >/dev/null
	@cmake --build $(LINUX) -j $(JOBS)

build-asan: deps
	@cmake --preset linux-i686-asan >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

build-windows: deps
	@cmake --preset windows-i686 >/dev/null
	@cmake --build $(WINDOWS) -j $(JOBS)

test: test-linux test-asan test-windows

test-linux: build-linux
	@ctest --preset linux-i686 -j $(JOBS)

test-asan: build-asan
	@ctest --preset linux-i686-asan -j $(JOBS)

test-windows: build-windows
	@ctest --preset windows-i686 -j $(JOBS)

demo: build-linux
	@sh scripts/demo.sh $(LINUX)

bench: build-linux
	@sh scripts/bench.sh $(LINUX)

clean:
	rm -rf build
