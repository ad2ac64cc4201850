# make at the top of the checkout: a thin wrapper around the CMake build
# (doc/building.md), with the variables engine makefiles and the testing
# frameworks that build them use:
#
#   make -j                      builds the engine for this machine: build/tarnwick
#   make -j EXE=PATH             puts the program at PATH instead
#   make -j CXX=clang++          builds with that compiler
#   make -j ARCH=x86-64-v3       builds for an instruction-set level: native
#                                (default), x86-64, x86-64-v2, x86-64-v3,
#                                x86-64-v4, armv8 (cross-compiled on x86)
#   make -j EVALFILE=FILE.nnue   builds that network into the program
#   make bench                   builds, then runs EXE bench
#   make test                    runs the whole test suite (tools/run-tests;
#                                JOBS=N caps its jobs)
#
# Each ARCH and compiler gets its own CMake folder under build/make/, so
# switching between them rebuilds nothing twice; make's -j reaches the
# compile jobs through its job server.

ARCH ?= native
EVALFILE ?=
EXE ?= build/tarnwick

ROOT := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))
NETWORK := $(if $(EVALFILE),$(abspath $(EVALFILE)),$(ROOT)/networks/nn-ac07bd334b62.nnue)
ifneq ($(EVALFILE),)
ifeq ($(wildcard $(NETWORK)),)
$(error EVALFILE=$(EVALFILE): no such file)
endif
endif

# CXX is make's own default (g++) unless given on the command line or in
# the environment; only a given one is passed on to CMake.
ifeq ($(origin CXX),default)
COMPILER_NAME := default
COMPILER_FLAG :=
else
COMPILER_NAME := $(notdir $(firstword $(CXX)))
COMPILER_FLAG := -DCMAKE_CXX_COMPILER=$(CXX)
endif

# armv8 on another processor is a cross build with Debian's aarch64 compiler.
TOOLCHAIN_FLAG :=
ifeq ($(ARCH),armv8)
ifneq ($(shell uname -m),aarch64)
ifeq ($(COMPILER_FLAG),)
TOOLCHAIN_FLAG := -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/aarch64-linux-gnu.cmake
endif
endif
endif

BUILD := $(ROOT)/build/make/$(ARCH)-$(COMPILER_NAME)

.PHONY: all build bench test clean help

all: build

build:
	@cmake -S "$(ROOT)" -B "$(BUILD)" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
	    -DTARNWICK_ARCH=$(ARCH) -DTARNWICK_NETWORK="$(NETWORK)" $(COMPILER_FLAG) $(TOOLCHAIN_FLAG) >/dev/null
	+@cmake --build "$(BUILD)" --target tarnwick -- --no-print-directory
	@mkdir -p "$(dir $(abspath $(EXE)))"
	@cp "$(BUILD)/tarnwick" "$(EXE).tmp" && mv -f "$(EXE).tmp" "$(EXE)"
	@echo "make: the engine is $(EXE)"

bench: build
	"$(abspath $(EXE))" bench

test:
	bash "$(ROOT)/tools/run-tests"

clean:
	rm -rf "$(ROOT)/build/make"

help:
	@sed -n '4,14p' "$(ROOT)/Makefile"
