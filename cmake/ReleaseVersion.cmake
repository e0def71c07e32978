# zemk_check_release_version(MAJOR MINOR PATCH): stops the configuration when
# the project's version cannot be a release number. Version 0.0.0 (or parts
# left out that leave it so) is what the several-box passes write into a box
# before their first change, to mark an update under way: a build carrying
# it would read as unfinished on every box it updated.
function(zemk_check_release_version major minor patch)
  if("${major}${minor}${patch}" MATCHES "^0*$")
    message(FATAL_ERROR "The project version is 0.0.0: that is the mark of an unfinished update in the box's "
                        "release number block, not a release. Give project(... VERSION) a higher version.")
  endif()
endfunction()
