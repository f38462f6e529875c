# Front door of the build: make run, make test, make setup.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build run run-installer test test-slow test-all asan bench clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/build.ninja:
	cmake --preset default -B $(BUILD) $(CMAKE_FLAGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Starts the editor in a real window when there is a display, else headless
# with a screenshot once it is idle.
run: build
	@bash scripts/run.sh $(BUILD)/bin/fotrel $(ARGS)

# Installs the suite from the built disks onto a fresh root (build/installer-root,
# made afresh each time), as a user does: disk 1 in drive A:, Ctrl+Alt+A
# changes to disk 2 when setup asks for it.
run-installer: build
	rm -rf $(BUILD)/installer-root
	@bash scripts/run.sh $(BUILD)/bin/nxins --root $(BUILD)/installer-root --drive A=$(BUILD)/disks/A1 \
	  --drive A=$(BUILD)/disks/A2 $(ARGS)

test: build
	ctest --test-dir $(BUILD) -L quick -j $(JOBS) --output-on-failure

test-slow: build
	ctest --test-dir $(BUILD) -L slow -j $(JOBS) --output-on-failure

test-all: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

asan: setup
	cmake --preset asan
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan -L quick -j $(JOBS) --output-on-failure

# The peer libraries the benchmarks compare with install first, and the
# configure run looks for them again.
bench: build
	@bash scripts/setup.sh --bench
	cmake $(BUILD) > /dev/null
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan build-fuzz
