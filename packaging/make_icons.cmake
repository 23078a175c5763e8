# Build step for the icons: the program run headless draws its picture into
# a snapshot, from which make_icon makes each size.
#
# Input variables: PROGRAM, MAKE_ICON, OUTPUT_DIR, SIZES (a list), and
# EMULATOR (a list, empty but in a cross build) that runs the two programs.

file(MAKE_DIRECTORY ${OUTPUT_DIR})
set(snapshot ${OUTPUT_DIR}/picture.png)
execute_process(COMMAND ${CMAKE_COMMAND} -E env MIRQUAND_DISPLAY=none MIRQUAND_SNAPSHOT=${snapshot} ${EMULATOR} ${PROGRAM}
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} did not draw its picture: ${status}")
endif()
execute_process(COMMAND ${EMULATOR} ${MAKE_ICON} ${snapshot} ${OUTPUT_DIR} ${SIZES} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make_icon: ${status}")
endif()
