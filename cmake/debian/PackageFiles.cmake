# Files of the Debian package that depend on the box's USB IDs; used by
# Packaging.cmake and, in script mode, by the package's own test.
include(${CMAKE_CURRENT_LIST_DIR}/../../res/linux/UdevRule.cmake)  # zemk_rule_hex

# The open USB ID registry's shared test IDs: vendor 0x1209 with a product ID
# below 0x0010. Anyone may use them, so a udev rule for them also opens other
# people's test devices to the user at the seat.
function(zemk_shared_test_ids vendor product out)
  math(EXPR vendor_number "${vendor}" OUTPUT_FORMAT DECIMAL)
  math(EXPR product_number "${product}" OUTPUT_FORMAT DECIMAL)
  if(vendor_number EQUAL 4617 AND product_number LESS 16)  # 0x1209, 0x0010
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# postinst and postrm from the templates in `template_dir`, for the box's IDs,
# into `output_dir`; dpkg wants them executable.
function(zemk_write_maintainer_scripts template_dir output_dir vendor product)
  zemk_rule_hex("${vendor}" ZEMK_RULE_VENDOR ZEMK_RULE_VENDOR_UPPER)
  zemk_rule_hex("${product}" ZEMK_RULE_PRODUCT ZEMK_RULE_PRODUCT_UPPER)
  foreach(script postinst postrm)
    configure_file(${template_dir}/${script}.in ${output_dir}/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                   WORLD_READ WORLD_EXECUTE)
  endforeach()
endfunction()
