# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu:
#   cmake -S . -B build/armv8 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# The engine is linked statically, so it runs under qemu-aarch64 without
# the target's libraries and on any arm64 Linux.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(TARNWICK_ARCH "armv8" CACHE STRING "Instruction-set level")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
