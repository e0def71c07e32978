# Windows: the checked images become resources of type "BINARY" of every
# program that looks them up (Images.rc, generated from Images.rc.in and
# compiled by windres); ImageResource.cpp finds them with FindResourceW and
# lists them in BuiltInResources(). Included by res/images/CMakeLists.txt,
# which sets _images and _checked.
#
# The compiled resource script defines no symbol, so in a static library the
# linker would never pull it in and the program would carry no image. It is
# an object library instead, put on the link line of every program that links
# zemk_images.
enable_language(RC)

list(GET _images 0 ZEMK_RC_IMAGE_FIRMWARE)
list(GET _images 1 ZEMK_RC_IMAGE_LOADER)
list(GET _images 2 ZEMK_RC_IMAGE_FPGA)
list(GET _images 3 ZEMK_RC_IMAGE_SPIROM)
set(_rc "${CMAKE_CURRENT_BINARY_DIR}/Images.rc")
configure_file(${PROJECT_SOURCE_DIR}/res/windows/Images.rc.in "${_rc}" @ONLY)
# windres must run again whenever an image changes, and never before the
# images passed their check.
set_source_files_properties("${_rc}" PROPERTIES OBJECT_DEPENDS "${_images};${_checked}")
add_library(zemk_image_resources OBJECT "${_rc}")

add_library(zemk_images STATIC ${PROJECT_SOURCE_DIR}/res/windows/ImageResource.cpp
                               ${PROJECT_SOURCE_DIR}/transfer/ImageLookup.cpp)
target_link_libraries(zemk_images PUBLIC zemk_options INTERFACE $<TARGET_OBJECTS:zemk_image_resources>)
