# The Debian package, made by CPack from the install rules: `cpack` in a build folder writes
# tarvo_VERSION_ARCH.deb there (scripts/package). Its dependencies are read from the
# programs (dpkg-shlibdeps), plus what they need at run time without linking it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Tarvo developers <dev@tarvo.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "resolve share links of the short-video service pipix")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarvo turns a share link of the short-video service pipix (皮皮虾) into the\n"
    "work's title, the sharing user's name and direct addresses of its video.\n"
    "It brings a small desktop window (tarvo), and a command line (tarvo-cli)\n"
    "that resolves many links at a time, prints text or JSON, and downloads\n"
    "videos and image posts.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
# The prefix the build was configured for, which the manual pages name: /usr in a package
# (scripts/package configures so).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Certificates to check the service's against; the window's texts are Chinese, and Qt's own
# buttons are translated by qt6-translations-l10n.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
