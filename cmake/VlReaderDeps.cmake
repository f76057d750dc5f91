# Dependencies of the reader framework and the programs (Qt, JSON, V8, PKCS#11,
# OpenCV). Included by reader/ and app/ only: nothing under engine/ may see Qt.
include_guard(DIRECTORY)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network Sql WebSockets WebChannel Svg LinguistTools)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
set(CMAKE_AUTOUIC ON)

find_package(jsoncpp CONFIG REQUIRED)

if(NOT TARGET V8::V8)
  find_path(V8_INCLUDE_DIR v8.h PATH_SUFFIXES node REQUIRED)
  find_library(V8_LIBRARY NAMES node libnode.so.108 REQUIRED)
  # Debian's libnode carries V8 10; a stray nodejs 20 (V8 11) must not be
  # picked up instead.
  file(STRINGS "${V8_INCLUDE_DIR}/v8-version.h" V8_MAJOR_LINE REGEX "^#define V8_MAJOR_VERSION ")
  string(REGEX REPLACE "^#define V8_MAJOR_VERSION +([0-9]+).*" "\\1" V8_MAJOR "${V8_MAJOR_LINE}")
  if(NOT V8_MAJOR EQUAL 10)
    message(FATAL_ERROR "V8 10 (Debian libnode) expected in ${V8_INCLUDE_DIR}, found '${V8_MAJOR}'")
  endif()
  add_library(V8::V8 UNKNOWN IMPORTED)
  set_target_properties(V8::V8 PROPERTIES IMPORTED_LOCATION "${V8_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${V8_INCLUDE_DIR}")
endif()

if(NOT TARGET PkgConfig::P11KIT)
  pkg_check_modules(P11KIT REQUIRED IMPORTED_TARGET p11-kit-1)
endif()

if(NOT TARGET OpenCVLite)
  find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  foreach(m core imgproc imgcodecs)
    find_library(OPENCV_${m} opencv_${m} REQUIRED)
  endforeach()
  add_library(OpenCVLite INTERFACE)
  target_include_directories(OpenCVLite SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
  target_link_libraries(OpenCVLite INTERFACE ${OPENCV_core} ${OPENCV_imgproc} ${OPENCV_imgcodecs})
endif()

# Environment for Qt test programs: no display, and every per-user folder in the
# test's own temporary folder (each test sets HOME/XDG_* itself as well).
set(VL_QT_TEST_ENV "QT_QPA_PLATFORM=offscreen")
