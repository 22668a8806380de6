# Shared part of the toolchain files for Debian's cross compilers: the
# compilers are <triplet>-gcc/g++ and the target's libraries and headers are
# the multiarch -dev packages (libxml2-dev:armhf, ...) under
# /usr/lib/<triplet> and /usr/include/<triplet>. The including file sets
# LT_CROSS_TRIPLET and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${LT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LT_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${LT_CROSS_TRIPLET})
# GCC notes on ARM that std::map's argument passing changed in GCC 7.1;
# everything here is built by the one compiler, so no call crosses that line.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Headers and libraries of the target only; the build's own programs
# (cmake, the sandbox script) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${LT_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config must answer with the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${LT_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The test programs run through the kernel's binfmt_misc and qemu-user; a
# direct run (ctest outside the sandbox, try_run) names the emulator.
find_program(LT_CROSS_EMULATOR NAMES ${LT_CROSS_EMULATOR_NAME})
if(LT_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LT_CROSS_EMULATOR})
endif()
