# 32-bit x86 (Debian i386) as the i386 preset builds it, run natively on an
# x86-64 machine instead of under qemu: each program's interpreter is the
# root's own loader and its library path the root's folders, so the suite,
# the x87 engine's among it, runs on the machine's own x87 in 32-bit mode.
include(${CMAKE_CURRENT_LIST_DIR}/i386.cmake)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
# The pulseaudio folder is the one a library names itself (libpulse's
# RUNPATH), by its place on the target.
string(JOIN ":" MIRQUAND_TARGET_LIBRARY_PATH "${MIRQUAND_TARGET_ROOT}/lib/${MIRQUAND_TARGET_MULTIARCH}"
       "${MIRQUAND_TARGET_ROOT}/usr/lib/${MIRQUAND_TARGET_MULTIARCH}"
       "${MIRQUAND_TARGET_ROOT}/usr/lib/${MIRQUAND_TARGET_MULTIARCH}/pulseaudio")
# DT_RPATH rather than DT_RUNPATH: it serves the libraries' own dependencies
# and the modules' too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--dynamic-linker=${MIRQUAND_TARGET_ROOT}/lib/ld-linux.so.2 \
-Wl,--disable-new-dtags -Wl,-rpath,${MIRQUAND_TARGET_LIBRARY_PATH}")
