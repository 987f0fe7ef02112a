# Shared build helpers for every Tamvel target.

# Everything builds without a warning, and keeps to it: with Debian's GCC a
# warning in the program, its tests or its benchmarks stops the build. Other
# compilers and the sanitizers' builds warn about other things, so there they
# stay warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT TAMVEL_SANITIZE AND NOT TAMVEL_LIBFUZZER)
  set(tamvel_werror_default ON)
else()
  set(tamvel_werror_default OFF)
endif()
option(TAMVEL_WERROR "Make warnings errors" ${tamvel_werror_default})
set(TAMVEL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)
if(TAMVEL_WERROR)
  list(APPEND TAMVEL_WARNINGS -Werror)
endif()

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

# The libraries compile their sources a few to a unit: a unit reads the
# headers once and makes the templates its sources share (QCoro's tasks,
# Qt's containers) once. A change to one source rebuilds its unit.
option(TAMVEL_UNITY_BUILD "Compile each library's sources a few to a unit" ON)
set(TAMVEL_UNITY_BATCH 8 CACHE STRING "How many of a library's sources make one unit")

# tamvel_unity(<target>): the target's sources, TAMVEL_UNITY_BATCH to a unit
# in the order they are listed. A unit names them by paths relative to
# itself, so that it reads the same in every checkout and the compiler cache
# serves them all (CMake's own units name them by absolute paths). A source
# with compile flags of its own, or that includes its own moc output, is
# compiled alone.
macro(tamvel_unity_flush)
  list(LENGTH batch size)
  if(size GREATER 1)
    set(content "// Sources of ${target} compiled as one unit (tamvel_unity).\n")
    foreach(member IN LISTS batch)
      file(RELATIVE_PATH relative ${unit_dir} ${member})
      string(APPEND content "#include \"${relative}\"\n")
    endforeach()
    set(unit ${unit_dir}/unit_${count}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${content}" @ONLY)
    target_sources(${target} PRIVATE ${unit})
    set_source_files_properties(${batch} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
  endif()
  set(batch "")
endmacro()
function(tamvel_unity target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(unit_dir ${binary_dir}/${target}_units)
  set(batch "")
  set(count 0)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE)
    get_source_file_property(own_definitions ${source} COMPILE_DEFINITIONS)
    get_source_file_property(own_options ${source} COMPILE_OPTIONS)
    if(NOT path MATCHES "\\.cpp$" OR NOT EXISTS ${path} OR own_definitions OR own_options)
      continue()
    endif()
    file(STRINGS ${path} own_moc REGEX "^#include \".*\\.moc\"" LIMIT_COUNT 1)
    if(own_moc)
      continue()
    endif()
    list(APPEND batch ${path})
    list(LENGTH batch size)
    if(size EQUAL TAMVEL_UNITY_BATCH)
      tamvel_unity_flush()
    endif()
  endforeach()
  tamvel_unity_flush()
  if(count GREATER 0)
    # A source included into a unit reads to GCC as a header, and a coroutine
    # frame holding a type of that source's anonymous namespace then warns.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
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
  if(TAMVEL_UNITY_BUILD)
    # At the end of the folder too, after the check above has set its flags.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tamvel_unity [[${name}]])")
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

# Tests and the test support are compiled for a quick build, not for speed:
# -Og takes about a third less time than -O2 on test code (mostly GoogleTest's
# macros and templates) and keeps _FORTIFY_SOURCE's checked calls. The
# libraries under test keep the build's own flags.
set(TAMVEL_TEST_OPTIONS ${TAMVEL_WARNINGS} $<$<NOT:$<CONFIG:Debug>>:-Og>)

# How long ctest lets one test executable run: only one that hangs meets it.
# A busy machine, or one of two cores, takes many times as long as an idle
# one, and the tests' own waits for an event give up after three minutes.
set(TAMVEL_TEST_TIMEOUT 1800)

# tamvel_test(<name> [GUI] [KEYRING] [WEBENGINE] [OWN_MAIN] [PCH <target>] SOURCES ... LIBS ...)
# One GoogleTest executable, registered as one ctest entry. GUI tests run on
# the offscreen platform; KEYRING tests run inside a private D-Bus session
# with an unlocked gnome-keyring. OWN_MAIN tests bring their main() (the
# end-to-end tests start the process as the application does). PCH names
# a TEST precompiled header of tamvel_pch's to use instead of the shared one.
function(tamvel_test name)
  cmake_parse_arguments(ARG "GUI;KEYRING;WEBENGINE;OWN_MAIN" "TIMEOUT;PCH" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TAMVEL_TEST_OPTIONS})
  # Moc runs only for a test that declares QObject classes of its own, in its
  # sources or the headers beside them (where moc would look), as they read
  # when CMake runs: one that starts to after that needs CMake run again.
  set(own_classes OFF)
  foreach(source ${ARG_SOURCES})
    get_filename_component(path ${source} ABSOLUTE)
    get_filename_component(folder ${path} DIRECTORY)
    get_filename_component(base ${path} NAME_WLE)
    foreach(file ${path} ${folder}/${base}.h)
      if(EXISTS ${file})
        file(STRINGS ${file} declared REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(declared)
          set(own_classes ON)
        endif()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${name} PROPERTIES AUTOMOC ${own_classes})
  # A test's moc output is included by its source, which leaves this file
  # empty; loading the precompiled header would be its whole cost.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE tamvel_test_log GTest::gtest GTest::gmock Qt6::Test Qt6::Widgets ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tamvel ${PROJECT_SOURCE_DIR}/tests)
    set(pch tamvel_pch_test_widgets)
  elseif(ARG_GUI OR ARG_WEBENGINE)
    target_link_libraries(${name} PRIVATE tamvel_test_main_gui ${ARG_LIBS})
    set(pch tamvel_pch_test_widgets)
  else()
    target_link_libraries(${name} PRIVATE tamvel_test_main_core ${ARG_LIBS})
    set(pch tamvel_pch_test_core)
  endif()
  if(ARG_PCH)
    set(pch ${ARG_PCH})
  endif()
  target_precompile_headers(${name} REUSE_FROM ${pch})
  if(ARG_KEYRING)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-keyring.sh $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-private-home.sh $<TARGET_FILE:${name}>)
  endif()
  set(timeout ${TAMVEL_TEST_TIMEOUT})
  if(ARG_TIMEOUT AND ARG_TIMEOUT GREATER timeout)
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

