# FXTALLY_VERSION_LABEL: the version this build calls itself, from PROJECT_VERSION and git.
#   at the commit tagged v<version>        <version>
#   N commits past that tag                <version>+N.g<hash>
#   the tag is not an ancestor (or absent) <version>+g<hash>
# ".dirty" (or "+dirty") marks uncommitted changes; without git, PROJECT_VERSION alone.
# The environment variable FXTALLY_VERSION_LABEL, read at every configure, overrides it: for
# a source tree without its git history.
# Written to version-label.txt in the build folder, where the release packager reads it.
set(FXTALLY_VERSION_LABEL "${PROJECT_VERSION}")
find_package(Git QUIET)
if(NOT "$ENV{FXTALLY_VERSION_LABEL}" STREQUAL "")
  set(FXTALLY_VERSION_LABEL "$ENV{FXTALLY_VERSION_LABEL}")
elseif(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  # A fixed hash length: git's automatic one grows with the number of objects in a clone.
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" describe --tags --long --always --abbrev=12 --dirty
            --match "v${PROJECT_VERSION}"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE fxtally_described
    RESULT_VARIABLE fxtally_describe_failed
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(fxtally_build_meta "")
  if(fxtally_describe_failed)
    message(WARNING "git describe failed; this build is labelled ${PROJECT_VERSION} alone")
  elseif(fxtally_described MATCHES "^v[^-]+-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
    if(NOT CMAKE_MATCH_1 EQUAL 0)
      set(fxtally_build_meta "${CMAKE_MATCH_1}.g${CMAKE_MATCH_2}")
    endif()
  elseif(fxtally_described MATCHES "^([0-9a-f]+)(-dirty)?$")
    set(fxtally_build_meta "g${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "unexpected git describe output: ${fxtally_described}")
  endif()
  if(fxtally_described MATCHES "-dirty$")
    if(fxtally_build_meta STREQUAL "")
      set(fxtally_build_meta "dirty")
    else()
      string(APPEND fxtally_build_meta ".dirty")
    endif()
  endif()
  if(NOT fxtally_build_meta STREQUAL "")
    string(APPEND FXTALLY_VERSION_LABEL "+${fxtally_build_meta}")
  endif()
endif()
message(STATUS "fxtally ${FXTALLY_VERSION_LABEL}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/version-label.txt"
     CONTENT "${FXTALLY_VERSION_LABEL}\n")
