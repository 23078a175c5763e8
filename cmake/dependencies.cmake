# The outside libraries, each found once here for every target that links it.
# A library that is missing stops the configure step with an error that
# names the Debian package bringing it, first as one line of its own
# ("mirquand: ..." on standard error, which setup shows as it stands), so
# that nothing has to read CMake's log to learn what to install.
macro(mirquand_missing what package)
  message(NOTICE "mirquand: ${what} is missing: it comes with the Debian package ${package}: "
                 "apt-get install ${package}")
  message(FATAL_ERROR "${what} is missing (Debian package ${package})")
endmacro()

find_package(PkgConfig QUIET)
if(NOT PkgConfig_FOUND)
  mirquand_missing("pkg-config" pkg-config)
endif()

# mirquand_require_module(PREFIX MODULE PACKAGE): the pkg-config MODULE as
# PkgConfig::PREFIX; missing, an error naming PACKAGE.
macro(mirquand_require_module prefix module package)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    mirquand_missing("the library ${module}" ${package})
  endif()
endmacro()

# mirquand_require_package(NAME PACKAGE): find_package(NAME); missing, an
# error naming PACKAGE.
macro(mirquand_require_package name package)
  find_package(${name} QUIET)
  if(NOT ${name}_FOUND)
    mirquand_missing("the library ${name}" ${package})
  endif()
endmacro()

# The terminal device: pictures with libchafa, the terminal's strings with
# libtinfo (or ncurses, where tinfo is not a library of its own).
mirquand_require_module(CHAFA chafa libchafa-dev)
pkg_check_modules(TINFO QUIET IMPORTED_TARGET tinfo)
if(NOT TINFO_FOUND)
  mirquand_require_module(TINFO ncurses libncurses-dev)
endif()

# The snapshot writer (and the icons made from a snapshot), and the tests
# that read snapshots back.
mirquand_require_module(LIBPNG libpng libpng-dev)

# The recording's encoders: GIF and WebP animations.
mirquand_require_module(GIFLIB libgif libgif-dev)
mirquand_require_module(WEBPMUX libwebpmux libwebp-dev)

# The window device; Xlib and XCB for watching its X server's connection
# (SDL reaches the same libraries at run time), and for the window tests.
mirquand_require_module(SDL2 sdl2 libsdl2-dev)
mirquand_require_module(X11 x11 libx11-dev)
mirquand_require_module(XCB xcb libxcb1-dev)

if(MIRQUAND_TESTS)
  mirquand_require_package(GTest libgtest-dev)
  mirquand_require_package(Threads libc6-dev)
  mirquand_require_package(ZLIB zlib1g-dev)  # the x87 vectors' file
  # The reference values of the numeric and plotter tests.
  mirquand_require_module(MPFR mpfr libmpfr-dev)
  # The window tests read the pointer's image.
  mirquand_require_module(XFIXES xfixes libxfixes-dev)
endif()
if(MIRQUAND_BENCHMARKS)
  mirquand_require_package(benchmark libbenchmark-dev)
endif()