# tamvel_pch(<name> BASE <tamvel_pch_core|tamvel_pch_widgets> [TEST] [HEADERS ...] LIBS ...)
# A precompiled header of the base's headers and HEADERS, for targets that
# link what LIBS link: GCC takes it only where the Qt libraries' definitions
# it was read with are all defined. TEST ones have the tests' flags and what
# nearly every test includes: GoogleTest and Qt Test cost about a second to
# read in each test source.
set(TAMVEL_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h> <QtTest/QTest> <QtTest/QSignalSpy>
  <QtCore/QTemporaryDir> <QtCore/QProcess> <QtCore/QScopeGuard> <QtCore/QCoreApplication>)
function(tamvel_pch name)
  cmake_parse_arguments(ARG "TEST" "BASE" "HEADERS;LIBS" ${ARGN})
  add_library(${name} STATIC ${CMAKE_BINARY_DIR}/pch_dummy.cpp)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  get_target_property(headers ${ARG_BASE} PRECOMPILE_HEADERS)
  if(ARG_TEST)
    target_link_libraries(${name} PUBLIC GTest::gtest GTest::gmock Qt6::Test)
    target_compile_options(${name} PRIVATE ${TAMVEL_TEST_OPTIONS})
    list(APPEND headers ${TAMVEL_TEST_PCH_HEADERS})
  else()
    target_compile_options(${name} PRIVATE ${TAMVEL_WARNINGS})
  endif()
  target_precompile_headers(${name} PRIVATE ${headers} ${ARG_HEADERS})
endfunction()
if(BUILD_TESTING)
  # Linked as the tests are, so the header is read with their definitions.
  tamvel_pch(tamvel_pch_test_core BASE tamvel_pch_core TEST LIBS tamvel_test_main_core)
  tamvel_pch(tamvel_pch_test_widgets BASE tamvel_pch_widgets TEST LIBS tamvel_test_main_gui)
endif()
