# murmelo_area(<folder> DEPS <targets...>)
# Makes the static library murmelo_<folder> from every .cpp below the folder and records it, so the
# executable links every area. The graph of the system is the graph of these DEPS.
function(murmelo_area folder)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(_name murmelo_${folder})
  add_library(${_name} STATIC ${_srcs})
  target_include_directories(${_name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${_name} PUBLIC ${A_DEPS})
  murmelo_compile_setup(${_name})
  set_property(GLOBAL APPEND PROPERTY MURMELO_AREAS ${_name})
endfunction()
