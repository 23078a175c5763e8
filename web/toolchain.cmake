# What the web edition's build (preset web, Emscripten's toolchain) sets for
# every target instead of cmake/dependencies.cmake: it takes no library from
# the host (pkg-config would find the host's, which do not link for wasm) and
# builds no device module; the browser's forms stand in for those.
set(PKG_CONFIG_EXECUTABLE "" CACHE FILEPATH "No pkg-config: the host's libraries are not for wasm" FORCE)
set(MIRQUAND_HAVE_X87 OFF CACHE BOOL "" FORCE)

# Debian 12's emscripten ships libc++ 13, which lacks std::bit_cast; the
# shim gives it to every source of this build, and to no native one.
add_compile_options(-include ${PROJECT_SOURCE_DIR}/web/bit_cast_shim.h)

# A run-time error is a C++ exception that the frame catches: Emscripten's
# default mode would let it pass through unreported. No run-time type
# information: nothing asks for it, and it costs the page bytes.
add_compile_options(-sDISABLE_EXCEPTION_CATCHING=0 -fno-rtti)
add_link_options(-sDISABLE_EXCEPTION_CATCHING=0)

if(MIRQUAND_TESTS)
  # GoogleTest from Debian's sources (libgtest-dev ships them), built for
  # wasm; it defines GTest::gtest and GTest::gtest_main itself.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# The page's link (and the walk's benchmark, which is linked as the page is):
# the walk runs in a function that Asyncify instruments, and at -Oz it took
# a third longer than at -O3, which costs the page some 0.7 KB.
set(MIRQUAND_WEB_LINK_OPTIMISATION -O3)
