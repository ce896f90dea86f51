# fxtally_delay_loads(NAME LIB...): an object library NAME; a program that links it imports each
# LIB's DLL lazily, loaded from the system folder at the first call of one of its functions
# instead of when the process starts.
#
# For each LIB, cmake/delay-load/LIB.def lists the functions used; dlltool makes a delay-import
# library of them. mingw-w64's import library also holds a few functions of its own (for
# WS2_32 the getaddrinfo fallbacks and gai_strerror); they are copied in beside. The result
# is named like the usual import library, in a folder searched before the toolchain's, so
# that every -lLIB of the program, its libraries' included, finds it. A function missing from
# the list fails the link rather than loading the DLL at start. The object library holds the
# hook that loads the DLLs from the system folder (src/fxtally/system_dlls_win32.cpp).
find_program(FXTALLY_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
find_program(FXTALLY_AR NAMES x86_64-w64-mingw32-ar REQUIRED)

function(fxtally_delay_loads name)
  set(folder ${CMAKE_BINARY_DIR}/delay-load)
  foreach(lib IN LISTS ARGN)
    set(def ${PROJECT_SOURCE_DIR}/cmake/delay-load/${lib}.def)
    file(STRINGS ${def} dll_line REGEX "^LIBRARY ")
    string(REGEX REPLACE "^LIBRARY +" "" dll ${dll_line})
    find_library(fxtally_import_${lib} NAMES lib${lib}.a REQUIRED NO_CACHE)
    set(scratch ${folder}/${lib}.scratch)
    file(REMOVE_RECURSE ${scratch})
    file(MAKE_DIRECTORY ${scratch})
    set(output ${folder}/lib${lib}.a)
    file(REMOVE ${output})
    execute_process(
      COMMAND ${FXTALLY_DLLTOOL} --deterministic-libraries --temp-prefix ${lib}
              --input-def ${def} --dllname ${dll} --output-delaylib ${output}
      WORKING_DIRECTORY ${scratch}
      COMMAND_ERROR_IS_FATAL ANY)
    execute_process(
      COMMAND ${FXTALLY_AR} t ${fxtally_import_${lib}}
      OUTPUT_VARIABLE members
      COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "lib64_lib${lib}_a-[^\n]+\\.o" own_members "${members}")
    if(own_members)
      execute_process(
        COMMAND ${FXTALLY_AR} x ${fxtally_import_${lib}} ${own_members}
        WORKING_DIRECTORY ${scratch}
        COMMAND_ERROR_IS_FATAL ANY)
      execute_process(
        COMMAND ${FXTALLY_AR} rDs ${output} ${own_members}
        WORKING_DIRECTORY ${scratch}
        COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(REMOVE_RECURSE ${scratch})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  endforeach()
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/src/fxtally/system_dlls_win32.cpp)
  fxtally_target_defaults(${name})
  # ld lays out the import tables (.idata$N) by the path of the archive each piece comes from,
  # as written on its command line (SORT(*) in its script), so this folder's path would decide
  # whether the delay imports come before or after the toolchain's import libraries under
  # /usr: the bytes of the program would follow the checkout's path. Named through "/./", the
  # folder sorts before any toolchain path, wherever the checkout is.
  target_link_options(${name} INTERFACE "-L/.${folder}")
endfunction()
