# Ruckig 0.19.4 keeps room for 3 candidate profiles in its second-order position and third-order
# velocity steps, yet its general case can find up to 6 and writes one past the last found: a
# stack overflow that AddressSanitizer shows for velocity control. Room for 7 removes it; the
# result is otherwise the same. A header already patched is not written again, since a new
# timestamp would recompile Ruckig and everything that includes it.
#
# Included by ruckig.cmake; `cmake -DKESTRO_RUCKIG_DIR=<dir> -P patch-ruckig.cmake` runs it alone.
function(kestro_patch_ruckig dir)
  foreach(header velocity.hpp position.hpp)
    set(path "${dir}/include/ruckig/${header}")
    file(READ "${path}" text)
    string(FIND "${text}" "std::array<Profile, 3>" found)
    if(NOT found EQUAL -1)
      string(REPLACE "std::array<Profile, 3>" "std::array<Profile, 7>" text "${text}")
      file(WRITE "${path}" "${text}")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kestro_patch_ruckig("${KESTRO_RUCKIG_DIR}")
endif()
