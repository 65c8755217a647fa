# Thin wrapper: `make demo` builds the executable and runs the main job, `make test` builds everything
# and runs every test. Both set up first.
BUILD_TYPE ?= RelWithDebInfo
ifeq ($(CI),true)
BUILD_DIR ?= build-ci
SANITIZE ?= ON
else
BUILD_DIR ?= build
SANITIZE ?= OFF
endif
# PCH=OFF builds without the precompiled headers (proves every file includes what it uses).
PCH ?= OFF
JOBS ?= $(shell nproc)
# Let ccache share results between clones of the repository.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: setup configure build test run-tests demo clean

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DMURMELO_SANITIZE=$(SANITIZE) \
	  -DMURMELO_PCH=$(PCH) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@$(MAKE) --no-print-directory run-tests

# Runs the tests of what is built, without building.
run-tests:
	@cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure

# The main job needs the executable only: no test or benchmark is built for it.
demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target murmelo
	@scripts/demo $(BUILD_DIR)

clean:
	rm -rf build build-ci
