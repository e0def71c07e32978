# Files of the Debian package that depend on the box's USB IDs; used by
# Packaging.cmake and, in script mode, by the package's own test.
include(${CMAKE_CURRENT_LIST_DIR}/../../res/linux/UdevRule.cmake)  # zemk_rule_hex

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
