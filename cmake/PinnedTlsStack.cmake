# The static OpenSSL 3.5 and HTTP-only libcurl that fxtally links unless
# FXTALLY_USE_SYSTEM_LIBS is on: built (or taken from the cache) by
# tools/deps/build_deps.sh for the target of this build, then found in its prefix.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(fxtally_deps_target mingw)
elseif(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(fxtally_deps_target aarch64)
else()
  set(fxtally_deps_target linux)
endif()

message(STATUS "Pinned OpenSSL and curl for ${fxtally_deps_target} (tools/deps/build_deps.sh)")
execute_process(
  COMMAND ${PROJECT_SOURCE_DIR}/tools/deps/build_deps.sh ${fxtally_deps_target}
  OUTPUT_VARIABLE fxtally_deps_prefix
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE fxtally_deps_result)
if(NOT fxtally_deps_result EQUAL 0 OR NOT IS_DIRECTORY "${fxtally_deps_prefix}")
  message(FATAL_ERROR "The pinned OpenSSL and curl could not be built (see above). "
                      "-DFXTALLY_USE_SYSTEM_LIBS=ON builds against the system's libraries.")
endif()
message(STATUS "Pinned OpenSSL and curl: ${fxtally_deps_prefix}")

set(fxtally_tls_stack "${fxtally_deps_prefix}")
list(PREPEND CMAKE_PREFIX_PATH "${fxtally_deps_prefix}")
list(APPEND CMAKE_FIND_ROOT_PATH "${fxtally_deps_prefix}")
set(OPENSSL_ROOT_DIR "${fxtally_deps_prefix}")
set(OPENSSL_USE_STATIC_LIBS ON)
# The cache's path differs between machines; nothing of it may reach the programs.
add_compile_options("-ffile-prefix-map=${fxtally_deps_prefix}=fxtally-deps")
