# qrf_library(<target> <dirs...> [LINK <libs...>])
# A shared library built from every .cpp file of the given folders, so that
# adding a source file needs no edit here.
function(qrf_library target)
  cmake_parse_arguments(A "" "" "DIRS;LINK" ${ARGN})
  set(srcs "")
  foreach(d ${A_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    # An empty placeholder keeps dependants linkable before the first source lands.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${stub} "namespace { [[maybe_unused]] int qrf_empty_unit = 0; }\n")
    list(APPEND srcs ${stub})
  endif()
  add_library(${target} SHARED ${srcs})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/qrf>)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_link_libraries(${target} PUBLIC ${A_LINK})
endfunction()

# A library whose functions the report run calls hundreds of thousands of
# times binds the calls between its own functions when it is built: no
# program replaces them, and a call through the symbol table (or one the
# compiler may not inline for fear of a replacement) costs time on every call.
function(qrf_direct_calls target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -fno-semantic-interposition)
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
endfunction()
