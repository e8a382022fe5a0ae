# Run by the linkinit_version_files target (cmake -P): writes the version
# text and header, touching them only when they change so that nothing
# rebuilds without a reason. A tree without git history says "unknown";
# uncommitted changes add "-dirty".
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR hash STREQUAL "")
  set(hash unknown)
else()
  execute_process(COMMAND git -C ${SOURCE_DIR} diff-index --quiet HEAD --
                  RESULT_VARIABLE dirty ERROR_QUIET)
  if(NOT dirty EQUAL 0)
    string(APPEND hash -dirty)
  endif()
endif()

function(write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

write_if_changed(${TEXT} "linkinit ${VERSION} (git ${hash})\n")
write_if_changed(${HEADER} "#pragma once\n#define LINKINIT_VERSION \"${VERSION}\"\n#define LINKINIT_GIT_HASH \"${hash}\"\n")
