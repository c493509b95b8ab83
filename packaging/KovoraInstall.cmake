# Helpers of the install rules (`cmake --install`, and the Debian packages built from them).
include(GNUInstallDirs)

# Installs a manual page gzipped, as Debian keeps them.
function(kovora_install_manpage page section component)
  get_filename_component(name "${page}" NAME)
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man${section}\")
    file(MAKE_DIRECTORY \"\${dir}\")
    message(STATUS \"Installing: \${dir}/${name}.gz\")
    execute_process(COMMAND gzip -9nc \"${page}\" OUTPUT_FILE \"\${dir}/${name}.gz\" COMMAND_ERROR_IS_FATAL ANY)
    " COMPONENT ${component})
endfunction()
