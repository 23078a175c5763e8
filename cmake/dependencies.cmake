# The outside libraries, each found once here for every target that links it.
find_package(PkgConfig REQUIRED)

# The terminal device: pictures with libchafa, the terminal's strings with
# libtinfo (or ncurses, where tinfo is not a library of its own).
pkg_check_modules(CHAFA REQUIRED IMPORTED_TARGET chafa)
pkg_check_modules(TINFO IMPORTED_TARGET tinfo)
if(NOT TINFO_FOUND)
  pkg_check_modules(TINFO REQUIRED IMPORTED_TARGET ncurses)
endif()

# The snapshot writer (and the icons made from a snapshot), and the tests
# that read snapshots back.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)

# The recording's encoders: GIF and WebP animations.
pkg_check_modules(GIFLIB REQUIRED IMPORTED_TARGET libgif)
pkg_check_modules(WEBPMUX REQUIRED IMPORTED_TARGET libwebpmux)

# The window device; Xlib and XCB for watching its X server's connection
# (SDL reaches the same libraries at run time), and for the window tests.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)

if(MIRQUAND_TESTS)
  find_package(GTest REQUIRED)
  find_package(Threads REQUIRED)
  # The reference values of the numeric and plotter tests.
  pkg_check_modules(MPFR REQUIRED IMPORTED_TARGET mpfr)
endif()
if(MIRQUAND_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
