# Generation of the udev rule from the box's USB IDs; used by the build and by
# the rule's own test (script mode).

# "0x1209" -> "1209": 4 hex digits without 0x, in lower case (sysfs
# attributes) and in upper case (names of HID devices).
function(zemk_rule_hex value out_lower out_upper)
  math(EXPR number "${value}" OUTPUT_FORMAT DECIMAL)
  if(number GREATER 65535 OR number LESS 0)
    message(FATAL_ERROR "USB ID ${value} does not fit 16 bits")
  endif()
  math(EXPR hex "${number}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0[xX]" "" hex "${hex}")
  string(LENGTH "${hex}" length)
  while(length LESS 4)
    set(hex "0${hex}")
    string(LENGTH "${hex}" length)
  endwhile()
  string(TOLOWER "${hex}" lower)
  string(TOUPPER "${hex}" upper)
  set(${out_lower} "${lower}" PARENT_SCOPE)
  set(${out_upper} "${upper}" PARENT_SCOPE)
endfunction()

# Writes `output` from `template` for the given vendor and product ID.
function(zemk_write_udev_rule template output vendor product)
  zemk_rule_hex("${vendor}" ZEMK_RULE_VENDOR ZEMK_RULE_VENDOR_UPPER)
  zemk_rule_hex("${product}" ZEMK_RULE_PRODUCT ZEMK_RULE_PRODUCT_UPPER)
  configure_file("${template}" "${output}" @ONLY)
endfunction()
