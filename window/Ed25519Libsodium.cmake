# Ed25519 where OpenSSL is missing (mingw-w64), and for the tests that hold both backends to
# the same vectors: libsodium 1.0.18's reference code (ref10) for crypto_sign_ed25519, with
# the SHA-512 and the few helpers it calls, from Debian's source package (its orig tarball).
# The tarball is fetched once into the deps cache and used only with the pinned SHA-256;
# only the files listed below are unpacked, and nothing of the package is run (no
# configure, no make). Defines the static C library orv_ed25519.
set(ORV_SODIUM_VERSION 1.0.18)
set(ORV_SODIUM_TARBALL libsodium_${ORV_SODIUM_VERSION}.orig.tar.gz)
set(ORV_SODIUM_URL https://deb.debian.org/debian/pool/main/libs/libsodium/${ORV_SODIUM_TARBALL})
set(ORV_SODIUM_TGZ_SHA256 d59323c6b712a1519a5daf710b68f5e7fde57040845ffec53850911f10a5d4f4)
# Of `sha256sum FILES...` over the files below, in this order, run in the unpacked folder.
set(ORV_SODIUM_FILES_SHA256 13c0c6fcb2020c036b04e29f00687ae9421beecdb9dad7a5a5c45572e5c58836)

set(orv_sodium_src src/libsodium)
set(orv_sodium_inc ${orv_sodium_src}/include/sodium)
set(orv_sodium_ref10 ${orv_sodium_src}/crypto_core/ed25519/ref10)
set(orv_sodium_sources
  ${orv_sodium_src}/crypto_sign/ed25519/ref10/open.c
  ${orv_sodium_src}/crypto_sign/ed25519/ref10/sign.c
  ${orv_sodium_ref10}/ed25519_ref10.c
  ${orv_sodium_src}/crypto_hash/sha512/cp/hash_sha512_cp.c
  ${orv_sodium_src}/crypto_verify/sodium/verify.c
  ${orv_sodium_src}/sodium/utils.c)
set(orv_sodium_files
  LICENSE
  ${orv_sodium_sources}
  ${orv_sodium_src}/crypto_sign/ed25519/ref10/sign_ed25519_ref10.h
  ${orv_sodium_ref10}/fe_25_5/base.h ${orv_sodium_ref10}/fe_25_5/base2.h
  ${orv_sodium_ref10}/fe_25_5/constants.h ${orv_sodium_ref10}/fe_25_5/fe.h
  ${orv_sodium_ref10}/fe_51/base.h ${orv_sodium_ref10}/fe_51/base2.h
  ${orv_sodium_ref10}/fe_51/constants.h ${orv_sodium_ref10}/fe_51/fe.h
  ${orv_sodium_inc}/core.h ${orv_sodium_inc}/crypto_hash_sha512.h ${orv_sodium_inc}/crypto_sign_ed25519.h
  ${orv_sodium_inc}/crypto_verify_16.h ${orv_sodium_inc}/crypto_verify_32.h ${orv_sodium_inc}/crypto_verify_64.h
  ${orv_sodium_inc}/export.h ${orv_sodium_inc}/randombytes.h ${orv_sodium_inc}/utils.h
  ${orv_sodium_inc}/private/common.h ${orv_sodium_inc}/private/ed25519_ref10.h
  ${orv_sodium_inc}/private/ed25519_ref10_fe_25_5.h ${orv_sodium_inc}/private/ed25519_ref10_fe_51.h)

set(orv_sodium_dir "${ORVANTA_DEPS_CACHE}/libsodium-${ORV_SODIUM_VERSION}")
set(orv_sodium_tgz "${ORVANTA_DEPS_CACHE}/${ORV_SODIUM_TARBALL}")

# True in out when every file exists under dir and the listing's digest is the pinned one.
function(orv_sodium_files_match dir out)
  set(${out} FALSE PARENT_SCOPE)
  set(listing "")
  foreach(rel IN LISTS orv_sodium_files)
    if(NOT EXISTS "${dir}/${rel}")
      return()
    endif()
    file(SHA256 "${dir}/${rel}" digest)
    string(APPEND listing "${digest}  ${rel}\n")
  endforeach()
  string(SHA256 got "${listing}")
  if(got STREQUAL ORV_SODIUM_FILES_SHA256)
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

orv_sodium_files_match("${orv_sodium_dir}" orv_sodium_ok)
if(NOT orv_sodium_ok)
  file(MAKE_DIRECTORY "${ORVANTA_DEPS_CACHE}")
  orv_sha256_matches("${orv_sodium_tgz}" ${ORV_SODIUM_TGZ_SHA256} orv_tgz_ok)
  if(NOT orv_tgz_ok)
    file(REMOVE "${orv_sodium_tgz}" "${orv_sodium_tgz}.part")
    message(STATUS "Fetching ${ORV_SODIUM_URL}")
    file(DOWNLOAD "${ORV_SODIUM_URL}" "${orv_sodium_tgz}.part" STATUS orv_status TLS_VERIFY ON)
    list(GET orv_status 0 orv_rc)
    if(NOT orv_rc EQUAL 0)
      list(GET orv_status 1 orv_err)
      file(REMOVE "${orv_sodium_tgz}.part")
      message(FATAL_ERROR "libsodium ${ORV_SODIUM_VERSION} (Ed25519) could not be fetched: ${orv_err}.\n"
                          "Without network, put ${ORV_SODIUM_TARBALL} (SHA-256 ${ORV_SODIUM_TGZ_SHA256}, "
                          "from ${ORV_SODIUM_URL}) into ${ORVANTA_DEPS_CACHE}/ and configure again.")
    endif()
    orv_sha256_matches("${orv_sodium_tgz}.part" ${ORV_SODIUM_TGZ_SHA256} orv_tgz_ok)
    if(NOT orv_tgz_ok)
      file(REMOVE "${orv_sodium_tgz}.part")
      message(FATAL_ERROR "${ORV_SODIUM_URL} has not the expected SHA-256 ${ORV_SODIUM_TGZ_SHA256}; removed")
    endif()
    file(RENAME "${orv_sodium_tgz}.part" "${orv_sodium_tgz}")
  endif()
  # Only the listed files, into a fresh folder; moved into place once all of them are checked.
  set(orv_unpack "${ORVANTA_DEPS_CACHE}/unpack-libsodium")
  file(REMOVE_RECURSE "${orv_unpack}")
  file(MAKE_DIRECTORY "${orv_unpack}")
  list(TRANSFORM orv_sodium_files PREPEND "libsodium-${ORV_SODIUM_VERSION}/" OUTPUT_VARIABLE orv_members)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${orv_sodium_tgz}" ${orv_members}
                  WORKING_DIRECTORY "${orv_unpack}" RESULT_VARIABLE orv_rc)
  orv_sodium_files_match("${orv_unpack}/libsodium-${ORV_SODIUM_VERSION}" orv_sodium_ok)
  if(NOT orv_rc EQUAL 0 OR NOT orv_sodium_ok)
    file(REMOVE_RECURSE "${orv_unpack}")
    message(FATAL_ERROR "the Ed25519 files in ${orv_sodium_tgz} are missing or not as expected")
  endif()
  file(REMOVE_RECURSE "${orv_sodium_dir}")
  file(RENAME "${orv_unpack}/libsodium-${ORV_SODIUM_VERSION}" "${orv_sodium_dir}")
  file(REMOVE_RECURSE "${orv_unpack}")
