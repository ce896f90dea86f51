# FXTALLY_VERSION_LABEL: the version this build calls itself, from PROJECT_VERSION and git; the
# archives, the Debian package, the version resource and the bill of materials all take it.
#   at the commit tagged v<version>            <version>
#   N commits past that tag                    <version>+N.g<hash>
#   the tag not an ancestor (or absent)        <version>~N.g<hash>, N the commits of the history
# Each is a Debian version, and dpkg, apt and the other package managers order them by the
# history: '~' sorts before the release, '+' after it, and N grows with every commit (the
# hash alone would compare as text). ".dirty" (or "+dirty") marks uncommitted changes; without
# git, PROJECT_VERSION alone.
# The environment variable FXTALLY_VERSION_LABEL, read at every configure, overrides it: for
# a source tree without its git history.
# FXTALLY_VERSION_TWEAK, the fourth number of the Windows file version, is N past the tag and
# 0 otherwise. Both are written to the build folder, where the release packager reads them.
set(FXTALLY_VERSION_LABEL "${PROJECT_VERSION}")
find_package(Git QUIET)

function(fxtally_git output)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" ${ARGN}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE out
    RESULT_VARIABLE failed
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    set(out "")
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

if(NOT "$ENV{FXTALLY_VERSION_LABEL}" STREQUAL "")
  set(FXTALLY_VERSION_LABEL "$ENV{FXTALLY_VERSION_LABEL}")
elseif(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  # A fixed hash length: git's automatic one grows with the number of objects in a clone.
  fxtally_git(fxtally_described describe --tags --long --abbrev=12 --dirty
              --match "v${PROJECT_VERSION}")
  fxtally_git(fxtally_dirty describe --always --dirty)
  set(fxtally_build_meta "")
  if(fxtally_described MATCHES "^v[^-]+-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
    if(NOT CMAKE_MATCH_1 EQUAL 0)
      set(fxtally_build_meta "+${CMAKE_MATCH_1}.g${CMAKE_MATCH_2}")
    endif()
  else()
    fxtally_git(fxtally_count rev-list --count HEAD)
    fxtally_git(fxtally_hash rev-parse --short=12 HEAD)
    fxtally_git(fxtally_shallow rev-parse --is-shallow-repository)
    if(fxtally_count STREQUAL "" OR fxtally_hash STREQUAL "")
      message(WARNING "git found no commit; this build is labelled ${PROJECT_VERSION} alone")
    else()
      if(fxtally_shallow STREQUAL "true")
        message(WARNING "a shallow clone counts ${fxtally_count} commits, fewer than its history "
                        "holds: the label may sort before older builds")
      endif()
      set(fxtally_build_meta "~${fxtally_count}.g${fxtally_hash}")
    endif()
  endif()
  if(fxtally_dirty MATCHES "-dirty$")
    if(fxtally_build_meta STREQUAL "")
      set(fxtally_build_meta "+dirty")
    else()
      string(APPEND fxtally_build_meta ".dirty")
    endif()
  endif()
  string(APPEND FXTALLY_VERSION_LABEL "${fxtally_build_meta}")
endif()
set(FXTALLY_VERSION_TWEAK 0)
if(FXTALLY_VERSION_LABEL MATCHES "^[0-9.]+\\+([0-9]+)\\.g")
  set(FXTALLY_VERSION_TWEAK "${CMAKE_MATCH_1}")
endif()
message(STATUS "fxtally ${FXTALLY_VERSION_LABEL}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/version-label.txt"
     CONTENT "${FXTALLY_VERSION_LABEL}\n")
