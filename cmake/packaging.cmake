# Installation, the Debian package, reproducible-build flags and the tests
# that check all three on the installed result.
include(GNUInstallDirs)
include(CheckCXXCompilerFlag)

# Reproducible builds: no path of the source or build tree may end up in the
# executable, so that two trees built with the same SOURCE_DATE_EPOCH (which
# GCC uses for __DATE__ and __TIME__) give the same bytes. GCC applies the
# map given last first, so the build tree, often inside the source tree, is
# mapped before the source tree can claim it.
check_cxx_compiler_flag("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." RATESCOPE_HAS_FILE_PREFIX_MAP)
if(RATESCOPE_HAS_FILE_PREFIX_MAP)
  target_compile_options(ratescope_flags INTERFACE
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()

# The manual page, its version the project's, goes out compressed the way
# Debian wants it (no name or time stamp inside, so the result is
# reproducible too).
find_program(RATESCOPE_GZIP gzip)
set(ratescope_man_source "${PROJECT_BINARY_DIR}/man/ratescope.1")
configure_file("${PROJECT_SOURCE_DIR}/man/ratescope.1.in" "${ratescope_man_source}" @ONLY)
if(RATESCOPE_GZIP)
  set(ratescope_man_page "${PROJECT_BINARY_DIR}/man/ratescope.1.gz")
  add_custom_command(
    OUTPUT "${ratescope_man_page}"
    COMMAND "${RATESCOPE_GZIP}" -9nkf "${ratescope_man_source}"
    DEPENDS "${ratescope_man_source}"
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(ratescope_man_page ALL DEPENDS "${ratescope_man_page}")
else()
  set(ratescope_man_page "${ratescope_man_source}")
endif()

install(TARGETS ratescope RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The drawing module goes to the program's private folder of the libdir,
# where the executable looks for it; not executable, as Debian wants
# shared objects.
install(TARGETS ratescope-chart LIBRARY DESTINATION "${RATESCOPE_MODULE_INSTALL_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES "${ratescope_man_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/completion/ratescope"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
              "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The machine-readable copyright file. With libgd's archive linked in, the
# executable carries GD's code, whose licence asks for its notice in the
# documentation that ships with it: its paragraphs are added, and lintian is
# told that the library is embedded on purpose.
file(READ "${PROJECT_SOURCE_DIR}/packaging/copyright" ratescope_copyright)
if(RATESCOPE_STATIC_GD AND GD_ARCHIVE)
  set(ratescope_gd_linked_in ON)
  file(READ "${PROJECT_SOURCE_DIR}/packaging/copyright-libgd" ratescope_copyright_gd)
  string(APPEND ratescope_copyright "\n${ratescope_copyright_gd}")
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME ratescope)
else()
  set(ratescope_gd_linked_in OFF)
endif()
file(WRITE "${PROJECT_BINARY_DIR}/packaging/copyright" "${ratescope_copyright}")
install(FILES "${PROJECT_BINARY_DIR}/packaging/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# Debian's changelog of the package, compressed without name or time stamp.
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${PROJECT_BINARY_DIR}/packaging/changelog" @ONLY)
if(RATESCOPE_GZIP)
  add_custom_command(
    OUTPUT "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
    COMMAND "${RATESCOPE_GZIP}" -9nkf "${PROJECT_BINARY_DIR}/packaging/changelog"
    DEPENDS "${PROJECT_BINARY_DIR}/packaging/changelog"
    COMMENT "Compressing the package changelog"
    VERBATIM)
  add_custom_target(ratescope_changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
  install(FILES "${PROJECT_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
endif()

# The Debian package: `cpack -G DEB` in the build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ratescope)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the ratescope developers")
set(CPACK_PACKAGE_CONTACT "the ratescope developers <developers@ratescope.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://ratescope.invalid/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show the bitrate distribution of MPEG audio files")
set(CPACK_PACKAGE_DESCRIPTION
    "ratescope reads every frame header of MPEG audio files (MP3, MP2, MP1:
MPEG-1, MPEG-2 and MPEG 2.5, all three layers), reports the ID3v2 tag
header, the first frame and its Xing VBR header, and shows how many frames
use each bitrate: as a text bar chart with the average bitrate on the
console, as a 1024x768 PNG picture, or as JSON Lines or CSV for a whole
collection, analysed in parallel, with the gaps, cut frames and VBR counts
that differ that it finds.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")
# dpkg-shlibdeps (which CPack drives through `file`) reads the libraries the
# executable and the drawing module really need; without it, name the ones
# Debian 12 provides. The module draws its texts in DejaVu Sans, which no
# library names.
set(ratescope_font_package fonts-dejavu-core)
find_program(RATESCOPE_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(RATESCOPE_FILE file)
if(RATESCOPE_DPKG_SHLIBDEPS AND RATESCOPE_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ratescope_font_package}")
else()
  set(ratescope_chart_packages
      "libcairo2, libpango-1.0-0, libpangocairo-1.0-0, libglib2.0-0, libfontconfig1, ${ratescope_font_package}")
  if(ratescope_gd_linked_in)
    set(ratescope_gd_package "libpng16-16, zlib1g")  # what libgd's archive leaves to load
  else()
    set(ratescope_gd_package libgd3)
  endif()
  if(ratescope_static_runtime)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${ratescope_gd_package}, ${ratescope_chart_packages}, libc6")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "${ratescope_gd_package}, ${ratescope_chart_packages}, libboost-program-options1.74.0, libboost-thread1.74.0, libboost-chrono1.74.0, libc6, libstdc++6, libgcc-s1")
  endif()
endif()
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)

if(RATESCOPE_TESTS)
  set(ratescope_pkg_tests "${PROJECT_SOURCE_DIR}/tests/packaging")

  add_test(NAME packaging.man_page
           COMMAND bash "${ratescope_pkg_tests}/man_page_test.sh" "${ratescope_man_source}"
                   "$<TARGET_FILE:ratescope>" "${PROJECT_SOURCE_DIR}/src/errors.h")
  set_tests_properties(packaging.man_page PROPERTIES SKIP_RETURN_CODE 77)

  add_test(NAME packaging.completion
           COMMAND bash "${ratescope_pkg_tests}/completion_test.sh"
                   "${PROJECT_SOURCE_DIR}/completion/ratescope" "$<TARGET_FILE:ratescope>")

  # The package and reproducibility checks are for the builds that get
  # shipped, not for sanitizer builds. The reproducibility check needs GCC:
  # the Clang of Debian 12 ignores SOURCE_DATE_EPOCH in __DATE__ and __TIME__.
  if(NOT RATESCOPE_SANITIZE)
    add_test(NAME packaging.deb
             COMMAND bash "${ratescope_pkg_tests}/deb_test.sh" "${PROJECT_BINARY_DIR}"
                     "${PROJECT_VERSION}" "${PROJECT_SOURCE_DIR}/sample/sample.mp3"
                     "$<TARGET_FILE:ratescope>" "${RATESCOPE_MODULE_INSTALL_DIR}"
                     "${ratescope_module_dir_from_bin}")
    set_tests_properties(packaging.deb PROPERTIES LABELS packaging SKIP_RETURN_CODE 77)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_test(NAME packaging.reproducible
               COMMAND bash "${ratescope_pkg_tests}/reproducible_test.sh" "${PROJECT_SOURCE_DIR}"
                       "${CMAKE_BUILD_TYPE}" "${CMAKE_CXX_COMPILER}")
      set_tests_properties(packaging.reproducible PROPERTIES LABELS packaging)
    endif()
  endif()
endif()
