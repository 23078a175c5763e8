# 32-bit ARM with hardware floating point (Debian armhf), run under qemu-arm.
set(MIRQUAND_TARGET_ARCH armhf)
set(MIRQUAND_TARGET_TRIPLET arm-linux-gnueabihf)
set(MIRQUAND_TARGET_MULTIARCH arm-linux-gnueabihf)
set(MIRQUAND_TARGET_PROCESSOR arm)
set(MIRQUAND_TARGET_EMULATOR qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
