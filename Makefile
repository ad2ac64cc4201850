# make at the top of the checkout: a thin wrapper around the CMake build
# (doc/building.md), with the variables engine makefiles and the testing
# frameworks that build them use:
#
#   make -j                      builds the engine for this machine: build/tarnwick
#   make -j EXE=PATH             puts the program at PATH instead
#   make -j CXX=clang++          builds with that compiler; a launcher in
#                                front (CXX="ccache g++") stays a launcher,
#                                words after the compiler are its flags
#   make -j ARCH=x86-64-v3       builds for an instruction-set level: native
#                                (default), x86-64, x86-64-v2, x86-64-v3,
#                                x86-64-v4, armv8 (cross-compiled on x86)
#   make -j EVALFILE=FILE.nnue   builds that network into the program
#   make -j BUILDDIR=DIR         builds in DIR instead of build/ (and puts
#                                the program at DIR/tarnwick), so that a
#                                read-only checkout builds too
#   make bench                   builds, then runs EXE bench
#   make test                    runs the whole test suite (tools/run-tests;
#                                JOBS=N caps its jobs)
#
# Each ARCH and compiler command gets its own CMake folder under
# BUILDDIR/make/, so switching between them rebuilds nothing twice; make's
# -j reaches the compile jobs through its job server. Under Windows
# (MSYS2/MinGW) the program is named .exe.
#
# Paths may hold spaces: make's own path functions split words at spaces,
# so every path here is worked out by the shell and quoted for it.

# A word quoted for the shell: 'it'\''s'.
quote = '$(subst ','\'',$(1))'
# An absolute path, relative ones taken from the folder make runs in.
absolute = $(shell f=$(call quote,$(1)); case "$$f" in (/*|?:[/\\]*) printf '%s' "$$f";; \
    (*) printf '%s/%s' $(call quote,$(CURDIR)) "$$f";; esac)

# This file's folder. MAKEFILE_LIST is this file's path alone as long as
# nothing else has been read, so it keeps its spaces; its last word is the
# fallback when the environment's MAKEFILES came first.
folder_of = $(shell f=$(call quote,$(1)); f=$$(printf '%s' "$$f" | sed 's/^ *//'); \
    cd "$$(dirname -- "$$f")" 2>/dev/null && test -f Makefile && pwd)
ROOT := $(call folder_of,$(MAKEFILE_LIST))
ifeq ($(ROOT),)
ROOT := $(call folder_of,$(lastword $(MAKEFILE_LIST)))
endif
ifeq ($(ROOT),)
$(error cannot find the checkout's folder from $(MAKEFILE_LIST): run make in it, or make -C FOLDER)
endif

ifeq ($(OS),Windows_NT)
EXE_SUFFIX := .exe
GENERATOR := MSYS Makefiles
else
EXE_SUFFIX :=
GENERATOR := Unix Makefiles
endif

ARCH ?= native
EVALFILE ?=
BUILDDIR ?= $(ROOT)/build
EXE ?= $(BUILDDIR)/tarnwick

BUILD_ROOT := $(call absolute,$(BUILDDIR))
# The program's full path; under Windows it ends in .exe, added if EXE
# does not.
PROGRAM := $(call absolute,$(EXE))$(if $(filter %.exe,$(lastword $(EXE))),,$(EXE_SUFFIX))

# Without EVALFILE, CMake's default: the network the engine names (the
# EvalFile default, which CMakeLists.txt reads from the engine's source).
NETWORK := $(if $(EVALFILE),$(call absolute,$(EVALFILE)),)
NETWORK_FLAG := $(if $(EVALFILE),-DTARNWICK_NETWORK=$(call quote,$(NETWORK)),-UTARNWICK_NETWORK)
ifneq ($(EVALFILE),)
ifeq ($(shell test -f $(call quote,$(NETWORK)) && echo found),)
$(error EVALFILE=$(EVALFILE): no such file)
endif
endif

# CXX is make's own default (g++) unless given on the command line or in
# the environment; only a given one is passed on to CMake. Its first word
# is a launcher when it names one (ccache and the like) and more words
# follow; the next word is then the compiler, and the words after the
# compiler are flags for it.
LAUNCHERS := ccache sccache distcc icecc buildcache
# An empty CXX counts as none.
CXX_WORDS := $(if $(filter default,$(origin CXX)),,$(strip $(CXX)))
ifeq ($(CXX_WORDS),)
COMPILER_NAME := default
COMPILER_FLAGS :=
else
ifneq ($(and $(filter $(LAUNCHERS),$(notdir $(firstword $(CXX_WORDS)))),$(word 2,$(CXX_WORDS))),)
CXX_LAUNCHER := $(firstword $(CXX_WORDS))
CXX_WORDS := $(wordlist 2,$(words $(CXX_WORDS)),$(CXX_WORDS))
else
CXX_LAUNCHER :=
endif
CXX_COMPILER := $(firstword $(CXX_WORDS))
CXX_EXTRA := $(wordlist 2,$(words $(CXX_WORDS)),$(CXX_WORDS))
COMPILER_NAME := $(subst $() ,-,$(notdir $(strip $(CXX))))
# The folder's name holds the whole command, so a folder's cache never
# has to forget a launcher or flags.
COMPILER_FLAGS := -DCMAKE_CXX_COMPILER=$(call quote,$(CXX_COMPILER)) \
    $(if $(CXX_LAUNCHER),-DCMAKE_CXX_COMPILER_LAUNCHER=$(call quote,$(CXX_LAUNCHER))) \
    $(if $(CXX_EXTRA),-DCMAKE_CXX_FLAGS=$(call quote,$(CXX_EXTRA)))
endif

# armv8 on another processor is a cross build with Debian's aarch64 compiler.
TOOLCHAIN_FLAG :=
ifeq ($(ARCH),armv8)
ifneq ($(shell uname -m),aarch64)
ifeq ($(COMPILER_FLAGS),)
TOOLCHAIN_FLAG := -DCMAKE_TOOLCHAIN_FILE=$(call quote,$(ROOT)/cmake/aarch64-linux-gnu.cmake)
endif
endif
endif

BUILD := $(BUILD_ROOT)/make/$(ARCH)-$(COMPILER_NAME)

.PHONY: all build bench test clean help

all: build

build:
	@mkdir -p $(call quote,$(BUILD)) 2>/dev/null || \
	    { echo "make: cannot create $(BUILD): give BUILDDIR=FOLDER, one that can be written"; exit 1; }
	@cmake -S $(call quote,$(ROOT)) -B $(call quote,$(BUILD)) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release \
	    -DTARNWICK_TESTS=OFF -DTARNWICK_ARCH=$(call quote,$(ARCH)) $(NETWORK_FLAG) \
	    $(COMPILER_FLAGS) $(TOOLCHAIN_FLAG) >/dev/null
	+@cmake --build $(call quote,$(BUILD)) --target tarnwick -- --no-print-directory
	@mkdir -p "$$(dirname -- $(call quote,$(PROGRAM)))"
	@cp $(call quote,$(BUILD)/tarnwick$(EXE_SUFFIX)) $(call quote,$(PROGRAM).tmp) && \
	    mv -f $(call quote,$(PROGRAM).tmp) $(call quote,$(PROGRAM))
	@echo "make: the engine is $(PROGRAM)"

bench: build
	$(call quote,$(PROGRAM)) bench

test:
	bash $(call quote,$(ROOT)/tools/run-tests)

clean:
	rm -rf $(call quote,$(BUILD_ROOT)/make)

help:
	@sed -n '/^#   make/,/^#$$/s/^# \{0,1\}//p' $(call quote,$(ROOT)/Makefile)
