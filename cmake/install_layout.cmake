# Where an install puts the native effect module, relative to
# CMAKE_INSTALL_PREFIX, so the package (prefix /usr) and a local install
# (/usr/local) have one layout: the installed tool finds the module by this
# path relative to its own folder, never by a path into the build tree.
include(GNUInstallDirs)
set(LIMITER_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/lookahead-limiter CACHE STRING
    "Folder, under the prefix, of the native effect module the tool loads by default")
