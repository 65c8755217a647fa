# Thin wrapper: `make demo` runs the main job, `make test` runs every test. Both set up first.
BUILD_TYPE ?= RelWithDebInfo
ifeq ($(CI),true)
BUILD_DIR ?= build-ci
SANITIZE ?= ON
else
BUILD_DIR ?= build
SANITIZE ?= OFF
endif
JOBS ?= $(shell nproc)
# Let ccache share results between clones of the repository.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: setup build test demo clean

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DMURMELO_SANITIZE=$(SANITIZE) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest -j $(JOBS) --output-on-failure

demo: build
	@scripts/demo $(BUILD_DIR)

clean:
	rm -rf build build-ci
