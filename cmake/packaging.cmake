# Installation, the Debian packages, reproducible-build flags and the tests
# that check all three on the installed result.
#
# Every install rule names the package it belongs to as its component:
# `ratescope` (the program, its chart module, manual, completion and
# documentation), `libratescope0` (the shared library) and
# `libratescope-dev` (what building against the library takes).
# `cmake --install` installs them all; `cpack -G DEB` makes one package of
# each.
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

install(TARGETS ratescope RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT ratescope)
# The drawing module goes to the program's private folder of the libdir,
# where the executable looks for it; not executable, as Debian wants
# shared objects.
install(TARGETS ratescope-chart LIBRARY DESTINATION "${RATESCOPE_MODULE_INSTALL_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT ratescope)
# The decoding module beside it, where the executable and the library
# look for it.
install(TARGETS ratescope-decode LIBRARY DESTINATION "${RATESCOPE_MODULE_INSTALL_DIR}"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT ratescope)
install(FILES "${ratescope_man_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1" COMPONENT ratescope)
install(FILES "${PROJECT_SOURCE_DIR}/completion/ratescope"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        COMPONENT ratescope)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
              "${PROJECT_SOURCE_DIR}/CHANGELOG.md"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}"
        COMPONENT ratescope)

# The packages, one for each component. The library's two are made where
# its install rules are part of the build.
get_cmake_property(ratescope_components COMPONENTS)
set(ratescope_packages ratescope)
foreach(package IN ITEMS libratescope0 libratescope-dev)
  if(package IN_LIST ratescope_components)
    list(APPEND ratescope_packages ${package})
  endif()
endforeach()
foreach(component IN LISTS ratescope_components)
  if(NOT component IN_LIST ratescope_packages)
    message(AUTHOR_WARNING "Install rules of component '${component}' belong to no package: "
                           "give them one of ${ratescope_packages}")
  endif()
endforeach()

# The machine-readable copyright file of each package. With libgd's archive
# linked in, the executable carries GD's code, whose licence asks for its
# notice in the documentation that ships with it: its paragraphs are added
# to the program's copyright file, and lintian is told that the library is
# embedded on purpose. The shared library holds no GD code.
file(READ "${PROJECT_SOURCE_DIR}/packaging/copyright" ratescope_copyright)
if(RATESCOPE_STATIC_GD AND GD_ARCHIVE)
  set(ratescope_gd_linked_in ON)
  file(READ "${PROJECT_SOURCE_DIR}/packaging/copyright-libgd" ratescope_copyright_gd)
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME ratescope
          COMPONENT ratescope)
else()
  set(ratescope_gd_linked_in OFF)
  set(ratescope_copyright_gd "")
endif()

# Debian's changelog of the packages, compressed without name or time stamp.
# The versions carry no Debian revision (the packages are native), so it is
# changelog.gz, not changelog.Debian.gz.
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${PROJECT_BINARY_DIR}/packaging/changelog" @ONLY)
if(RATESCOPE_GZIP)
  add_custom_command(
    OUTPUT "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
    COMMAND "${RATESCOPE_GZIP}" -9nkf "${PROJECT_BINARY_DIR}/packaging/changelog"
    DEPENDS "${PROJECT_BINARY_DIR}/packaging/changelog"
    COMMENT "Compressing the package changelog"
    VERBATIM)
  add_custom_target(ratescope_changelog ALL DEPENDS "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
endif()

# Each package has its own /usr/share/doc/<package> with the two: the
# program's is the docdir, where its README goes too.
foreach(package IN LISTS ratescope_packages)
  if(package STREQUAL "ratescope")
    set(ratescope_doc_dir "${CMAKE_INSTALL_DOCDIR}")
    set(ratescope_package_copyright "${ratescope_copyright}")
    if(ratescope_gd_linked_in)
      string(APPEND ratescope_package_copyright "\n${ratescope_copyright_gd}")
    endif()
  else()
    set(ratescope_doc_dir "${CMAKE_INSTALL_DATADIR}/doc/${package}")
    set(ratescope_package_copyright "${ratescope_copyright}")
  endif()
  file(WRITE "${PROJECT_BINARY_DIR}/packaging/${package}/copyright" "${ratescope_package_copyright}")
  install(FILES "${PROJECT_BINARY_DIR}/packaging/${package}/copyright"
          DESTINATION "${ratescope_doc_dir}" COMPONENT ${package})
  if(RATESCOPE_GZIP)
    install(FILES "${PROJECT_BINARY_DIR}/packaging/changelog.gz"
            DESTINATION "${ratescope_doc_dir}" COMPONENT ${package})
  endif()
endforeach()

# The Debian packages: `cpack -G DEB` in the build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ratescope_packages})
# Every component of the build, each into its package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_PACKAGE_NAME ratescope)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the ratescope developers")
set(CPACK_PACKAGE_CONTACT "the ratescope developers <developers@ratescope.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://ratescope.invalid/")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it in front of every
# package's description. Each description's first line is its summary.
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CPACK_PACKAGE_HOMEPAGE_URL}")

