# 32-bit x86 (Debian i386: i686, x87 floating point), run under qemu-i386.
# The compiler's triplet is i686-linux-gnu; the library folder is Debian's
# multiarch i386-linux-gnu.
set(MIRQUAND_TARGET_ARCH i386)
set(MIRQUAND_TARGET_TRIPLET i686-linux-gnu)
set(MIRQUAND_TARGET_MULTIARCH i386-linux-gnu)
set(MIRQUAND_TARGET_PROCESSOR i686)
set(MIRQUAND_TARGET_EMULATOR qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
