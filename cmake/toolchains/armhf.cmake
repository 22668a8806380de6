# 32-bit ARM, hard float (Debian armhf): the unit's own processor family.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(LT_CROSS_TRIPLET arm-linux-gnueabihf)
set(LT_CROSS_EMULATOR_NAME qemu-arm-static qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
