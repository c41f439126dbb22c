# libratescope.so.0: the analysis of one file (reading it, its record, the
# record's JSON) behind a C interface, for other programs and the Python
# module over it. It holds none of the command line, the collection, the
# plotters or libgd.

# The program's core is an archive of code built for the executable alone
# (not position-independent; LTO bytecode in Release), which cannot go into
# a shared library: the library compiles the same sources again, as
# position-independent objects.
add_library(ratescope_library_objects OBJECT ${ratescope_analysis_sources} src/capi/ratescope.cpp)
set_target_properties(ratescope_library_objects PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(ratescope_library_objects PUBLIC src ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(ratescope_library_objects PUBLIC ratescope_flags nlohmann_json::nlohmann_json)
# The library finds the decoding module from its own place.
target_compile_definitions(ratescope_library_objects PRIVATE RATESCOPE_SHARED_LIBRARY)

add_library(ratescope_shared SHARED $<TARGET_OBJECTS:ratescope_library_objects>)
set_target_properties(ratescope_shared PROPERTIES OUTPUT_NAME ratescope VERSION "${PROJECT_VERSION}" SOVERSION 0)
target_include_directories(ratescope_shared INTERFACE src/capi)
target_link_libraries(ratescope_shared PRIVATE ratescope_flags Threads::Threads ${CMAKE_DL_LIBS})
# Only the rs_ functions are exported (the version script); every symbol
# is bound at load time, so the relocation tables can be made read-only.
target_link_options(ratescope_shared PRIVATE -Wl,-z,relro -Wl,-z,now
                    -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/capi/ratescope.map)
set_property(TARGET ratescope_shared APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/capi/ratescope.map)
# Every symbol it uses must come from a library it names. A sanitizer's
# runtime is the executable's, which leaves its symbols to the loader.
if(NOT RATESCOPE_SANITIZE)
  target_link_options(ratescope_shared PRIVATE -Wl,-z,defs)
endif()

# pkg-config's file, with a prefix found from its own place, so that it
# holds wherever the tree is installed.
file(RELATIVE_PATH ratescope_pc_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ratescope.pc.in ${PROJECT_BINARY_DIR}/ratescope.pc @ONLY)

set(RATESCOPE_PYTHON_INSTALL_DIR "lib/python3/dist-packages/ratescope" CACHE PATH
    "Where the Python module's package folder is installed, under the prefix")

# The runtime library with its soname link; what a C program builds with
# (the header, the link without a version, the pkg-config file); the
# Python module with the program.
install(TARGETS ratescope_shared LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT libratescope0 NAMELINK_SKIP)
install(TARGETS ratescope_shared LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT libratescope-dev
        NAMELINK_ONLY)
install(FILES "${PROJECT_SOURCE_DIR}/src/capi/ratescope.h" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
        COMPONENT libratescope-dev)
install(FILES "${PROJECT_BINARY_DIR}/ratescope.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
        COMPONENT libratescope-dev)
install(FILES "${PROJECT_SOURCE_DIR}/python/ratescope/__init__.py" DESTINATION "${RATESCOPE_PYTHON_INSTALL_DIR}"
        COMPONENT ratescope)
