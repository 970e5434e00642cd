# Runs at install time (cmake --install, CPack): writes one file from its
# template with the paths of the prefix being installed to, which may differ
# from the one the build was configured with. Arguments: TEMPLATE, OUTPUT
# (relative to the prefix) and the relative install folders.
set(ZEL_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(dir BINDIR LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${ZEL_REL_${dir}}")
    set(ZEL_${dir} "${ZEL_REL_${dir}}")
  else()
    set(ZEL_${dir} "${CMAKE_INSTALL_PREFIX}/${ZEL_REL_${dir}}")
  endif()
endforeach()
set(out "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ZEL_OUTPUT}")
configure_file("${ZEL_TEMPLATE}" "${out}" @ONLY)
message(STATUS "Installing: ${out}")
