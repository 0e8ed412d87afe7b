# The Debian package (make package): the window and what data/ installs,
# nothing of the simulators or tests (they have no install rules). Build it
# from a tree configured with -DORVANE_TEST_PROBE=OFF: the package must not
# carry the test-only automation socket. scripts/package.sh configures that tree with the /usr prefix the package
# installs to (the manual page names paths under it).
set(ORVANE_MAINTAINER "orvane maintainers <maintainers@users.noreply.c-seed-d51e03d0.example>"
    CACHE STRING "Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "The orvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ORVANE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ORVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORVANE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "day-trading client for dxTrade and Interactive Brokers")
# CPack puts the summary first and indents the rest, an empty line
# becoming the paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "orvane is a desktop day-trading client: one window with live account
figures, positions and the session's orders. Orders are placed from an
order bar or with configurable hotkeys; positions are closed in full or
in half, orders cancelled, accounts switched and short locates requested.

It connects to a dxTrade web platform or, through a local IB Gateway or
TWS, to Interactive Brokers. The broker password is kept in the system's
secret store.")
include(CPack)
