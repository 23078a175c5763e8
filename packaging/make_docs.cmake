# Build step for the installed documentation: the manual page with the
# project's version on its title line, the Debian changelog and the Debian
# copyright file, the first two compressed as Debian policy asks (gzip -9n:
# best compression, no name or time stamp, so the bytes do not change from
# build to build).
#
# Input variables: MAN_SOURCE, CHANGELOG_SOURCE, LICENSE_SOURCE, OUTPUT_DIR,
# VERSION, GZIP.

function(compress source target)
  execute_process(COMMAND ${GZIP} -9n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${source}: ${status}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${OUTPUT_DIR})

# The title line reads .TH MIRQUAND 1 <date> "mirquand <version>" ...
file(READ ${MAN_SOURCE} page)
string(REGEX REPLACE "(\n?\\.TH [^\n]*\"mirquand )[^\"\n]*\"" "\\1${VERSION}\"" page "${page}")
if(NOT page MATCHES "\\.TH [^\n]*\"mirquand ${VERSION}\"")
  message(FATAL_ERROR "${MAN_SOURCE}: no title line with \"mirquand <version>\"")
endif()
file(WRITE ${OUTPUT_DIR}/mirquand.1 "${page}")
compress(${OUTPUT_DIR}/mirquand.1 ${OUTPUT_DIR}/mirquand.1.gz)

file(STRINGS ${CHANGELOG_SOURCE} top LIMIT_COUNT 1)
if(NOT top MATCHES "^mirquand \\(${VERSION}\\) ")
  message(FATAL_ERROR "${CHANGELOG_SOURCE}: the latest entry is not for version ${VERSION}: ${top}")
endif()
compress(${CHANGELOG_SOURCE} ${OUTPUT_DIR}/changelog.gz)

# The machine-readable copyright file: the licence's copyright line, then
# its text from the permission notice on, each line indented by one blank
# and each empty line written as " .".
file(READ ${LICENSE_SOURCE} licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(Permission[^\n]*\n.*)$")
  message(FATAL_ERROR "${LICENSE_SOURCE}: no copyright line followed by the permission notice")
endif()
set(holder "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" body)
string(REPLACE "\n\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body "${body}")
file(WRITE ${OUTPUT_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: mirquand

Files: *
Copyright: ${holder}
License: Expat
 ${body}
")
