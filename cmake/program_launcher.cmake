# The path by which a test starts one of the project's programs. Natively it
# is the program itself; in a cross build it is a launcher, compiled for the
# build machine from program_launcher.c, that runs the program through
# CMAKE_CROSSCOMPILING_EMULATOR, so that a test can execve, popen or hand to
# tmux and xterm one path as it always does.
#
#   mirquand_program_launcher(<target> <variable>)
#
# The build folder's path must hold no double quote or backslash: it stands
# in the launcher's C source.
function(mirquand_program_launcher target variable)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${variable} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(launcher "${CMAKE_BINARY_DIR}/launchers/${target}")
  set(${variable} "${launcher}" PARENT_SCOPE)
  get_property(made GLOBAL PROPERTY mirquand_launcher_${target})
  if(made)
    return()
  endif()
  set_property(GLOBAL PROPERTY mirquand_launcher_${target} TRUE)

  find_program(MIRQUAND_BUILD_MACHINE_CC NAMES cc gcc REQUIRED)
  set(words "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE "\\" "\\\\" word "${word}")
    string(REPLACE "\"" "\\\"" word "${word}")
    string(APPEND words "\"${word}\", ")
  endforeach()
  set(header "${CMAKE_BINARY_DIR}/launchers/${target}_words.h")
  file(GENERATE OUTPUT "${header}"
       CONTENT "static const char* const kWords[] = {${words}\"$<TARGET_FILE:${target}>\"};\n")
  set(source "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program_launcher.c")
  set(warnings -Wall -Wextra)
  if(MIRQUAND_WERROR)
    list(APPEND warnings -Werror)
  endif()
  add_custom_command(
    OUTPUT "${launcher}"
    COMMAND "${MIRQUAND_BUILD_MACHINE_CC}" -O2 ${warnings} "-DLAUNCHER_WORDS=\"${header}\"" -o "${launcher}" "${source}"
    DEPENDS "${source}" "${header}"
    COMMENT "Building the emulator launcher of ${target}"
    VERBATIM)
  add_custom_target(${target}_launcher ALL DEPENDS "${launcher}")
endfunction()

# The emulator's words as a prefix of a shell command ('word' 'word' ... ),
# for a test that starts a foreign program it copied elsewhere; empty
# natively.
#
#   mirquand_emulator_prefix(<variable>)
function(mirquand_emulator_prefix variable)
  set(prefix "")
  if(CMAKE_CROSSCOMPILING)
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(REPLACE "'" "'\\''" word "${word}")
      string(APPEND prefix "'${word}' ")
    endforeach()
  endif()
  set(${variable} "${prefix}" PARENT_SCOPE)
endfunction()
