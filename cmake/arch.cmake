# Instruction-set level of the build: TARNWICK_ARCH picks it, this file turns
# it into compiler flags. Every target that has a name here is listed once:
#
#   x86-64      SSE2; runs on every 64-bit x86 processor
#   x86-64-v2   adds SSE3, SSSE3, SSE4.1, SSE4.2 and POPCNT (2009 on)
#   x86-64-v3   adds AVX, AVX2, BMI1, BMI2, FMA, LZCNT, MOVBE, F16C (2013 on)
#   x86-64-v4   adds AVX-512 F, BW, CD, DQ and VL
#   native      whatever the building machine offers
#   armv8       64-bit Arm with NEON (cross-compiled with
#               cmake/aarch64-linux-gnu.cmake)
#   wasm        WebAssembly with SIMD128 and threads, the web build
#               (with Emscripten, where it is the only level and the
#               default: emcmake cmake; see cmake/web.cmake)
#   portable    the former name of x86-64, kept for existing scripts
#
# Results:
#   TARNWICK_ARCH_FLAGS      flags every translation unit is compiled with
#   TARNWICK_BASELINE_FLAGS  flags of the processor check, which must run on
#                            any processor of the family before the rest of
#                            the program does
#   TARNWICK_ARCH_NAME       the level as the build reports it
#   TARNWICK_ARCH_FAMILY     x86, arm or wasm

set(TARNWICK_ARCHES x86-64 x86-64-v2 x86-64-v3 x86-64-v4 native armv8 portable wasm)
if(EMSCRIPTEN)
  set(TARNWICK_ARCH "wasm" CACHE STRING "Instruction-set level: ${TARNWICK_ARCHES}")
else()
  set(TARNWICK_ARCH "native" CACHE STRING "Instruction-set level: ${TARNWICK_ARCHES}")
endif()
set_property(CACHE TARNWICK_ARCH PROPERTY STRINGS ${TARNWICK_ARCHES})

if(EMSCRIPTEN)
  set(tarnwick_compiler_family wasm)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(tarnwick_compiler_family arm)
else()
  set(tarnwick_compiler_family x86)
endif()

set(TARNWICK_ARCH_NAME "${TARNWICK_ARCH}")
if(TARNWICK_ARCH STREQUAL "portable")
  set(TARNWICK_ARCH_NAME "x86-64")
endif()

if(TARNWICK_ARCH_NAME MATCHES "^x86-64(-v[234])?$")
  set(TARNWICK_ARCH_FAMILY x86)
  set(TARNWICK_ARCH_FLAGS -march=${TARNWICK_ARCH_NAME} -mtune=generic)
elseif(TARNWICK_ARCH_NAME STREQUAL "armv8")
  set(TARNWICK_ARCH_FAMILY arm)
  set(TARNWICK_ARCH_FLAGS -march=armv8-a)
elseif(TARNWICK_ARCH_NAME STREQUAL "wasm")
  # Threads are Web Workers over shared memory; programs link with
  # -pthread too (cmake/web.cmake).
  set(TARNWICK_ARCH_FAMILY wasm)
  set(TARNWICK_ARCH_FLAGS -msimd128 -pthread)
elseif(TARNWICK_ARCH_NAME STREQUAL "native" AND NOT EMSCRIPTEN)
  set(TARNWICK_ARCH_FAMILY ${tarnwick_compiler_family})
  set(TARNWICK_ARCH_FLAGS -march=native)
else()
  message(FATAL_ERROR "TARNWICK_ARCH is '${TARNWICK_ARCH}'; it must be one of: ${TARNWICK_ARCHES}")
endif()

if(NOT TARNWICK_ARCH_FAMILY STREQUAL tarnwick_compiler_family)
  message(FATAL_ERROR "TARNWICK_ARCH=${TARNWICK_ARCH} does not fit the compiler's target "
                      "(${CMAKE_SYSTEM_PROCESSOR}); for armv8 configure with "
                      "-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake, "
                      "for wasm with emcmake cmake")
endif()

if(TARNWICK_ARCH_FAMILY STREQUAL "x86")
  set(TARNWICK_BASELINE_FLAGS -march=x86-64 -mtune=generic)
elseif(TARNWICK_ARCH_FAMILY STREQUAL "wasm")
  # A browser without SIMD128 refuses the whole module before anything runs.
  set(TARNWICK_BASELINE_FLAGS -msimd128 -pthread)
else()
  set(TARNWICK_BASELINE_FLAGS -march=armv8-a)
endif()
