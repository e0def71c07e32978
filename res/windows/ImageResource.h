// One image among the resources of type "BINARY" of the program's own module.
#pragma once

#include "transfer/UpdateImage.h"

// FindResourceW, SizeofResource, LoadResource and LockResource on the
// program's module: the view of the resource `name`, which stays valid for
// the life of the process, or the empty view when any call fails or the
// resource has size 0.
UpdateImage FindImageResource(const wchar_t* name);
