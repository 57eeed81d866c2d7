# The Debian package (scripts/package): what `install` puts under /usr, with
# its dependencies read from the binary by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nuvola)
set(CPACK_PACKAGE_VENDOR Nuvola)
set(CPACK_PACKAGE_CONTACT "Nuvola <nuvola@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Sends a weather-station web site to its FTP server")
set(CPACK_PACKAGE_DESCRIPTION
    "Nuvola uploads every file of a local site changed since the last successful\n\
transfer, mirroring its folder tree on the FTP server, choosing ASCII or binary\n\
by suffix and skipping excluded folders and files. It runs in a small French\n\
window with a tray icon, or unattended with `nuvola /auto` from a scheduler.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
include(CPack)
