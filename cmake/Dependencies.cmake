# Every third-party library the system links, found once here.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
# The ".m4a" recording writer (AAC in an MPEG-4 file) and the speech stand-in's recognizer.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
# Debian's pocketsphinx.pc names a sphinxbase include folder that the package does not ship, so the
# library is found by hand.
find_path(POCKETSPHINX_INCLUDE pocketsphinx.h PATH_SUFFIXES pocketsphinx REQUIRED)
find_path(SPHINXBASE_INCLUDE sphinxbase/cmd_ln.h PATHS /usr/include/${CMAKE_LIBRARY_ARCHITECTURE} REQUIRED)
find_library(POCKETSPHINX_LIB pocketsphinx REQUIRED)
find_library(SPHINXBASE_LIB sphinxbase REQUIRED)
add_library(murmelo_pocketsphinx INTERFACE)
target_include_directories(murmelo_pocketsphinx SYSTEM INTERFACE ${POCKETSPHINX_INCLUDE} ${SPHINXBASE_INCLUDE}
  ${SPHINXBASE_INCLUDE}/sphinxbase)
target_link_libraries(murmelo_pocketsphinx INTERFACE ${POCKETSPHINX_LIB} ${SPHINXBASE_LIB})
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(HUNSPELL REQUIRED IMPORTED_TARGET hunspell)
# Text recognition of captured windows (the English model comes from tesseract-ocr-eng).
pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract lept)
# Its parallel runtime, which the recognizer tells to use one thread.
find_library(GOMP_LIB NAMES gomp libgomp.so.1 REQUIRED)
find_package(Threads REQUIRED)
