# 64-bit little-endian POWER (Debian ppc64el), run under qemu-ppc64le.
set(MIRQUAND_TARGET_ARCH ppc64el)
set(MIRQUAND_TARGET_TRIPLET powerpc64le-linux-gnu)
set(MIRQUAND_TARGET_MULTIARCH powerpc64le-linux-gnu)
set(MIRQUAND_TARGET_PROCESSOR ppc64le)
set(MIRQUAND_TARGET_EMULATOR qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
