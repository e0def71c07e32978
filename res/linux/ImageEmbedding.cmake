# Linux: the checked images go into the program's read-only data, pulled in
# by the assembler with .incbin (EmbeddedImages.S, generated from
# EmbeddedImages.S.in); EmbeddedImages.cpp lists them in BuiltInResources().
# Included by res/images/CMakeLists.txt, which sets _images and _checked.

# The assembler must run again whenever an image changes, and never before
# the images passed their check.
set(_asm "${CMAKE_CURRENT_BINARY_DIR}/EmbeddedImages.S")
configure_file(${PROJECT_SOURCE_DIR}/res/linux/EmbeddedImages.S.in "${_asm}" @ONLY)
set_source_files_properties("${_asm}" PROPERTIES OBJECT_DEPENDS "${_images};${_checked}")

add_library(zemk_images STATIC "${_asm}" ${PROJECT_SOURCE_DIR}/res/linux/EmbeddedImages.cpp
                               ${PROJECT_SOURCE_DIR}/transfer/ImageLookup.cpp)
target_link_libraries(zemk_images PUBLIC zemk_options)
