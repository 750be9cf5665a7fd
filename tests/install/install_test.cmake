# Installs the build tree into a scratch prefix, then, from a fresh home
# folder and without the project's environment: the installed viewer asks
# the language and opens a bundled form with the installed message table;
# the example host program builds against the installed package (not the
# build tree) and runs a form with REPORT and shows it with VIEWQRFREPORT.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK=... [-DSANITIZE=ON] -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

# check("<condition as a list>" "<what went wrong>")
function(check cond what)
  if(NOT (${cond}))
    message(FATAL_ERROR "install test: ${what}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/run)
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("rc;EQUAL;0" "cmake --install failed: ${err}")
foreach(f bin/QRFView lib/libqrfeng.so lib/libvoska.so lib/libapprt-core.so include/qrf/engine/viewer/entry.h
          lib/cmake/QRFENG/QRFENGConfig.cmake lib/cmake/VOSKA/VOSKAConfig.cmake lib/pkgconfig/qrfeng.pc
          lib/pkgconfig/voska.pc share/qrfview/voskrsc.dbf etc/xdg/qrfview/drives.ini)
  check("EXISTS;${prefix}/${f}" "${f} not installed")
endforeach()
foreach(f CLIENTS.FRM CLIENTS.DBF)
  file(COPY ${SOURCE_DIR}/examples/${f} DESTINATION ${WORK}/run)
endforeach()

# Nothing of this environment but a home folder, a path and the off-screen
# platform; the viewer's scripted answers stand for the user.
set(clean /usr/bin/env -i HOME=${WORK}/home PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen)
# A sanitized build keeps the checkers' settings (the leak suppressions).
foreach(v ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS)
  if(DEFINED ENV{${v}})
    list(APPEND clean "${v}=$ENV{${v}}")
  endif()
endforeach()

# The viewer stays in its loop while the report is shown: the time-out ends it.
# A sanitized viewer needs several times as long to come up.
set(shown_after 6)
if(SANITIZE)
  set(shown_after 20)
endif()
execute_process(COMMAND ${clean} QRF_LANGUAGE_ANSWER=1 QRF_BOX_ANSWER=1 ${prefix}/bin/QRFView CLIENTS.FRM
                WORKING_DIRECTORY ${WORK}/run TIMEOUT ${shown_after} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${err}" "LANGUAGE 2" asked)
check("NOT;asked;EQUAL;-1" "the language was not asked: ${err}")
string(FIND "${err}" "BOX " box)
check("box;EQUAL;-1" "the viewer showed a message: ${err}")
check("rc;MATCHES;timeout" "the viewer ended (${rc}) instead of showing the report: ${err}")
check("EXISTS;${WORK}/home/.config/qrfview/QRFVIEW.INI" "no settings file in the fresh home folder")

set(launcher "")
find_program(ccache ccache)
if(ccache)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${ccache})
endif()
# Against a sanitized package the host program is built with the same checkers.
if(SANITIZE)
  list(APPEND launcher "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/host -B ${WORK}/host -G Ninja
                        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Debug ${launcher}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("rc;EQUAL;0" "the host program does not configure: ${out}${err}")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/host RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("rc;EQUAL;0" "the host program does not build: ${out}${err}")
# Built against the installed package, not the build tree.
file(READ ${WORK}/host/CMakeCache.txt cache)
string(FIND "${cache}" "QRFENG_DIR:PATH=${prefix}/lib/cmake/QRFENG" fromPrefix)
check("NOT;fromPrefix;EQUAL;-1" "the host program did not take the installed package")

execute_process(COMMAND ${clean} ${WORK}/host/qrfhost CLIENTS.FRM ${WORK}/run/host.png
                WORKING_DIRECTORY ${WORK}/run TIMEOUT 60 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("rc;EQUAL;0" "the host program failed (${rc}): ${out}${err}")
string(FIND "${out}" "REPORT 8 rows" rows)
check("NOT;rows;EQUAL;-1" "REPORT gave no rows: ${out}")
string(FIND "${out}" "VIEWQRFREPORT shown" shown)
check("NOT;shown;EQUAL;-1" "VIEWQRFREPORT showed no window: ${out}")
check("EXISTS;${WORK}/run/host.png" "no picture of the viewer window")
file(REMOVE_RECURSE ${WORK})
message(STATUS "1 passed, 0 failed")
