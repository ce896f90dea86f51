# Cross-compiling for Linux on 64-bit ARM with Debian's cross compilers (the release root's,
# for the release).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Debian's multiarch folders: zlib for arm64 lies in /usr/lib/aarch64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Libraries, headers and packages come from the cross sysroot and the multiarch folders,
# never the build machine's own; prefixes named in CMAKE_PREFIX_PATH are roots as well.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu / ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Lets ctest start the programs, through binfmt_misc's qemu or this one.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
