# Cross builds with Debian's cross toolchains (crossbuild-essential-<arch>)
# against a private root of the target's libraries, made by cross/make-root.
# Included by the per-architecture files, which set MIRQUAND_TARGET_ARCH (the
# Debian architecture), MIRQUAND_TARGET_TRIPLET (the cross compiler's prefix),
# MIRQUAND_TARGET_MULTIARCH (Debian's multiarch triplet, the name of the
# library folder, which differs from the compiler's on i386),
# MIRQUAND_TARGET_PROCESSOR and MIRQUAND_TARGET_EMULATOR (the qemu user-mode
# emulator).
#
# The root is $MIRQUAND_TARGET_ROOT, else build/roots/<arch> in the source tree.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${MIRQUAND_TARGET_PROCESSOR})

if(DEFINED ENV{MIRQUAND_TARGET_ROOT})
  set(MIRQUAND_TARGET_ROOT "$ENV{MIRQUAND_TARGET_ROOT}")
else()
  get_filename_component(MIRQUAND_TARGET_ROOT "${CMAKE_CURRENT_LIST_DIR}/../../build/roots/${MIRQUAND_TARGET_ARCH}"
                         ABSOLUTE)
endif()
if(NOT EXISTS "${MIRQUAND_TARGET_ROOT}/.packages")
  message(FATAL_ERROR "No ${MIRQUAND_TARGET_ARCH} root at ${MIRQUAND_TARGET_ROOT}: "
                      "make it with cross/make-root ${MIRQUAND_TARGET_ARCH} ${MIRQUAND_TARGET_ROOT}")
endif()

set(CMAKE_C_COMPILER ${MIRQUAND_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MIRQUAND_TARGET_TRIPLET}-g++)
set(CMAKE_SYSROOT "${MIRQUAND_TARGET_ROOT}")
set(CMAKE_LIBRARY_ARCHITECTURE ${MIRQUAND_TARGET_MULTIARCH})

# Libraries, headers and packages from the root only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH "${MIRQUAND_TARGET_ROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${MIRQUAND_TARGET_ROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${MIRQUAND_TARGET_ROOT}/usr/lib/${MIRQUAND_TARGET_MULTIARCH}/pkgconfig:${MIRQUAND_TARGET_ROOT}/usr/share/pkgconfig:${MIRQUAND_TARGET_ROOT}/usr/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Foreign executables (tests, their discovery, the programs that tests
# start) run through the emulator, with the root as its library prefix.
find_program(MIRQUAND_EMULATOR_PROGRAM ${MIRQUAND_TARGET_EMULATOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${MIRQUAND_EMULATOR_PROGRAM};-L;${MIRQUAND_TARGET_ROOT}")
