# 64-bit ARM (Debian arm64), run under qemu-aarch64.
set(MIRQUAND_TARGET_ARCH arm64)
set(MIRQUAND_TARGET_TRIPLET aarch64-linux-gnu)
set(MIRQUAND_TARGET_MULTIARCH aarch64-linux-gnu)
set(MIRQUAND_TARGET_PROCESSOR aarch64)
set(MIRQUAND_TARGET_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
