# Installs the build tree into a scratch prefix, then, from a fresh home
# folder and without the project's environment: the installed viewer asks
# the language and opens a bundled form with the installed message table;
# the README's viewer command, run from the project folder as written, shows
# the clients and leaves the checkout as it was, and the month form finds its
# picture; a form finds a picture beside it; another account starts the viewer on the installation made
# read-only; the example host program builds against the installed package
# (not the build tree), opens a table with DBOPEN, shows it in a browse window
# and a data-entry dialog, runs a form with REPORT and shows it with
# VIEWQRFREPORT; every C++ block of docs/host.md builds against the package,
# and its report-only program shows the report.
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
foreach(f bin/QRFView lib/libqrfeng.so lib/libvoska.so lib/libapprt-core.so include/qrf/engine/window/entry.h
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

# The README's command, from the project folder as it is written, with the
# report written out (QRF_SAVE_SHOWN) to see its rows. The checkout is
# compared before and after: its top folder and the examples.
function(checkout_state out)
  file(GLOB top LIST_DIRECTORIES true ${SOURCE_DIR}/*)
  file(GLOB_RECURSE examples ${SOURCE_DIR}/examples/*)
  set(state "${top}")
  foreach(f ${examples})
    file(MD5 ${f} sum)
    list(APPEND state "${f}=${sum}")
  endforeach()
  set(${out} "${state}" PARENT_SCOPE)
endfunction()
file(READ ${SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "    /opt/qrf/bin/QRFView examples/CLIENTS.FRM\n" shown_in_readme)
check("NOT;shown_in_readme;EQUAL;-1" "the README no longer shows the viewer command this test runs")
checkout_state(before)
foreach(form CLIENTS MONTH)
  execute_process(COMMAND ${clean} QRF_BOX_ANSWER=1 QRF_SAVE_SHOWN=${WORK}/${form}.txt ${prefix}/bin/QRFView examples/${form}.FRM
                  WORKING_DIRECTORY ${SOURCE_DIR} TIMEOUT 60 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  check("rc;EQUAL;0" "QRFView examples/${form}.FRM from the project folder ended with ${rc}: ${err}")
  string(FIND "${err}" "BOX " box)
  check("box;EQUAL;-1" "QRFView examples/${form}.FRM showed a message: ${err}")
  check("EXISTS;${WORK}/${form}.txt" "QRFView examples/${form}.FRM wrote no report")
  file(READ ${WORK}/${form}.txt report)
  string(FIND "${report}" "Error" error_row)
  check("error_row;EQUAL;-1" "QRFView examples/${form}.FRM shows error rows: ${report}")
endforeach()
file(READ ${WORK}/CLIENTS.txt report)
foreach(row "Apex Ltd" "Delta AS" "Clients: 4")
  string(FIND "${report}" "${row}" found)
  check("NOT;found;EQUAL;-1" "the clients report lacks the row ${row}: ${report}")
endforeach()
checkout_state(after)
check("before;STREQUAL;after" "the viewer changed the checkout:\n${before}\n--\n${after}")

# A picture beside the form, named without a folder: the installed system
# folder does not have it, so it is taken from the form's folder (and the
# shown report names it there), with no error row.
file(MAKE_DIRECTORY ${WORK}/pictures)
file(COPY_FILE ${SOURCE_DIR}/examples/logo.bmp ${WORK}/pictures/mylogo.bmp)
file(WRITE ${WORK}/pictures/logo.frm "[Control]\r\nFont=9.Arial\r\n[Begin]\r\nBITMAP 'mylogo.bmp;20,R'\r\n{'after the logo', 50}\r\n[End]\r\n")
execute_process(COMMAND ${clean} QRF_BOX_ANSWER=1 QRF_SAVE_SHOWN=${WORK}/logo.qrf ${prefix}/bin/QRFView pictures/logo.frm
                WORKING_DIRECTORY ${WORK} TIMEOUT 60 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("rc;EQUAL;0" "the form with a picture beside it ended with ${rc}: ${err}")
string(FIND "${err}" "BOX " box)
check("box;EQUAL;-1" "the form with a picture beside it showed a message: ${err}")
file(STRINGS ${WORK}/logo.qrf shown ENCODING UTF-16LE)
string(FIND "${shown}" "BITMAP \"${WORK}/pictures/MYLOGO.BMP" beside)
check("NOT;beside;EQUAL;-1" "the picture beside the form was not shown: ${shown}")
string(FIND "${shown}" "Error" error_row)
check("error_row;EQUAL;-1" "the form with a picture beside it shows error rows: ${shown}")

# Another account on a read-only installation: the installed files belong
# to root and nobody may write them, the account has its own home and
# report folder. Only root can start a program as another account.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(setpriv setpriv)
if(NOT uid STREQUAL "0" OR NOT setpriv)
  message(STATUS "install test: the viewer as another account is not tried: that needs root and setpriv (uid ${uid})")
else()
  file(MAKE_DIRECTORY ${WORK}/other/home ${WORK}/other/run)
  foreach(f CLIENTS.FRM CLIENTS.DBF)
    file(COPY ${SOURCE_DIR}/examples/${f} DESTINATION ${WORK}/other/run)
  endforeach()
  execute_process(COMMAND chown -R nobody:nogroup ${WORK}/other RESULT_VARIABLE rc)
  check("rc;EQUAL;0" "cannot hand the scratch folders to nobody")
  execute_process(COMMAND chmod -R a-w ${prefix} RESULT_VARIABLE rc)
  check("rc;EQUAL;0" "cannot make the installation read-only")
  string(REPLACE "HOME=${WORK}/home" "HOME=${WORK}/other/home" other_env "${clean}")
  execute_process(COMMAND ${setpriv} --reuid=nobody --regid=nogroup --clear-groups
                          ${other_env} QRF_LANGUAGE_ANSWER=1 QRF_BOX_ANSWER=1 QRF_SAVE_SHOWN=${WORK}/other/run/shown.txt
                          ${prefix}/bin/QRFView CLIENTS.FRM
                  WORKING_DIRECTORY ${WORK}/other/run TIMEOUT 60 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  execute_process(COMMAND chmod -R u+w ${prefix})
  string(FIND "${err}" "BOX " box)
  check("box;EQUAL;-1" "the viewer showed another account a message: ${err}")
  check("rc;EQUAL;0" "the viewer ended with ${rc} for another account: ${err}")
  file(READ ${WORK}/other/run/shown.txt report)
  string(FIND "${report}" "Apex Ltd" found)
  check("NOT;found;EQUAL;-1" "another account saw no clients: ${report}")

  # The example forms from a folder this account may only read (another
  # account's checkout): they read their tables, so each is shown whole.
  file(COPY ${SOURCE_DIR}/examples DESTINATION ${WORK}/other/shared)
  execute_process(COMMAND chmod -R a-w ${WORK}/other/shared RESULT_VARIABLE rc)
  check("rc;EQUAL;0" "cannot make the examples read-only")
  foreach(form_row "CLIENTS|Delta AS" "INVOICES|Paper A4" "MONTH|1510")
    string(REPLACE "|" ";" form_row "${form_row}")
    list(GET form_row 0 form)
    list(GET form_row 1 row)
    execute_process(COMMAND ${setpriv} --reuid=nobody --regid=nogroup --clear-groups
                            ${other_env} QRF_BOX_ANSWER=1 QRF_SAVE_SHOWN=${WORK}/other/run/${form}.txt
                            ${prefix}/bin/QRFView ${form}.FRM
                    WORKING_DIRECTORY ${WORK}/other/shared/examples TIMEOUT 60 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(FIND "${err}" "BOX " box)
    check("box;EQUAL;-1" "${form}.FRM from a read-only folder showed a message: ${err}")
    check("rc;EQUAL;0" "${form}.FRM from a read-only folder ended with ${rc}: ${err}")
    file(READ ${WORK}/other/run/${form}.txt report)
    string(FIND "${report}" "Error" error_row)
    check("error_row;EQUAL;-1" "${form}.FRM from a read-only folder shows error rows: ${report}")
    string(FIND "${report}" "${row}" found)
    check("NOT;found;EQUAL;-1" "${form}.FRM from a read-only folder lacks the row ${row}: ${report}")
  endforeach()
  execute_process(COMMAND chmod -R u+w ${WORK}/other/shared)
endif()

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
# The clients form: its title and heading rows, a row per client (4) and
# the total row.
string(FIND "${out}" "REPORT 7 rows" rows)
check("NOT;rows;EQUAL;-1" "REPORT did not give the form's 7 rows: ${out}")
foreach(window "BROWSE|host-browse.png" "DIALOG|host-dialog.png" "VIEWQRFREPORT|host.png")
  string(REPLACE "|" ";" window "${window}")
  list(GET window 0 what)
  list(GET window 1 picture)
  string(FIND "${out}" "${what} shown" shown)
  check("NOT;shown;EQUAL;-1" "the host program showed no ${what} window: ${out}")
  check("EXISTS;${WORK}/run/${picture}" "no picture of the host program's ${what} window")
endforeach()
string(FIND "${err}" "unanswered" box)
check("box;EQUAL;-1" "the host program showed a message: ${err}")

# The C++ code of docs/host.md, built against the installed package: each
# block in a function of its own (a block that defines a function stands as
# it is), with every header the page names, and the page's whole program
# built and run. CMake lists split at ";" and at brackets, so those are put
# aside while the blocks are cut out of the page.
file(READ ${SOURCE_DIR}/docs/host.md page)
string(REPLACE ";" "@SEMI@" page "${page}")
string(REPLACE "[" "@LB@" page "${page}")
string(REPLACE "]" "@RB@" page "${page}")
string(REGEX MATCHALL "```cpp\n[^`]*```" blocks "${page}")
string(REGEX MATCHALL "(runtime|library|engine)/[a-z0-9_/]+\\.h" headers "${page}")
list(REMOVE_DUPLICATES headers)
set(recipes "")
foreach(h ${headers})
  string(APPEND recipes "#include \"${h}\"\n")
endforeach()
# What the blocks take from the text around them: the dialog's owner, the
# dialog's variable, the program's arguments.
set(context "int argc, char** argv, const rt::Value& owner, const rt::Ref<rt::VarCell>& name")
set(program "")
set(n 0)
foreach(block ${blocks})
  string(REPLACE "@SEMI@" ";" block "${block}")
  string(REPLACE "@LB@" "[" block "${block}")
  string(REPLACE "@RB@" "]" block "${block}")
  string(REGEX REPLACE "^```cpp\n" "" block "${block}")
  string(REGEX REPLACE "[ ]*```$" "" block "${block}")
  if(block MATCHES "int main\\(")
    set(program "${block}")
  elseif(block MATCHES "^[ ]*[A-Za-z][A-Za-z0-9_:<>]* [A-Za-z0-9_]+\\([^\n]*\\) {\n")
    string(APPEND recipes "\n${block}")
  else()
    math(EXPR n "${n} + 1")
    string(APPEND recipes "\nvoid recipe${n}(${context}) {\n{\n${block}}\n}\n")
  endif()
endforeach()
check("n;GREATER;0" "no C++ block found in docs/host.md")
if(program STREQUAL "")
  message(FATAL_ERROR "install test: docs/host.md shows no whole program")
endif()
string(APPEND recipes "\nint main() { return 0; }\n")
file(MAKE_DIRECTORY ${WORK}/recipes)
file(WRITE ${WORK}/recipes/recipes.cpp "${recipes}")
file(WRITE ${WORK}/recipes/qrfreport.cpp "${program}")
file(WRITE ${WORK}/recipes/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(HostRecipes LANGUAGES CXX)
find_package(VOSKA 1.0 REQUIRED)
find_package(QRFENG 1.0 REQUIRED)
foreach(p recipes qrfreport)
  add_executable(\${p} \${p}.cpp)
  target_link_libraries(\${p} PRIVATE VOSKA::voska QRFENG::qrfeng)
endforeach()
")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/recipes -B ${WORK}/recipes/build -G Ninja
                        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Debug ${launcher}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("rc;EQUAL;0" "the recipes of docs/host.md do not configure: ${out}${err}")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/recipes/build RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("rc;EQUAL;0" "the recipes of docs/host.md do not build: ${out}${err}")
# The report-only program sets what a run reads and stays in its loop while
# the report is shown: the time-out ends it. Without a setting the run
# needs it ended at once ("Variable does not exist").
execute_process(COMMAND ${clean} ${WORK}/recipes/build/qrfreport CLIENTS.FRM
                WORKING_DIRECTORY ${WORK}/run TIMEOUT ${shown_after} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
check("rc;MATCHES;timeout" "the report-only program of docs/host.md ended (${rc}) instead of showing the report: ${out}${err}")
foreach(said "qrfreport:" "does not exist" "unanswered" "terminate")
  string(FIND "${err}" "${said}" found)
  check("found;EQUAL;-1" "the report-only program of docs/host.md said ${said}: ${err}")
endforeach()
file(REMOVE_RECURSE ${WORK})
message(STATUS "1 passed, 0 failed")
