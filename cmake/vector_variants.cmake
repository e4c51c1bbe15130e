# kelvane_vector_variant(<target> <avx2|avx512> <file>...): the files of a
# kernel set for a wider vector set, added to the target and built for that
# set, and the target told that it has it (KELVANE_HAVE_AVX2 or
# KELVANE_HAVE_AVX512), for the pickers of dft/vector_sets.h. One list, so
# that a file is never added without its flags. Only on x86-64, and not on
# Windows, where GCC cannot keep 32-byte stack slots aligned: elsewhere the
# baseline set alone is built. No flag here contracts a product into a sum:
# -ffp-contract=off, set for every file, holds for these too.
function(kelvane_vector_variant target set)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" OR WIN32)
    return()
  endif()
  if(set STREQUAL "avx2")
    set(flags -mavx2 -mno-fma)
  elseif(set STREQUAL "avx512")
    # Without -mno-fma, which Clang takes as turning AVX-512 off too.
    set(flags -mavx512f)
  else()
    message(FATAL_ERROR "kelvane_vector_variant: no vector set '${set}' (avx2 or avx512)")
  endif()
  target_sources(${target} PRIVATE ${ARGN})
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${flags};$<$<NOT:$<CONFIG:Debug>>:-O3>")
  string(TOUPPER "${set}" name)
  target_compile_definitions(${target} PRIVATE KELVANE_HAVE_${name})
endfunction()
