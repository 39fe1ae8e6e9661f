# pendrix_area(<target> [QML_URI <uri>] [DEPS <targets>...] [EXCLUDE_DIRS <subfolders>...])
#
# One area of the module as a static library: every .cpp/.h below the calling folder. With QML_URI the
# library is also a QML module holding the area's QML files and its QML_ELEMENT types; the module
# library registers it at start-up (see app/app_entry.cpp).

# Each QML file becomes a C++ file (qmlcachegen) that reads the same heavy QML headers: compiled eight
# to a unit they build in about a quarter of the processor time. They are safe to combine: each one
# keeps its code in a namespace of its own.
set(PENDRIX_QML_UNITY_BATCH 8)

set(PENDRIX_COMMON_LIBS
  Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network
  nlohmann_json::nlohmann_json OpenSSL::Crypto)

function(pendrix_area target)
  cmake_parse_arguments(A "" "QML_URI" "DEPS;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(dir IN LISTS A_EXCLUDE_DIRS)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
  endforeach()
  if(NOT sources)
    # An area that has no code yet still gives a library, so that everything links the same way.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// ${target} has no sources yet.\n")
    endif()
    set(sources ${empty})
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/app ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${PENDRIX_COMMON_LIBS} ${A_DEPS})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(A_QML_URI)
    file(GLOB_RECURSE qml_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
      ${CMAKE_CURRENT_SOURCE_DIR}/*.qml)
    foreach(dir IN LISTS A_EXCLUDE_DIRS)
      list(FILTER qml_files EXCLUDE REGEX "^${dir}/")
    endforeach()
    foreach(f IN LISTS qml_files)
      get_filename_component(base ${f} NAME)
      set_source_files_properties(${f} PROPERTIES QT_RESOURCE_ALIAS ${base})
    endforeach()
    target_link_libraries(${target} PUBLIC Qt6::Gui Qt6::Qml Qt6::Quick)
    string(REPLACE "." "/" uri_path ${A_QML_URI})
    qt_add_qml_module(${target}
      URI ${A_QML_URI}
      OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${uri_path}
      VERSION 1.0
      NO_PLUGIN
      RESOURCE_PREFIX /
      QML_FILES ${qml_files})
    # Only the compiled QML files are combined; the area's own sources stay one file to a unit.
    get_target_property(all_sources ${target} SOURCES)
    list(FILTER all_sources INCLUDE REGEX "/\\.rcc/qmlcache/${target}_.*_qml\\.cpp$")
    set(index 0)
    foreach(compiled IN LISTS all_sources)
      math(EXPR group "${index} / ${PENDRIX_QML_UNITY_BATCH}")
      set_source_files_properties(${compiled} PROPERTIES UNITY_GROUP "qml_${group}")
      math(EXPR index "${index} + 1")
    endforeach()
    if(all_sources)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    endif()
  endif()
endfunction()
