# The Debian package (./scripts/package): what `cmake --install` puts under
# /usr, with Depends worked out by dpkg-shlibdeps from the libraries the
# program links, plus the tools it runs.
set(TAMVEL_PACKAGE_FILES ${CMAKE_CURRENT_LIST_DIR}/package)

# A native package's documentation: the copyright file, the changelog and
# the manual page, compressed as Debian's tools expect (-9, no name or time stamp).
set(package_doc ${CMAKE_BINARY_DIR}/package-doc)
file(MAKE_DIRECTORY ${package_doc})
add_custom_command(
  OUTPUT ${package_doc}/changelog.gz
  COMMAND gzip -9nc ${TAMVEL_PACKAGE_FILES}/changelog > ${package_doc}/changelog.gz
  DEPENDS ${TAMVEL_PACKAGE_FILES}/changelog
  VERBATIM
)
add_custom_command(
  OUTPUT ${package_doc}/tamvel.1.gz
  COMMAND gzip -9nc ${TAMVEL_PACKAGE_FILES}/tamvel.1 > ${package_doc}/tamvel.1.gz
  DEPENDS ${TAMVEL_PACKAGE_FILES}/tamvel.1
  VERBATIM
)
add_custom_target(tamvel_package_doc ALL DEPENDS ${package_doc}/changelog.gz ${package_doc}/tamvel.1.gz)
add_dependencies(tamvel tamvel_package_doc)
install(FILES ${TAMVEL_PACKAGE_FILES}/copyright ${package_doc}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tamvel)
install(FILES ${package_doc}/tamvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Installing (and so packing) needs the program built, not the tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tamvel)
set(CPACK_PACKAGE_VENDOR Kelvoran)
set(CPACK_PACKAGE_CONTACT "Kelvoran <support@kelvoran.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "build a website together with AI models")
set(CPACK_PACKAGE_DESCRIPTION "Tamvel is a desktop application with which one person builds a website
together with AI models: a file tree, a code editor, a live preview and an
AI chat that writes its changes into the project as one undoable step.
Finished sites are exported as a zip file or a PDF, or published over FTP
or SFTP, to GitHub, GitHub Pages, Netlify, Vercel or Cloudflare Pages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tamvel.app/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run by the program: git for GitHub, zip for archives, xdg-open for the browser;
# and loaded by it when first needed, out of dpkg-shlibdeps' sight: the script
# check's engine.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git, zip, xdg-utils, libjavascriptcoregtk-4.1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The desktop database, the icon cache and the AppStream cache follow
# /usr/share/applications, hicolor and metainfo through Debian's own dpkg
# triggers (desktop-file-utils, hicolor-icon-theme, appstream): the package
# needs no maintainer scripts for them.
include(CPack)
