# Windows: the checked images become resources of type "BINARY" of every
# program that looks them up (Images.rc, generated from Images.rc.in and
# compiled by windres); ImageResource.cpp finds them with FindResourceW and
# lists them in BuiltInResources(). Included by res/images/CMakeLists.txt,
# which sets ZEMK_IMAGE_* and ZEMK_IMAGES_CHECKED.
#
# The compiled resource script defines no symbol, so in a static library the
# linker would never pull it in and the program would carry no image. It is
# an object library instead, put on the link line of every program that links
# zemk_images.
enable_language(RC)

set(_rc "${CMAKE_CURRENT_BINARY_DIR}/Images.rc")
configure_file(${CMAKE_CURRENT_LIST_DIR}/Images.rc.in "${_rc}" @ONLY)
# windres must run again whenever an image changes, and never before the
# images passed their check.
set_source_files_properties("${_rc}" PROPERTIES OBJECT_DEPENDS
  "${ZEMK_IMAGE_FIRMWARE};${ZEMK_IMAGE_LOADER};${ZEMK_IMAGE_FPGA};${ZEMK_IMAGE_SPIROM};${ZEMK_IMAGES_CHECKED}")
add_library(zemk_image_resources OBJECT "${_rc}")

add_library(zemk_images STATIC ${CMAKE_CURRENT_LIST_DIR}/ImageResource.cpp
                               ${PROJECT_SOURCE_DIR}/transfer/ImageLookup.cpp)
target_link_libraries(zemk_images PUBLIC zemk_options INTERFACE $<TARGET_OBJECTS:zemk_image_resources>)

# The proof that a program linking zemk_images carries the images.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/windows-tests)
