# The path by which a test starts one of the project's programs. Natively it
# is the program itself; in a cross build it is a small launcher script that
# runs the program through CMAKE_CROSSCOMPILING_EMULATOR, so that a test can
# execve, popen or hand to tmux and xterm one path as it always does.
#
#   mirquand_program_launcher(<target> <variable>)
function(mirquand_program_launcher target variable)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${variable} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(words "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE "'" "'\\''" word "${word}")
    string(APPEND words "'${word}' ")
  endforeach()
  set(launcher "${CMAKE_BINARY_DIR}/launchers/${target}")
  get_property(made GLOBAL PROPERTY mirquand_launcher_${target})
  set(${variable} "${launcher}" PARENT_SCOPE)
  if(made)
    return()
  endif()
  set_property(GLOBAL PROPERTY mirquand_launcher_${target} TRUE)
  file(GENERATE OUTPUT "${launcher}"
       CONTENT "#!/bin/sh\nexec ${words}'$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endfunction()