set(ratescope_about_analysis
    "reads every frame header of MPEG audio files (MP3, MP2, MP1:
MPEG-1, MPEG-2 and MPEG 2.5, all three layers), reports the ID3v2 tag
header, the first frame and its Xing VBR header")

set(CPACK_DEBIAN_RATESCOPE_PACKAGE_NAME ratescope)
set(CPACK_DEBIAN_RATESCOPE_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_RATESCOPE_DESCRIPTION
    "show the bitrate distribution of MPEG audio files
ratescope ${ratescope_about_analysis}, and shows how many frames
use each bitrate: as a text bar chart with the average bitrate on the
console, as a 1024x768 PNG picture, or as JSON Lines or CSV for a whole
collection, analysed in parallel, with the gaps, cut frames and VBR counts
that differ that it finds.")
# The Python module comes with the program, its analysis done by the
# library. It loads the library with ctypes, which python3-minimal lacks,
# into the interpreter, which must be of the library's architecture.
if(DEFINED RATESCOPE_PYTHON_INSTALL_DIR)
  string(APPEND CPACK_DEBIAN_RATESCOPE_DESCRIPTION "
.
The ratescope module for Python 3 gives each file's record, read by the
libratescope library, as Python dicts and lists.")
  set(ratescope_python_package python3)
else()
  set(ratescope_python_package "")
endif()

set(CPACK_DEBIAN_LIBRATESCOPE0_PACKAGE_NAME libratescope0)
set(CPACK_DEBIAN_LIBRATESCOPE0_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRATESCOPE0_PACKAGE_SOURCE ratescope)
set(CPACK_DEBIAN_LIBRATESCOPE0_DESCRIPTION
    "MPEG audio file analysis library
libratescope ${ratescope_about_analysis}, counts the frames of
each bitrate and lists the damage it finds, for one file at a time, behind
a C interface; it gives each file's record as JSON.
.
This package holds the shared library.")

set(CPACK_DEBIAN_LIBRATESCOPE-DEV_PACKAGE_NAME libratescope-dev)
set(CPACK_DEBIAN_LIBRATESCOPE-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBRATESCOPE-DEV_PACKAGE_SOURCE ratescope)
set(CPACK_DEBIAN_LIBRATESCOPE-DEV_DESCRIPTION
    "MPEG audio file analysis library - development files
libratescope ${ratescope_about_analysis}, counts the frames of
each bitrate and lists the damage it finds, for one file at a time, behind
a C interface; it gives each file's record as JSON.
.
This package holds what building a program with the library takes: the C
header, the link to the library and the pkg-config file.")

# The packages of one build go together: the development files and the
# Python module (in the program's package, loading the library with ctypes,
# which no tool can see) want the library of their own version.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
if("libratescope0" IN_LIST ratescope_packages)
  set(CPACK_COMPONENT_LIBRATESCOPE-DEV_DEPENDS libratescope0)
  set(CPACK_COMPONENT_RATESCOPE_DEPENDS libratescope0)
endif()

# The library's package says which package provides libratescope.so.0 to
# the programs built with it (its shlibs file, any later version of the same
# SONAME doing), and has the loader's cache brought up to date by dpkg's
# ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
configure_file("${PROJECT_SOURCE_DIR}/packaging/libratescope0.triggers"
               "${PROJECT_BINARY_DIR}/packaging/libratescope0/control/triggers" COPYONLY)
set(CPACK_DEBIAN_LIBRATESCOPE0_PACKAGE_CONTROL_EXTRA
    "${PROJECT_BINARY_DIR}/packaging/libratescope0/control/triggers")
set(CPACK_DEBIAN_LIBRATESCOPE0_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack also writes a postinst and a postrm that call ldconfig for a library
# in the loader's folders, which the trigger replaces (Debian wants no such
# calls): they are taken out of the package once it is made.
set(CPACK_RATESCOPE_TRIGGERED_PACKAGES libratescope0)
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/drop_ldconfig_scripts.cmake")

# dpkg-shlibdeps (which CPack drives through `file`) reads the libraries the
# executable, the drawing module and the shared library really need; without
# it, name the ones Debian 12 provides. The module draws its texts in DejaVu
# Sans, which no library names.
set(ratescope_font_package fonts-dejavu-core)
find_program(RATESCOPE_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(RATESCOPE_FILE file)
if(RATESCOPE_DPKG_SHLIBDEPS AND RATESCOPE_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_RATESCOPE_PACKAGE_DEPENDS "${ratescope_font_package}")
  set(CPACK_DEBIAN_LIBRATESCOPE0_PACKAGE_DEPENDS "")
else()
  set(ratescope_chart_packages
      "libcairo2, libpango-1.0-0, libpangocairo-1.0-0, libglib2.0-0, libfontconfig1, ${ratescope_font_package}")
  # The decoding module's libraries.
  string(APPEND ratescope_chart_packages ", libmpg123-0, libebur128-1")
  if(ratescope_gd_linked_in)
    set(ratescope_gd_package "libpng16-16, zlib1g")  # what libgd's archive leaves to load
  else()
    set(ratescope_gd_package libgd3)
  endif()
  set(ratescope_runtime_packages "libc6, libstdc++6, libgcc-s1")
  if(ratescope_static_runtime)
    set(CPACK_DEBIAN_RATESCOPE_PACKAGE_DEPENDS "${ratescope_gd_package}, ${ratescope_chart_packages}, libc6")
  else()
    set(CPACK_DEBIAN_RATESCOPE_PACKAGE_DEPENDS
        "${ratescope_gd_package}, ${ratescope_chart_packages}, libboost-program-options1.74.0, libboost-thread1.74.0, libboost-chrono1.74.0, ${ratescope_runtime_packages}")
  endif()
  set(CPACK_DEBIAN_LIBRATESCOPE0_PACKAGE_DEPENDS "${ratescope_runtime_packages}")
endif()
if(ratescope_python_package)
  string(APPEND CPACK_DEBIAN_RATESCOPE_PACKAGE_DEPENDS ", ${ratescope_python_package}")
endif()
set(CPACK_DEBIAN_LIBRATESCOPE-DEV_PACKAGE_DEPENDS "")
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

  # scripts/install-deps --build-only: no test tool, and enough for a
  # Release build without the tests to configure.
  add_test(NAME packaging.install_deps
           COMMAND bash "${ratescope_pkg_tests}/install_deps_test.sh" "${PROJECT_SOURCE_DIR}/scripts/install-deps"
                   "${PROJECT_SOURCE_DIR}" "${CMAKE_COMMAND}")
  set_tests_properties(packaging.install_deps PROPERTIES SKIP_RETURN_CODE 77)

  # The package and reproducibility checks are for the builds that get
  # shipped, not for sanitizer builds. The reproducibility check needs GCC:
  # the Clang of Debian 12 ignores SOURCE_DATE_EPOCH in __DATE__ and __TIME__.
  if(NOT RATESCOPE_SANITIZE)
    add_test(NAME packaging.deb
             COMMAND bash "${ratescope_pkg_tests}/deb_test.sh" "${PROJECT_BINARY_DIR}"
                     "${PROJECT_VERSION}" "${PROJECT_SOURCE_DIR}/sample/sample.mp3"
                     "$<TARGET_FILE:ratescope>" "${RATESCOPE_MODULE_INSTALL_DIR}"
                     "${ratescope_module_dir_from_bin}" "${CMAKE_INSTALL_LIBDIR}"
                     "${CMAKE_INSTALL_INCLUDEDIR}" "${RATESCOPE_PYTHON_INSTALL_DIR}")
    set_tests_properties(packaging.deb PROPERTIES LABELS packaging SKIP_RETURN_CODE 77)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      add_test(NAME packaging.reproducible
               COMMAND bash "${ratescope_pkg_tests}/reproducible_test.sh" "${PROJECT_SOURCE_DIR}"
                       "${CMAKE_BUILD_TYPE}" "${CMAKE_CXX_COMPILER}")
      set_tests_properties(packaging.reproducible PROPERTIES LABELS packaging)
    endif()
  endif()
endif()
