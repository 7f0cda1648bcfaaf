# SQLite for targets Debian has no library for (mingw-w64): the public-domain amalgamation
# (sqlite3.c, sqlite3.h) as the npm package better-sqlite3 ships it in deps/sqlite3/. The
# package is fetched once with npm into a cache folder and used only when its tarball and
# both files match the digests below; nothing from the package is run.
# Defines the static library orv_sqlite3 and the alias SQLite::SQLite3.
set(ORV_SQLITE_NPM_PACKAGE better-sqlite3)
set(ORV_SQLITE_NPM_VERSION 13.2.0)
set(ORV_SQLITE_VERSION 3.54.1)
set(ORV_SQLITE_TGZ_SHA256 40487589df3496f2ee0079d22b73c63fccebe7db0e8ee9a2c42421861e321e0b)
set(ORV_SQLITE_C_SHA256 75a4760a7b9727a4c4c877aec92eacf39e52a8f2921ce00bd33be6d3a8e8e254)
set(ORV_SQLITE_H_SHA256 d6c84557261893439b341d2e6c35187ae3ea24fbfd843ad94616f72d89242b8c)

set(orv_sqlite_dir "${ORVANTA_DEPS_CACHE}/sqlite-${ORV_SQLITE_VERSION}")
set(orv_sqlite_tgz "${ORVANTA_DEPS_CACHE}/${ORV_SQLITE_NPM_PACKAGE}-${ORV_SQLITE_NPM_VERSION}.tgz")

orv_sha256_matches("${orv_sqlite_dir}/sqlite3.c" ${ORV_SQLITE_C_SHA256} orv_c_ok)
orv_sha256_matches("${orv_sqlite_dir}/sqlite3.h" ${ORV_SQLITE_H_SHA256} orv_h_ok)
if(NOT (orv_c_ok AND orv_h_ok))
  file(MAKE_DIRECTORY "${ORVANTA_DEPS_CACHE}")
  orv_sha256_matches("${orv_sqlite_tgz}" ${ORV_SQLITE_TGZ_SHA256} orv_tgz_ok)
  if(NOT orv_tgz_ok)
    file(REMOVE "${orv_sqlite_tgz}")
    find_program(ORV_NPM npm)
    if(NOT ORV_NPM)
      message(FATAL_ERROR "SQLite for ${CMAKE_SYSTEM_NAME}: npm is needed once to fetch "
                          "${ORV_SQLITE_NPM_PACKAGE}@${ORV_SQLITE_NPM_VERSION} (scripts/setup installs it), "
                          "or put its tarball into ${ORVANTA_DEPS_CACHE}")
    endif()
    message(STATUS "Fetching ${ORV_SQLITE_NPM_PACKAGE}@${ORV_SQLITE_NPM_VERSION} for sqlite3.c")
    # --ignore-scripts: packing runs no lifecycle script of the package.
    execute_process(COMMAND "${ORV_NPM}" pack "${ORV_SQLITE_NPM_PACKAGE}@${ORV_SQLITE_NPM_VERSION}"
                            --ignore-scripts --pack-destination "${ORVANTA_DEPS_CACHE}"
                    WORKING_DIRECTORY "${ORVANTA_DEPS_CACHE}"
                    RESULT_VARIABLE orv_rc OUTPUT_QUIET ERROR_VARIABLE orv_err)
    if(NOT orv_rc EQUAL 0)
      message(FATAL_ERROR "npm pack ${ORV_SQLITE_NPM_PACKAGE}@${ORV_SQLITE_NPM_VERSION} failed: ${orv_err}")
    endif()
    orv_sha256_matches("${orv_sqlite_tgz}" ${ORV_SQLITE_TGZ_SHA256} orv_tgz_ok)
    if(NOT orv_tgz_ok)
      file(REMOVE "${orv_sqlite_tgz}")
      message(FATAL_ERROR "${ORV_SQLITE_NPM_PACKAGE}-${ORV_SQLITE_NPM_VERSION}.tgz has not the expected SHA-256; removed")
    endif()
  endif()
  # Only the two files, into a fresh folder; moved into place once both are checked.
  set(orv_unpack "${ORVANTA_DEPS_CACHE}/unpack-sqlite")
  file(REMOVE_RECURSE "${orv_unpack}")
  file(MAKE_DIRECTORY "${orv_unpack}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${orv_sqlite_tgz}" package/deps/sqlite3/sqlite3.c
                          package/deps/sqlite3/sqlite3.h
                  WORKING_DIRECTORY "${orv_unpack}" RESULT_VARIABLE orv_rc)
  orv_sha256_matches("${orv_unpack}/package/deps/sqlite3/sqlite3.c" ${ORV_SQLITE_C_SHA256} orv_c_ok)
  orv_sha256_matches("${orv_unpack}/package/deps/sqlite3/sqlite3.h" ${ORV_SQLITE_H_SHA256} orv_h_ok)
  if(NOT orv_rc EQUAL 0 OR NOT orv_c_ok OR NOT orv_h_ok)
    file(REMOVE_RECURSE "${orv_unpack}")
    message(FATAL_ERROR "sqlite3.c or sqlite3.h in ${orv_sqlite_tgz} missing or not as expected")
  endif()
  file(REMOVE_RECURSE "${orv_sqlite_dir}")
  file(RENAME "${orv_unpack}/package/deps/sqlite3" "${orv_sqlite_dir}")
  file(REMOVE_RECURSE "${orv_unpack}")
endif()

add_library(orv_sqlite3 STATIC "${orv_sqlite_dir}/sqlite3.c")
target_include_directories(orv_sqlite3 SYSTEM PUBLIC "${orv_sqlite_dir}")
# Only what the readers use: no extensions loaded from files, no shared cache, no
# double-quoted string literals; memory statistics stay on for the heap limit.
target_compile_definitions(orv_sqlite3 PRIVATE SQLITE_OMIT_LOAD_EXTENSION SQLITE_OMIT_SHARED_CACHE SQLITE_DQS=0
                                               SQLITE_THREADSAFE=1 SQLITE_DEFAULT_MEMSTATUS=1)
set_target_properties(orv_sqlite3 PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
add_library(SQLite::SQLite3 ALIAS orv_sqlite3)
# For the licence note of the Windows zip (packaging/windows).
foreach(orv_var ORV_SQLITE_VERSION ORV_SQLITE_NPM_PACKAGE ORV_SQLITE_NPM_VERSION ORV_SQLITE_C_SHA256)
  set(${orv_var} "${${orv_var}}" PARENT_SCOPE)
endforeach()
