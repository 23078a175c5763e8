# 64-bit big-endian IBM Z (Debian s390x), run under qemu-s390x.
set(MIRQUAND_TARGET_ARCH s390x)
set(MIRQUAND_TARGET_TRIPLET s390x-linux-gnu)
set(MIRQUAND_TARGET_MULTIARCH s390x-linux-gnu)
set(MIRQUAND_TARGET_PROCESSOR s390x)
set(MIRQUAND_TARGET_EMULATOR qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
