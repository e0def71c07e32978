# The images in an ELF program: the assembler pulls the files in with
# .incbin (EmbeddedImages.S.in) and res/images/EmbeddedImages.cpp lists them
# as the table BuiltInResources() that transfer/ImageLookup.cpp searches.
# The assembler must run again whenever an image changes, and never before
# the images passed their check.
set(_asm "${CMAKE_CURRENT_BINARY_DIR}/EmbeddedImages.S")
configure_file(${CMAKE_CURRENT_LIST_DIR}/EmbeddedImages.S.in "${_asm}" @ONLY)
set_source_files_properties("${_asm}" PROPERTIES OBJECT_DEPENDS
  "${ZEMK_IMAGE_FIRMWARE};${ZEMK_IMAGE_LOADER};${ZEMK_IMAGE_FPGA};${ZEMK_IMAGE_SPIROM};${ZEMK_IMAGES_CHECKED}")

# The lookup lives in this library with the table it reads, so zemk_core
# never needs the images and no link order can leave BuiltInResources()
# unresolved.
add_library(zemk_images STATIC "${_asm}" ${PROJECT_SOURCE_DIR}/res/images/EmbeddedImages.cpp
                               ${PROJECT_SOURCE_DIR}/transfer/ImageLookup.cpp)
target_link_libraries(zemk_images PUBLIC zemk_options)
