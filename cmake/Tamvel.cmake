# Shared build helpers for every Tamvel target.

set(TAMVEL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# clang 14's function-type check cannot place its data beside coroutine
# frames ("Cannot represent a difference across sections"), so sanitizer builds
# with clang leave it out in sources with coroutines.
function(tamvel_skip_function_check target)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE)
    if(path MATCHES "\\.cpp$" AND EXISTS ${path})
      file(STRINGS ${path} coroutine REGEX "co_await|co_return|co_yield" LIMIT_COUNT 1)
      if(coroutine)
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=function)
      endif()
    endif()
  endforeach()
endfunction()

# tamvel_path_definition(<source> <NAME> <path>)
# A build path for one source alone: absolute paths in compile flags are not
# rewritten by ccache, so keeping them off the other sources lets another
# checkout reuse their cached objects.
function(tamvel_path_definition source name path)
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS "${name}=\"${path}\"")
endfunction()

# tamvel_library(<name> [WIDGETS] SOURCES ... LIBS ... [PRIVATE_LIBS ...])
# A static library with the project's warnings and the shared precompiled header.
# LIBS are what its headers show (its users get them too); PRIVATE_LIBS what
# only its sources use, which its users don't see.
function(tamvel_library name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TAMVEL_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/Tamvel)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LIBS})
  if(TAMVEL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # At the end of the folder, when target_sources calls have added the rest.
    # (EVAL fixes the name now; a deferred call reads variables when it runs.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tamvel_skip_function_check [[${name}]])")
  endif()
  if(ARG_WIDGETS)
    target_precompile_headers(${name} REUSE_FROM tamvel_pch_widgets)
  else()
    target_precompile_headers(${name} REUSE_FROM tamvel_pch_core)
  endif()
endfunction()

# tamvel_resources(<target> PREFIX <prefix> [BASE <folder>] FILES ...)
# Compiles files into a target, read at ":<prefix>/<path below BASE>" with
# Resources::readText(). Linked as objects, so no registration call is needed.
function(tamvel_resources target)
  cmake_parse_arguments(ARG "" "PREFIX;BASE" "FILES" ${ARGN})
  string(MAKE_C_IDENTIFIER "${target}${ARG_PREFIX}" resource_name)
  if(ARG_BASE)
    qt_add_resources(${target} ${resource_name} PREFIX ${ARG_PREFIX} BASE ${ARG_BASE} FILES ${ARG_FILES})
  else()
    qt_add_resources(${target} ${resource_name} PREFIX ${ARG_PREFIX} FILES ${ARG_FILES})
  endif()
endfunction()

# tamvel_test(<name> [GUI] [KEYRING] [WEBENGINE] [OWN_MAIN] SOURCES ... LIBS ...)
# One GoogleTest executable, registered as one ctest entry. GUI tests run on
# the offscreen platform; KEYRING tests run inside a private D-Bus session
# with an unlocked gnome-keyring. OWN_MAIN tests bring their main() (the
# end-to-end tests start the process as the application does).
function(tamvel_test name)
  cmake_parse_arguments(ARG "GUI;KEYRING;WEBENGINE;OWN_MAIN" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(ARG_OWN_MAIN)
    list(APPEND ARG_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/LogCapture.cpp)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TAMVEL_WARNINGS})
  # A test's moc output is included by its source, which leaves this file
  # empty; loading the precompiled header would be its whole cost.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE tamvel_test_http GTest::gtest GTest::gmock Qt6::Test Qt6::Widgets ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tamvel ${PROJECT_SOURCE_DIR}/tests)
    target_precompile_headers(${name} REUSE_FROM tamvel_pch_widgets)
  elseif(ARG_GUI OR ARG_WEBENGINE)
    target_link_libraries(${name} PRIVATE tamvel_test_main_gui ${ARG_LIBS})
    target_precompile_headers(${name} REUSE_FROM tamvel_pch_widgets)
  else()
    target_link_libraries(${name} PRIVATE tamvel_test_main_core ${ARG_LIBS})
    target_precompile_headers(${name} REUSE_FROM tamvel_pch_core)
  endif()
  if(ARG_KEYRING)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-keyring.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-private-home.sh $<TARGET_FILE:${name}>)
  endif()
  set(timeout 300)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-sandbox;TAMVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMVEL_RESOURCES_DIR=${TAMVEL_SHARE_DIR}")
endfunction()

# Shared precompiled headers: built once, reused by every target.
file(WRITE ${CMAKE_BINARY_DIR}/pch_dummy.cpp "// Carries the shared precompiled header.\n")
add_library(tamvel_pch_core STATIC ${CMAKE_BINARY_DIR}/pch_dummy.cpp)
target_link_libraries(tamvel_pch_core PUBLIC Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network)
target_compile_options(tamvel_pch_core PRIVATE ${TAMVEL_WARNINGS})
target_precompile_headers(tamvel_pch_core PRIVATE
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
  <QtCore/QMap> <QtCore/QVariant> <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QUuid>
  <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QUrl>
  <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QRegularExpression> <QtCore/QTimer>
  <QtCore/QPointer> <QtCore/QSettings> <QtCore/QLoggingCategory>
  <functional> <memory> <optional> <vector> <algorithm>)
add_library(tamvel_pch_widgets STATIC ${CMAKE_BINARY_DIR}/pch_dummy.cpp)
target_link_libraries(tamvel_pch_widgets PUBLIC tamvel_pch_core Qt6::Widgets)
target_compile_options(tamvel_pch_widgets PRIVATE ${TAMVEL_WARNINGS})
target_precompile_headers(tamvel_pch_widgets PRIVATE
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
  <QtCore/QMap> <QtCore/QVariant> <QtCore/QByteArray> <QtCore/QDateTime> <QtCore/QUuid>
  <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QUrl>
  <QtCore/QDir> <QtCore/QFile> <QtCore/QFileInfo> <QtCore/QRegularExpression> <QtCore/QTimer>
  <QtCore/QPointer> <QtCore/QSettings> <QtCore/QLoggingCategory>
  <functional> <memory> <optional> <vector> <algorithm>
  <QtWidgets/QWidget> <QtWidgets/QLabel> <QtWidgets/QPushButton> <QtWidgets/QBoxLayout>
  <QtWidgets/QApplication> <QtGui/QPainter>)
