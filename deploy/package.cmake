# What scripts/package puts into the Debian package besides the programs and
# the unit: the service's user and program folder (sysusers.d, tmpfiles.d and
# the Kestro.INI template), the desktop entry, its icon, the man page and the
# documents Debian asks of every package; the maintainer scripts that apply
# the first two; and the package's metadata for CPack.
find_program(GZIP_PROGRAM gzip REQUIRED)
# Debian wants man pages and changelogs compressed, without a name or a time
# stamp in the gzip header (-n) so that a rebuild gives the same bytes.
set(KESTRO_GZIPPED)
foreach(pair "kestro.1|kestro.1.gz" "kestro-cli.1|kestro-cli.1.gz" "changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${to}
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${GZIP_PROGRAM} ${PROJECT_SOURCE_DIR}/deploy/${from}
            ${PROJECT_BINARY_DIR}/${to}
    DEPENDS ${PROJECT_SOURCE_DIR}/deploy/${from} VERBATIM)
  list(APPEND KESTRO_GZIPPED ${PROJECT_BINARY_DIR}/${to})
endforeach()
add_custom_target(kestro_docs ALL DEPENDS ${KESTRO_GZIPPED})

install(FILES ${PROJECT_BINARY_DIR}/kestro.1.gz ${PROJECT_BINARY_DIR}/kestro-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES deploy/kestro.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES deploy/kestro.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Read by systemd-sysusers and systemd-tmpfiles under these names (postinst
# runs them); the first Kestro.INI is copied from the template.
configure_file(deploy/kestro.tmpfiles.in ${PROJECT_BINARY_DIR}/kestro.tmpfiles @ONLY)
install(FILES deploy/kestro.sysusers DESTINATION lib/sysusers.d RENAME kestro.conf)
install(FILES ${PROJECT_BINARY_DIR}/kestro.tmpfiles DESTINATION lib/tmpfiles.d RENAME kestro.conf)
install(FILES deploy/Kestro.INI.template DESTINATION ${CMAKE_INSTALL_DATADIR}/kestro)
install(FILES deploy/copyright ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestro)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kestro maintainers <kestro@example.com>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis, then the extended description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exports store POS data to an ERP as Big5 text files")
set(CPACK_PACKAGE_DESCRIPTION "Kestro runs at the head office of a chain of stores. Every day it carries
each store's POS data (sales checks, customer orders, production, stock
movements, deposits, invoices) from the stores' SQL Server or PostgreSQL
databases to the chain's ERP as Big5 (CP950) text files, archives them,
and keeps the bookkeeping that no business day is exported twice or lost.
.
This package holds the desktop program kestro, the headless kestro-cli
and a systemd unit that runs kestro-cli as a service.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded through unixODBC by the name in Kestro.INI, so no linker sees
# them; the window needs Qt's platform plugins the same way.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, odbc-postgresql | tdsodbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "odbc-postgresql, tdsodbc")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/deploy/postinst ${PROJECT_SOURCE_DIR}/deploy/prerm ${PROJECT_SOURCE_DIR}/deploy/postrm)
# Maintainer scripts 0755 and the rest 0644, whatever the checkout's modes.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
