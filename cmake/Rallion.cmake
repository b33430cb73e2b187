# Shared helpers for the folder libraries and the tests.

# One precompiled header of Qt's core classes, reused by every library and test
# so that it is compiled once per build.
add_library(rln_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(rln_pch PUBLIC Qt6::Core Qt6::Network)
target_precompile_headers(rln_pch PRIVATE
  <QtCore/QString> <QtCore/QStringList> <QtCore/QByteArray> <QtCore/QDateTime>
  <QtCore/QList> <QtCore/QHash> <QtCore/QMap> <QtCore/QFile> <QtCore/QDir>
  <QtCore/QObject> <QtCore/QVariant> <QtCore/QTimer> <QtCore/QLocale>
  <QtNetwork/QTcpSocket> <QtNetwork/QUdpSocket>
  <cmath> <cstdint> <functional> <memory> <optional> <variant> <vector>)

# rln_library(name folder-sources...): a folder library with the shared header.
function(rln_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_precompile_headers(${name} REUSE_FROM rln_pch)
  rln_unity(${name})
endfunction()

# rln_unity(target): compiles the target's C++ files in batches, each batch one
# translation unit, so that the Qt headers are read once a batch rather than
# once a file. CMake's own unity build writes absolute paths into its batch
# files, which would make every clone miss the compiler cache; these batches
# name the files relative to the source folder (an include folder of every
# target). Files with options of their own compile alone, as do files marked
# SKIP_UNITY_BUILD_INCLUSION: their file-local names clash with another file's.
# The batches are made at the end of the folder's CMakeLists.txt, so that
# properties and sources given after the target count. RALLION_UNITY=OFF
# compiles every file on its own, to check that each still builds by itself.
option(RALLION_UNITY "Compile the libraries in batches of files" ON)
set(RALLION_UNITY_BATCH 8 CACHE STRING "C++ files in one batch of a unity build")
function(rln_unity target)
  if(RALLION_UNITY)
    # The name is put in now: a deferred call reads its variables when it runs.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL rln_unity_batches [[${target}]])")
  endif()
endfunction()
function(rln_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batch)
  set(count 0)
  set(index 0)
  set(batches)
  foreach(src IN LISTS sources)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${source_dir}")
    get_source_file_property(own_options "${path}" COMPILE_DEFINITIONS)
    get_source_file_property(own_includes "${path}" INCLUDE_DIRECTORIES)
    get_source_file_property(alone "${path}" SKIP_UNITY_BUILD_INCLUSION)
    if(own_options OR own_includes OR alone OR NOT path MATCHES "^${CMAKE_SOURCE_DIR}/"
        OR path MATCHES "^${CMAKE_BINARY_DIR}/")
      continue()
    endif()
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${path}")
    string(APPEND batch "#include \"${rel}\"\n")
    set_source_files_properties("${path}" PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    if(count EQUAL RALLION_UNITY_BATCH)
      list(APPEND batches "${batch}")
      set(batch)
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    list(APPEND batches "${batch}")
  endif()
  foreach(content IN LISTS batches)
    set(out "${CMAKE_BINARY_DIR}/unity/${target}_${index}.cpp")
    set(old)
    if(EXISTS "${out}")
      file(READ "${out}" old)
    endif()
    # Rewritten only when its list changed, so a new configure rebuilds nothing.
    if(NOT old STREQUAL content)
      file(WRITE "${out}" "${content}")
    endif()
    target_sources(${target} PRIVATE "${out}")
    math(EXPR index "${index} + 1")
  endforeach()
  # Batches of an earlier configure with more files are no longer built.
  file(GLOB old_batches "${CMAKE_BINARY_DIR}/unity/${target}_*.cpp")
  foreach(old IN LISTS old_batches)
    if(old MATCHES "_([0-9]+)\\.cpp$" AND CMAKE_MATCH_1 GREATER_EQUAL index)
      file(REMOVE "${old}")
    endif()
  endforeach()
endfunction()

# Every target's moc runs through a wrapper that hides Qt's and the system's
# include folders from it (cmake/moc-own-headers.sh.in). Set at the end of the
# top folder, once every target exists.
function(rln_own_header_moc)
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  if(NOT moc)
    get_target_property(moc Qt6::moc LOCATION)
  endif()
  set(RLN_QT_MOC "${moc}")
  set(wrapper "${CMAKE_BINARY_DIR}/moc-own-headers.sh")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/moc-own-headers.sh.in" "${wrapper}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(folders "${CMAKE_SOURCE_DIR}")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE "${wrapper}")
      endif()
    endforeach()
  endwhile()
endfunction()
