# tolvex_batch(<target> <root>): compiles the target's sources below <root> in
# batches of TOLVEX_BATCH_SIZE, each batch one generated file that includes
# its sources by their path below <root>, a folder on the target's include
# path. A batch shares the work of the headers its files have in common: the
# coding and the stores they instantiate are compiled once per batch instead
# of once per file.
#
# CMake's own unity build writes the checkout's absolute paths into its batch
# files, so that a clone in another folder missed the compiler cache for
# every batch. These name no folder of the checkout; with CCACHE_BASEDIR the
# compile lines do not either. For the same reason nothing is precompiled:
# GCC writes the folder into a precompiled header, and every file compiled
# with it then misses the cache in another folder; batches take most of what
# a precompiled header saved.
#
# Sources marked SKIP_UNITY_BUILD_INCLUSION, and those outside <root>, are
# compiled on their own.
set(TOLVEX_BATCH_SIZE 8)

function(tolvex_batch target root)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(kept)
  set(text)
  set(count 0)
  set(index 0)
  foreach(source IN LISTS sources)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${folder}")
    get_source_file_property(alone "${path}" SKIP_UNITY_BUILD_INCLUSION)
    file(RELATIVE_PATH below "${root}" "${path}")
    if(alone OR NOT path MATCHES "\\.cpp$" OR below MATCHES "^\\.\\./")
      list(APPEND kept "${source}")
      continue()
    endif()
    string(APPEND text "#include \"${below}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL TOLVEX_BATCH_SIZE)
      set(batch "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${index}.cpp")
      file(CONFIGURE OUTPUT "${batch}" CONTENT "${text}")
      list(APPEND kept "${batch}")
      math(EXPR index "${index} + 1")
      set(text)
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    set(batch "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${index}.cpp")
    file(CONFIGURE OUTPUT "${batch}" CONTENT "${text}")
    list(APPEND kept "${batch}")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES "${kept}")
endfunction()
