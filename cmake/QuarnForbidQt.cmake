# quarn_forbid_qt(<target>): the build of <target> fails when a header or
# source under the target's folder includes a Qt header. The check runs as a
# build step before the target and again whenever one of those files changes.
#
# Run as a script (cmake -DROOT=<folder> [-DSTAMP=<file>] -P this file) it
# does the check itself: it names every offending line and fails, or writes
# STAMP and succeeds.
include_guard(GLOBAL)

# <QString>, <QtCore/qstring.h>, <qstring.h>, <qt6/QtCore/...>, "QObject".
set(QUARN_QT_INCLUDE_REGEX
    "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z0-9_]*[>\"/]|Qt[A-Za-z]+/|q[a-z0-9_]*\\.h[>\"]|qt[0-9]*/)")

function(quarn_forbid_qt target)
  get_target_property(root ${target} SOURCE_DIR)
  file(GLOB_RECURSE watched CONFIGURE_DEPENDS
       ${root}/*.h ${root}/*.hpp ${root}/*.hh ${root}/*.cpp ${root}/*.cc ${root}/*.cxx)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.qt_free.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${watched} ${script}
    COMMENT "Checking that ${target} includes no Qt header"
    VERBATIM)
  add_custom_target(${target}_qt_free DEPENDS ${stamp})
  add_dependencies(${target} ${target}_qt_free)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ROOT)
  file(GLOB_RECURSE files
       ${ROOT}/*.h ${ROOT}/*.hpp ${ROOT}/*.hh ${ROOT}/*.cpp ${ROOT}/*.cc ${ROOT}/*.cxx)
  set(found "")
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "${QUARN_QT_INCLUDE_REGEX}")
    foreach(line IN LISTS lines)
      string(APPEND found "  ${file}: ${line}\n")
    endforeach()
  endforeach()
  if(found)
    message(FATAL_ERROR "Qt headers are not allowed here:\n${found}")
  endif()
  if(DEFINED STAMP)
    file(TOUCH ${STAMP})
  endif()
endif()
