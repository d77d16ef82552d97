# Ruckig (MIT): jerk-limited time parameterisation. No registry here ships it as a C++ library, so
# the build takes its source archive from PyPI, pinned by version and hash, and unpacks it into
# KESTRO_THIRD_PARTY_DIR. Nothing of it is kept in git. Run again, this touches no file: a
# rebuild after a fresh configure compiles nothing of Ruckig.
set(KESTRO_RUCKIG_VERSION 0.19.4)
set(KESTRO_RUCKIG_SHA256 71d003bf0ff9aa0031d4520b0290a5ffa6458149f5afce8be3ed6d6fba49ea64)
set(KESTRO_RUCKIG_URL
    "https://files.pythonhosted.org/packages/4a/2a/d1c1639bf76699ab1c3c1281101372f2b749d0ad8aee4c19200947b92785/ruckig-${KESTRO_RUCKIG_VERSION}.tar.gz")

# In the source tree by default, so that the builds of .venv, of pip and of the sanitizers share
# one download.
set(KESTRO_THIRD_PARTY_DIR "${CMAKE_CURRENT_SOURCE_DIR}/build/third_party" CACHE PATH
    "Where third-party source archives are downloaded and unpacked")
set(KESTRO_RUCKIG_DIR "${KESTRO_THIRD_PARTY_DIR}/ruckig-${KESTRO_RUCKIG_VERSION}" CACHE PATH
    "Unpacked source of Ruckig ${KESTRO_RUCKIG_VERSION}")

include("${CMAKE_CURRENT_LIST_DIR}/patch-ruckig.cmake")

# A function, so that its variables stay out of the including scope.
function(kestro_prepare_ruckig)
  if(NOT EXISTS "${KESTRO_RUCKIG_DIR}/CMakeLists.txt")
    set(archive "${KESTRO_THIRD_PARTY_DIR}/ruckig-${KESTRO_RUCKIG_VERSION}.tar.gz")
    set(have_archive FALSE)
    if(EXISTS "${archive}")
      file(SHA256 "${archive}" actual)
      if(actual STREQUAL KESTRO_RUCKIG_SHA256)
        set(have_archive TRUE)
      endif()
    endif()
    if(NOT have_archive)
      message(STATUS "Downloading Ruckig ${KESTRO_RUCKIG_VERSION} from PyPI")
      # Checked here rather than by EXPECTED_HASH, which makes a failed download a hard error
      # before pip has had its turn. Renamed only once checked, so that a broken download never
      # passes for the archive.
      file(DOWNLOAD "${KESTRO_RUCKIG_URL}" "${archive}.part" TLS_VERIFY ON STATUS status)
      list(GET status 0 code)
      list(GET status 1 reason)
      if(code EQUAL 0)
        file(SHA256 "${archive}.part" actual)
        if(actual STREQUAL KESTRO_RUCKIG_SHA256)
          file(RENAME "${archive}.part" "${archive}")
        else()
          set(reason "hash mismatch")
        endif()
      endif()
      file(REMOVE "${archive}.part")
      if(NOT EXISTS "${archive}")
        # Where PyPI is reachable only through pip's own settings (a mirror, a proxy), pip can
        # still fetch the archive; its hash is checked the same.
        message(STATUS "Download failed (${reason}); asking pip")
        execute_process(COMMAND "${Python_EXECUTABLE}" -m pip download -q --disable-pip-version-check
                                "ruckig==${KESTRO_RUCKIG_VERSION}" --no-binary ruckig --no-deps
                                -d "${KESTRO_THIRD_PARTY_DIR}"
                        RESULT_VARIABLE pip_result)
        set(actual "")
        if(pip_result EQUAL 0 AND EXISTS "${archive}")
          file(SHA256 "${archive}" actual)
        endif()
        if(NOT actual STREQUAL KESTRO_RUCKIG_SHA256)
          file(REMOVE "${archive}")
          message(FATAL_ERROR "Could not download Ruckig (${reason}) from ${KESTRO_RUCKIG_URL}, nor "
                  "through pip. Without network, put that file at ${archive}.")
        endif()
      endif()
    endif()
    string(RANDOM LENGTH 8 tag)
    set(unpack "${KESTRO_THIRD_PARTY_DIR}/unpack-ruckig-${tag}")
    file(REMOVE_RECURSE "${unpack}")
    file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${unpack}")
    file(REMOVE_RECURSE "${KESTRO_RUCKIG_DIR}")
    file(RENAME "${unpack}/ruckig-${KESTRO_RUCKIG_VERSION}" "${KESTRO_RUCKIG_DIR}")
    file(REMOVE_RECURSE "${unpack}")
  endif()

  kestro_patch_ruckig("${KESTRO_RUCKIG_DIR}")
endfunction()
kestro_prepare_ruckig()

set(BUILD_PYTHON_MODULE OFF)
set(BUILD_EXAMPLES OFF)
set(BUILD_TESTS OFF)
set(BUILD_BENCHMARK OFF)
set(BUILD_CLOUD_CLIENT OFF)
set(BUILD_SHARED_LIBS OFF)
add_subdirectory("${KESTRO_RUCKIG_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/third_party/ruckig" EXCLUDE_FROM_ALL)
set_target_properties(ruckig PROPERTIES POSITION_INDEPENDENT_CODE ON)
