# The message table "voskrsc" is built from its source into the build tree.
set(QRF_RSC_SOURCE ${PROJECT_SOURCE_DIR}/data/messages/voskrsc.msg)
set(QRF_RSC_DIR ${CMAKE_BINARY_DIR}/rsc)
add_custom_command(
  OUTPUT ${QRF_RSC_DIR}/voskrsc.dbf ${QRF_RSC_DIR}/voskrsc.fpt
  BYPRODUCTS ${QRF_RSC_DIR}/voskrsc.cdx
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QRF_RSC_DIR}
  COMMAND mkrsc ${QRF_RSC_SOURCE} ${QRF_RSC_DIR}/voskrsc
  DEPENDS mkrsc ${QRF_RSC_SOURCE}
  COMMENT "Building the message table voskrsc"
  VERBATIM)
add_custom_target(voskrsc ALL DEPENDS ${QRF_RSC_DIR}/voskrsc.dbf ${QRF_RSC_DIR}/voskrsc.fpt)