endif()

list(TRANSFORM orv_sodium_sources PREPEND "${orv_sodium_dir}/")
add_library(orv_ed25519 STATIC ${orv_sodium_sources} ${CMAKE_CURRENT_LIST_DIR}/Ed25519LibsodiumGlue.c)
target_include_directories(orv_ed25519 SYSTEM PUBLIC "${orv_sodium_dir}/${orv_sodium_src}/include")
target_include_directories(orv_ed25519 PRIVATE "${orv_sodium_dir}/${orv_sodium_inc}")
# What libsodium's configure would find: built as documented (CONFIGURED, no DEV_MODE), a
# little-endian CPU, and on 64-bit targets with __int128 the 5 x 51-bit field arithmetic
# (HAVE_TI_MODE, fe_51) instead of the 10 x 25.5-bit one (fe_25_5) that 32-bit targets use.
target_compile_definitions(orv_ed25519 PUBLIC SODIUM_STATIC=1 PRIVATE CONFIGURED=1)
if(CMAKE_C_BYTE_ORDER STREQUAL "LITTLE_ENDIAN")
  target_compile_definitions(orv_ed25519 PRIVATE NATIVE_LITTLE_ENDIAN=1)
endif()
include(CheckCSourceCompiles)
check_c_source_compiles([[
#if !defined(__SIZEOF_INT128__) || !(defined(__x86_64__) || defined(__aarch64__))
# error no 128-bit arithmetic here
#endif
typedef unsigned __int128 uint128_t;
static uint128_t square(uint128_t t) { t += 0x8000000000000 - 1; t *= t; return t >> 84; }
int main(void) { return (int) square((uint128_t) 3); }
]] ORV_SODIUM_TI_MODE)
if(ORV_SODIUM_TI_MODE AND CMAKE_C_BYTE_ORDER STREQUAL "LITTLE_ENDIAN")
  target_compile_definitions(orv_ed25519 PRIVATE HAVE_TI_MODE=1)
endif()
# Third-party code: built with the compiler's own warnings, never ORVANTA_WARNINGS or -Werror;
# the glue is ours and keeps them.
set_target_properties(orv_ed25519 PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Ed25519LibsodiumGlue.c PROPERTIES COMPILE_OPTIONS
                            "${ORVANTA_WARNINGS}")
# For the licence note of the Windows zip (packaging/windows).
set(ORV_SODIUM_LICENSE "${orv_sodium_dir}/LICENSE")
foreach(orv_var ORV_SODIUM_VERSION ORV_SODIUM_TARBALL ORV_SODIUM_TGZ_SHA256 ORV_SODIUM_LICENSE)
  set(${orv_var} "${${orv_var}}" PARENT_SCOPE)
endforeach()
